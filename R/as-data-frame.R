#' Results as long data frames
#'
#' Turns a result into a data frame in long format, one row per window and
#' component (or coefficient), with the window's row number and its time
#' (the time index of the input: \code{Date}, \code{POSIXct} or the time of a
#' \code{ts}; the row number without one) as columns: the shape that
#' \code{ggplot2}, \code{aggregate()} or a database table expect. \code{NA}
#' windows are kept, with \code{NA} values.
#'
#' @param x a \code{"quintarel"} or \code{"roll_pcr"} result (a list of that
#'   class).
#' @param row.names,optional ignored (the rows are numbered).
#' @param what character string. For \code{"quintarel"}: \code{"values"} (one row per window
#'   and component kept: columns \code{window}, \code{time},
#'   \code{component}, \code{value} (the eigenvalue) and \code{share} (of
#'   the window's total variance, also for a result of \code{n_comps}
#'   components)) or \code{"vectors"} (one row per window, component and
#'   variable: columns \code{window}, \code{time}, \code{component},
#'   \code{variable} and \code{loading}). For \code{"roll_pcr"}:
#'   \code{"coefficients"} (one row per response, window and coefficient:
#'   columns \code{response}, \code{window}, \code{time}, \code{coefficient},
#'   \code{estimate}, and its \code{std.error}, \code{t.value} and two-sided
#'   \code{p.value}, see \code{\link{roll_pcr-inference}}) or \code{"r.squared"} (one row per response and
#'   window: \code{response}, \code{window}, \code{time}, \code{r.squared}).
#' @param ... unused.
#'
#' @return A data frame; \code{component}, \code{variable},
#'   \code{coefficient} and \code{response} are factors in the order of the
#'   result's columns.
#'
#' @examples
#' r <- diff(log(EuStockMarkets))
#' fit <- quintarel(r, width = 250)
#' d <- as.data.frame(fit)
#' head(d[!is.na(d$value), ])
#' aggregate(share ~ component, data = d, FUN = median)
#' head(as.data.frame(fit, what = "vectors"))
#' @name as.data.frame-results
NULL

#' @rdname as.data.frame-results
#' @export
as.data.frame.quintarel <- function(x, row.names = NULL, optional = FALSE,
                                    what = c("values", "vectors"), ...) {
  what <- match.arg(what)
  values <- result_values(x)
  n <- nrow(values)
  k <- result_kept(x)
  p <- result_vars(x)
  index <- fit_index(x, x$values)
  pcs <- result_pcs(x)
  if (what == "values") {
    share <- variance_shares(x)
    return(data.frame(window = rep(index$rows, each = k),
                      time = rep(index$at, each = k),
                      component = factor(rep(pcs, times = n), levels = pcs),
                      value = as.vector(t(values)),
                      share = as.vector(t(share))))
  }
  # vectors[, j, i] runs fastest over the variables, then the components,
  # then the windows: p x k rows per window.
  variables <- result_variables(x)
  data.frame(window = rep(index$rows, each = p * k),
             time = rep(index$at, each = p * k),
             component = factor(rep(rep(pcs, each = p), times = n),
                                levels = pcs),
             variable = factor(rep(variables, times = k * n),
                               levels = unique(variables)),
             loading = as.vector(x$vectors))
}

#' @rdname as.data.frame-results
#' @export
as.data.frame.roll_pcr <- function(x, row.names = NULL, optional = FALSE,
                                   what = c("coefficients", "r.squared"),
                                   ...) {
  what <- match.arg(what)
  fits <- pcr_fits(x)
  parts <- lapply(names(fits), function(name) {
    one <- fits[[name]]
    index <- fit_index(x, one$coefficients)
    if (what == "r.squared")
      return(data.frame(response = name, window = index$rows,
                        time = index$at,
                        r.squared = as.vector(plain_matrix(one$r.squared))))
    b <- plain_matrix(one$coefficients)
    k <- ncol(b)
    coefs <- labels_or(colnames(one$coefficients), "x", k)
    out <- data.frame(response = name,
                      window = rep(index$rows, each = k),
                      time = rep(index$at, each = k),
                      coefficient = factor(rep(coefs, times = nrow(b)),
                                           levels = coefs),
                      estimate = as.vector(t(b)))
    if (is.null(one$std.error)) return(out)
    out$std.error <- as.vector(t(plain_matrix(one$std.error)))
    out$t.value <- as.vector(t(plain_matrix(one$t.value)))
    out$p.value <- as.vector(t(t_p_values(one$t.value, one$df.residual)))
    out
  })
  out <- do.call(rbind, parts)
  out$response <- factor(out$response, levels = names(fits))
  out
}
