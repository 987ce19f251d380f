#' Base R generics on the results
#'
#' The generics of base R and \pkg{stats} that a user reaches for work on
#' both result classes as they do on one model, each window being a model;
#' those without a meaning for an eigen analysis are refused with an error
#' that says what to use instead, rather than returning \code{NULL}.
#'
#' \describe{
#'   \item{\code{predict(fit, newdata)}}{for a \code{"quintarel"} result: the
#'     scores of new rows, as \code{predict.prcomp()} gives them; the same as
#'     \code{\link{scores}(fit, newdata, ...)}, with its arguments
#'     (\code{at} scores any number of rows with one window).}
#'   \item{\code{nobs(fit)}}{the number of rows each window used: an integer
#'     vector with one element per window (for \code{"roll_pcr"}, a matrix
#'     with one column per response; \code{"roll_cov"} results too). With
#'     \code{complete_obs = FALSE} a window counts the rows of its pair of
#'     columns with the fewest. Rows of weight zero in \code{obs_weights}
#'     are in no window and not counted, as \code{min_obs} counts them.
#'     With \code{what = "windows"}, the number of computed (not \code{NA})
#'     windows instead (for \code{"roll_pcr"}, one per response).}
#'   \item{\code{sigma(reg)}}{for a \code{"roll_pcr"} result: the residual
#'     standard error of every window (a matrix with one column per
#'     response and the time index of the coefficients), the result's
#'     \code{sigma}: with weights \eqn{w} (by age) and residuals \eqn{e},
#'     \eqn{\sqrt{\sum w e^2 / (n - d)}}{sqrt(sum(w e^2) / (n - d))} over
#'     the window's \eqn{n} usable rows of positive weight, with \eqn{d} the
#'     parameters of the fit (\code{n_comps}, plus one with an intercept):
#'     the \code{sigma()} of \code{lm(weights = w)} on the window (analytic
#'     weights, in their units; see \code{\link{roll_pcr-inference}}).
#'     \code{NA} for \code{NA} windows and for windows with no more rows
#'     than parameters.}
#'   \item{\code{coef(fit)}, \code{fitted(fit)}}{for a \code{"quintarel"}
#'     result: refused with an error of class
#'     \code{"quintarel_method_error"}; an eigen analysis has no coefficients
#'     or fitted values: \code{scores()} gives the components' scores,
#'     \code{fit$values} the eigenvalues and \code{fit$vectors} the
#'     loadings. (\code{stats::loadings()} is not generic: the loadings of
#'     window \code{i} are \code{fit$vectors[, , i]}, one column per
#'     component.)}
#'   \item{\code{time(fit)}}{the time index of the windows: the \code{Date}
#'     or \code{POSIXct} index of an \code{xts} or \code{zoo} input (or of a
#'     data frame's date column), the times of a \code{ts} input, else the
#'     row numbers of the input the windows end at.}
#'   \item{\code{as.matrix(fit)}}{for a \code{"quintarel"} result the
#'     eigenvalues (\code{values}) as a plain matrix, one row per window;
#'     for a \code{"roll_pcr"} result of one response its coefficients
#'     (with several responses it is refused with a
#'     \code{"quintarel_method_error"}: use \code{coef(reg, response = )}).
#'     The rows carry the row names of the input, or its time index
#'     formatted as text.}
#'   \item{\code{merge(fit, y, ...)}}{of a result indexed by time
#'     (\code{xts} or \code{zoo}) with an \code{xts} or \code{zoo} series:
#'     the series' merge of the values (or of one response's coefficients)
#'     with \code{y}, one row per time. Anything else is refused with a
#'     \code{"quintarel_method_error"} that says what to merge instead
#'     (\code{as.data.frame(fit)} for data frames).}
#' }
#'
#' @param object,x a \code{"quintarel"} or \code{"roll_pcr"} result, as
#'   each method takes.
#' @param newdata for \code{predict()}: as for \code{\link{scores}()}.
#' @param what character string, for \code{nobs()}: \code{"rows"} (the
#'   default, rows per window) or \code{"windows"} (computed windows).
#' @param y for \code{merge()}: an \code{xts} or \code{zoo} series.
#' @param ... for \code{predict()}, further arguments of \code{scores()};
#'   for \code{merge()}, arguments of the series' \code{merge()}; ignored
#'   otherwise.
#'
#' @return See each method above.
#'
#' @examples
#' r <- diff(log(EuStockMarkets))
#' fit <- quintarel(r, width = 250)
#' tail(predict(fit), 2)
#' predict(fit, newdata = r[1:2, ], at = nrow(r))
#' tail(nobs(fit))
#' nobs(fit, what = "windows")
#' tail(time(fit))
#' tail(as.matrix(fit), 2)
#' try(coef(fit))
#'
#' reg <- roll_pcr(r[, -1], r[, "DAX"], width = 250, n_comps = 2)
#' tail(sigma(reg))
#' @name result-generics
NULL

# Raises the error of a generic that has no meaning for a result, naming
# what to use instead.
stop_method <- function(message, call = sys.call(sys.parent())) {
  stop(structure(class = c("quintarel_method_error", "quintarel_error",
                           "error", "condition"),
                 list(message = message, call = call)))
}

#' @rdname result-generics
#' @export
coef.quintarel <- function(object, ...) {
  stop_method(paste(
    "a rolling eigen analysis has no coefficients: use scores() for the",
    "components' scores, $values for the eigenvalues and $vectors for the",
    "loadings"))
}

#' @rdname result-generics
#' @export
fitted.quintarel <- function(object, ...) {
  stop_method(paste(
    "a rolling eigen analysis has no fitted values: use scores() for the",
    "components' scores of each row, $values for the eigenvalues and",
    "$vectors for the loadings"))
}

#' @rdname result-generics
#' @export
predict.quintarel <- function(object, newdata = NULL, ...) {
  scores.quintarel(object, newdata = newdata, ...)
}

#' @rdname result-generics
#' @export
time.quintarel <- function(x, ...) fit_index(x, first_matrix(x))$at

#' @rdname result-generics
#' @export
time.roll_pcr <- time.quintarel

# Row labels of a result's windows: the row names of its first matrix, or
# its dates as text; NULL for a result on row numbers or a ts grid.
window_row_labels <- function(fit) {
  m <- first_matrix(fit)
  if (!is.null(rownames(m)) && !inherits(m, "zoo")) return(rownames(m))
  index <- fit_index(fit, m)
  if (index$kind == "time" && is.null(attr(m, "tsp"))) format(index$at)
}

#' @rdname result-generics
#' @export
as.matrix.quintarel <- function(x, ...) {
  out <- result_values(x)
  rownames(out) <- window_row_labels(x)
  out
}

#' @rdname result-generics
#' @export
as.matrix.roll_pcr <- function(x, ...) {
  fits <- pcr_fits(x)
  if (length(fits) != 1)
    stop_method(sprintf(paste(
      "a regression of %d responses has one coefficient matrix each: use",
      "coef(x, response = ) for one of them"), length(fits)))
  b <- fits[[1]]$coefficients
  out <- plain_matrix(b)
  colnames(out) <- labels_or(colnames(b), "x", ncol(out))
  rownames(out) <- window_row_labels(x)
  out
}

# The matrix of a result that merge() joins by time: the values, or the
# coefficients of a regression's one response.
merge_matrix <- function(x) {
  if (inherits(x, "quintarel")) return(x$values)
  fits <- pcr_fits(x)
  if (length(fits) != 1)
    stop_method(sprintf(paste(
      "a regression of %d responses has one coefficient matrix each:",
      "merge coef(x, response = ) with the series"), length(fits)),
      call = sys.call(-2))
  fits[[1]]$coefficients
}

#' @rdname result-generics
#' @export
merge.quintarel <- function(x, y, ...) {
  m <- merge_matrix(x)
  if (!inherits(y, "zoo"))
    stop_method(paste(
      "merge() joins a result with an xts or zoo series by time; for a data",
      "frame, merge as.data.frame() of the result"))
  if (!inherits(m, "zoo"))
    stop_method(paste(
      "the result has no xts or zoo time index to join on: compute it from an",
      "xts or zoo series, or bind by position with cbind(as.matrix(x), y)"))
  if (inherits(m, "xts") || inherits(y, "xts"))
    requireNamespace("xts", quietly = TRUE)
  merge(m, y, ...)
}

#' @rdname result-generics
#' @export
merge.roll_pcr <- merge.quintarel

# The usable rows of every window: those complete in every column of `data`,
# or, pairwise, the fewest of any pair of columns, of positive weight in
# `obs` (the weights per row, NULL: all). `rows` are the data rows the
# windows end at.
usable_rows <- function(data, rows, width, pairwise, obs = NULL) {
  data <- without_unweighted(data, obs)
  width <- min(as.numeric(width), nrow(data))
  start <- pmax(1, rows - width + 1)
  if (pairwise) return(as.integer(pair_rows(data, start, rows)))
  cs <- c(0, cumsum(stats::complete.cases(data)))
  as.integer(cs[rows + 1] - cs[start])
}

# `data` with its rows of weight zero in `obs` (NULL: none) missing: such a
# row is in no window, in any pair.
without_unweighted <- function(data, obs) {
  if (is.null(obs)) return(data)
  data[!(as.numeric(obs) > 0), ] <- NA
  data
}

#' @rdname result-generics
#' @export
nobs.quintarel <- function(object, what = c("rows", "windows"), ...) {
  what <- match.arg(what)
  if (what == "windows")
    return(sum(rowSums(is.na(result_values(object))) == 0))
  window_usable_rows(object)
}

#' @rdname result-generics
#' @export
nobs.roll_cov <- function(object, what = c("rows", "windows"), ...) {
  what <- match.arg(what)
  if (what == "windows") return(sum(cov_computed(object)))
  window_usable_rows(object)
}

# The usable rows of each window of an eigen analysis or a covariance
# result, from the data and settings it keeps.
window_usable_rows <- function(object) {
  d <- attr(object, "data")
  s <- attr(object, "settings")
  if (is.null(d$x) || is.null(s))
    stop_method("the result does not hold its data: nobs() needs it")
  n <- n_windows(object)
  usable_rows(plain_matrix(d$x), fit_rows(object, n), s$width,
              pairwise = !isTRUE(s$complete_obs), obs = d$obs_weights)
}

#' @rdname result-generics
#' @export
nobs.roll_pcr <- function(object, what = c("rows", "windows"), ...) {
  what <- match.arg(what)
  fits <- pcr_fits(object)
  if (what == "windows")
    return(vapply(fits, function(f)
      sum(rowSums(is.na(plain_matrix(f$coefficients))) == 0), integer(1)))
  d <- attr(object, "data")
  s <- attr(object, "settings")
  if (is.null(d$x) || is.null(d$y) || is.null(s))
    stop_method("the result does not hold its data: nobs() needs it")
  x <- plain_matrix(d$x)
  y <- plain_matrix(d$y)
  n <- n_windows(object)
  rows <- fit_rows(object, n)
  out <- vapply(seq_along(fits), function(k)
    usable_rows(cbind(x, y[, k]), rows, s$width, pairwise = FALSE,
                obs = d$obs_weights),
    integer(n))
  out <- matrix(out, n, length(fits), dimnames = list(NULL, names(fits)))
  if (length(fits) == 1) drop(out) else out
}

#' @rdname result-generics
#' @export
sigma.roll_pcr <- function(object, ...) {
  fits <- pcr_fits(object)
  if (is.null(fits[[1]]$sigma))
    stop_method("the result holds no 'sigma': it comes from roll_pcr()")
  n <- n_windows(object)
  out <- vapply(fits, function(one) as.vector(plain_matrix(one$sigma)),
                numeric(n))
  out <- matrix(out, n, length(fits), dimnames = list(NULL, names(fits)))
  with_time(out, fits[[1]]$coefficients)
}
