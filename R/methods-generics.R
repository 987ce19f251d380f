#' Tidy data frames of results
#'
#' When \pkg{generics} is installed (\pkg{broom} re-exports its verbs), the
#' methods of \code{tidy()}, \code{glance()} and \code{augment()} give a
#' result in the long format the tidyverse expects. They are registered when
#' the package is loaded, or when \pkg{generics} is loaded later, so that
#' \pkg{generics} stays a suggestion. The tables are tibbles when
#' \pkg{tibble} is installed, data frames otherwise.
#'
#' Every window is a model: \code{tidy()} has one row per window and
#' component (or coefficient), \code{glance()} one row per window.
#'
#' @section Methods:
#' \describe{
#'   \item{\code{tidy(x, what = c("values", "vectors"))}}{for a
#'     \code{"quintarel"} result: \code{\link{as.data.frame-results}} of the
#'     eigenvalues (columns \code{window}, \code{time}, \code{component},
#'     \code{value}, \code{share}) or of the loadings (\code{window},
#'     \code{time}, \code{component}, \code{variable}, \code{loading}).}
#'   \item{\code{tidy(x)}}{for a \code{"roll_pcr"} result: one row per
#'     response, window and coefficient, columns \code{response},
#'     \code{window}, \code{time}, \code{term}, \code{estimate},
#'     \code{std.error}, \code{statistic} (the t value) and \code{p.value}
#'     (two-sided; see \code{\link{roll_pcr-inference}}).}
#'   \item{\code{glance(x)}}{for a \code{"quintarel"} result: one row per
#'     window, columns \code{window}, \code{time}, \code{total} (the
#'     window's total variance), \code{n_comps} (the components kept) and
#'     \code{explained} (their share of the total variance). For a
#'     \code{"roll_pcr"} result: one row per response and window, columns
#'     \code{response}, \code{window}, \code{time}, \code{r.squared},
#'     \code{adj.r.squared}, \code{sigma}, \code{statistic} (F) and its
#'     \code{p.value}, \code{df} (the components used), \code{df.residual},
#'     \code{nobs}, \code{n_eff} (the effective number of observations)
#'     and \code{deviance} (the weighted residual sum of squares).}
#'   \item{\code{augment(x, lag = 0, newdata = NULL)}}{for a
#'     \code{"roll_pcr"} result: one row per response and window, columns
#'     \code{response}, \code{window}, \code{time}, the columns of \code{x}
#'     (or of \code{newdata}), \code{.observed} (the response),
#'     \code{.fitted} and \code{.resid}, as \code{\link{fitted}()} and
#'     \code{\link{residuals}()} give them with that \code{lag}
#'     (\code{.observed} and \code{.resid} are \code{NA} with
#'     \code{newdata}).}
#' }
#'
#' @examples
#' if (requireNamespace("generics", quietly = TRUE)) {
#'   r <- diff(log(EuStockMarkets))
#'   fit <- quintarel(r, width = 250, n_comps = 2)
#'   tail(generics::tidy(fit))
#'   tail(generics::glance(fit))
#'   reg <- roll_pcr(r[, -1], r[, "DAX"], width = 250, n_comps = 2)
#'   tail(generics::tidy(reg))
#'   tail(generics::augment(reg, lag = 1))
#' }
#' @name tidy-results
NULL

# Methods registered on the generics package's verbs in .onLoad (see
# s3_register()), so that generics stays a suggestion.

as_tidy_table <- function(d) {
  rownames(d) <- NULL
  if (requireNamespace("tibble", quietly = TRUE)) tibble::as_tibble(d) else d
}

tidy.quintarel <- function(x, what = c("values", "vectors"), ...) {
  as_tidy_table(as.data.frame(x, what = match.arg(what)))
}

tidy.roll_pcr <- function(x, ...) {
  d <- as.data.frame(x, what = "coefficients")
  names(d)[names(d) == "coefficient"] <- "term"
  names(d)[names(d) == "t.value"] <- "statistic"
  as_tidy_table(d)
}

glance.quintarel <- function(x, ...) {
  index <- fit_index(x, x$values)
  total <- result_total(x)
  as_tidy_table(data.frame(
    window = index$rows, time = index$at, total = total,
    n_comps = result_kept(x),
    explained = rowSums(result_values(x)) / total))
}

glance.roll_pcr <- function(x, ...) {
  d <- as.data.frame(x, what = "r.squared")
  fits <- pcr_fits(x)
  if (is.null(fits[[1]]$sigma)) return(as_tidy_table(d))
  k <- pcr_comps(x)
  column <- function(name) unlist(lapply(fits, function(one)
    as.vector(plain_matrix(one[[name]]))), use.names = FALSE)
  d$adj.r.squared <- column("adj.r.squared")
  d$sigma <- column("sigma")
  d$statistic <- column("fstatistic")
  d$p.value <- unlist(lapply(fits, f_p_values, k), use.names = FALSE)
  d$df <- k
  d$df.residual <- column("df.residual")
  d$nobs <- column("nobs")
  d$n_eff <- column("n_eff")
  d$deviance <- column("rss")
  as_tidy_table(d)
}

augment.roll_pcr <- function(x, lag = 0, newdata = NULL, ...) {
  fits <- pcr_fits(x)
  n <- NROW(fits[[1]]$coefficients)
  fitted <- plain_matrix(fitted.roll_pcr(x, lag = lag, newdata = newdata))
  data <- if (is.null(newdata)) window_data(x, "x", n)
          else plain_matrix(as_numeric_input(newdata, "newdata"))
  coefs <- colnames(fits[[1]]$coefficients)
  colnames(data) <- if (pcr_intercept(x)) coefs[-1] else coefs
  y <- if (is.null(newdata)) window_data(x, "y", n)
  if (is.null(y)) y <- matrix(NA_real_, n, length(fits))
  index <- fit_index(x, fits[[1]]$coefficients)
  parts <- lapply(seq_along(fits), function(k) {
    data.frame(response = names(fits)[k], window = index$rows,
               time = index$at, data, .observed = y[, k],
               .fitted = fitted[, k], .resid = y[, k] - fitted[, k],
               check.names = FALSE)
  })
  out <- do.call(rbind, parts)
  out$response <- factor(out$response, levels = names(fits))
  as_tidy_table(out)
}
