#' Fitted values, residuals and predictions of a rolling regression
#'
#' In sample, the fitted value of row \code{i} is window \code{i}'s
#' coefficients applied to row \code{i} of \code{x}: the intercept plus the
#' sum of the coefficients times the row. Window \code{i} ends at row
#' \code{i}, so that row helped to estimate the coefficients.
#'
#' Out of sample, with \code{lag = 1}, row \code{i} is predicted with the
#' coefficients of window \code{i - 1}, estimated from rows that were all
#' known before row \code{i}: the prediction (and the residual, the part of
#' the response a hedge with those coefficients leaves) that could have been
#' made in real time. \code{predict()} gives these by default;
#' \code{fitted(fit, lag = 1)} and \code{residuals(fit, lag = 1)} give the
#' same.
#'
#' @param object a \code{"roll_pcr"} result (a list of that class).
#' @param lag integer scalar, at least 0: row \code{i} uses the coefficients
#'   of window \code{i - lag} (the first \code{lag} rows are \code{NA}).
#'   \code{0} (in sample) for \code{fitted()}, \code{residuals()} and
#'   \code{coef()}, \code{1} (out of sample) for \code{predict()}:
#'   \code{coef(fit, lag = 1)} gives the coefficients that
#'   \code{predict(fit)} applies to each row.
#' @param newdata optional numeric matrix (or data frame, or time series) of
#'   explanatory variables with one row per window and the columns of
#'   \code{x}. Default: the \code{x} of the call, which the result keeps (R
#'   shares it, nothing is copied).
#' @param response integer or character scalar, or \code{NULL}; for
#'   \code{coef()}: one response, by position or name, when
#'   \code{y} had several columns. Default: all of them.
#' @param at integer scalar or a time, or \code{NULL}; for \code{predict()}: the window whose coefficients predict
#'   every row of \code{newdata} (any number of rows), as its position among
#'   the windows of the result (a whole number from 1) or as a time of the
#'   result's index (a \code{Date}, \code{POSIXct} or string for dated
#'   results, \code{c(year, period)} for \code{ts} results), which picks the
#'   last window ending at or before it. \code{lag} is then ignored.
#' @param ... unused.
#'
#' @return \code{fitted()}, \code{residuals()} and \code{predict()} return a
#'   numeric matrix with one row per window and one column per response
#'   (named after the columns of \code{y}; \code{y} for a single response),
#'   with the time index of the coefficients; \code{predict()} with
#'   \code{at} one row per row of \code{newdata}, with its row names or time
#'   index. \code{coef()} returns the coefficient matrix (intercept first,
#'   without one for a fit through the origin), or the named list of them
#'   for several responses.
#'
#' @examples
#' r <- diff(log(EuStockMarkets))
#' # hedge the DAX with the other three indices
#' fit <- roll_pcr(r[, -1], r[, "DAX"], width = 250, n_comps = 2)
#' # the hedge held on day i is set with the coefficients of day i - 1
#' hedged <- residuals(fit, lag = 1)
#' sd(r[, "DAX"][-(1:250)])   # unhedged daily volatility
#' sd(hedged, na.rm = TRUE)   # what is left after the hedge
#'
#' # in sample: window i's coefficients on row i
#' head(na.omit(fitted(fit)))
#'
#' # the coefficients predict() applied to each row, and new rows predicted
#' # with the last window's coefficients
#' tail(coef(fit, lag = 1), 2)
#' predict(fit, newdata = r[1:3, -1], at = nrow(r))
#' @name roll_pcr-fitted
NULL

#' @rdname roll_pcr-fitted
#' @export
coef.roll_pcr <- function(object, response = NULL, lag = 0, ...) {
  lag <- check_lag(lag)
  shift <- function(b) {
    if (lag == 0) return(b)
    m <- plain_matrix(b)
    n <- nrow(m)
    out <- matrix(NA_real_, n, ncol(m), dimnames = list(NULL, colnames(m)))
    w <- seq_len(max(n - lag, 0))
    out[w + lag, ] <- m[w, ]
    with_time(out, b)
  }
  if (!is.null(response))
    return(shift(pick_response(pcr_fits(object), response)$fit$coefficients))
  b <- object$coefficients
  if (is.list(b)) lapply(b, shift) else shift(b)
}

# The intercepts (zero for a fit through the origin) and slopes of one
# response's coefficient matrix, as plain numbers.
pcr_parts <- function(b, intercept) {
  m <- plain_matrix(b)
  if (!intercept) return(list(intercept = rep(0, nrow(m)), slopes = m))
  list(intercept = m[, 1], slopes = m[, -1, drop = FALSE])
}

# Whether a regression result has an intercept column: one coefficient more
# than the columns of x, or, without the data, the column's name.
pcr_intercept <- function(object) {
  b <- pcr_fits(object)[[1]]$coefficients
  x <- attr(object, "data")$x
  if (!is.null(x)) return(NCOL(b) == NCOL(x) + 1L)
  identical(colnames(b)[1], "(Intercept)")
}

#' @rdname roll_pcr-fitted
#' @export
fitted.roll_pcr <- function(object, lag = 0, newdata = NULL, ...) {
  fitted_values(object, lag, newdata, sys.call())
}

# The fitted values of fitted() and predict() without `at`; errors name
# `call`, the method's.
fitted_values <- function(object, lag, newdata, call) {
  lag <- check_lag(lag, call)
  fits <- pcr_fits(object)
  n <- NROW(fits[[1]]$coefficients)
  intercept <- pcr_intercept(object)
  p <- NCOL(fits[[1]]$coefficients) - intercept
  x <- check_newdata(newdata, p, object, n,
                     "predict(at =) takes any number of rows", call)
  w <- seq_len(max(n - lag, 0))
  i <- w + lag
  out <- matrix(NA_real_, n, length(fits),
                dimnames = list(NULL, names(fits)))
  for (k in seq_along(fits)) {
    b <- pcr_parts(fits[[k]]$coefficients, intercept)
    out[i, k] <- b$intercept[w] + rowSums(x[i, , drop = FALSE] *
                                            b$slopes[w, , drop = FALSE])
  }
  with_time(out, fits[[1]]$coefficients)
}

#' @rdname roll_pcr-fitted
#' @export
residuals.roll_pcr <- function(object, lag = 0, ...) {
  fits <- pcr_fits(object)
  n <- NROW(fits[[1]]$coefficients)
  y <- window_data(object, "y", n)
  if (is.null(y))
    stop("the result does not hold its response: residuals need it",
         call. = FALSE)
  fit <- fitted_values(object, lag, NULL, sys.call())
  out <- y - plain_matrix(fit)
  colnames(out) <- names(fits)
  with_time(out, fits[[1]]$coefficients)
}

#' @rdname roll_pcr-fitted
#' @export
predict.roll_pcr <- function(object, newdata = NULL, lag = 1, at = NULL,
                             ...) {
  if (is.null(at)) return(fitted_values(object, lag, newdata, sys.call()))
  w <- window_at(object, at)
  fits <- pcr_fits(object)
  intercept <- pcr_intercept(object)
  p <- NCOL(fits[[1]]$coefficients) - intercept
  if (is.null(newdata))
    method_argument_error("newdata",
                          "with 'at', give the rows to predict as 'newdata'")
  x <- check_newdata(newdata, p)
  out <- vapply(fits, function(f) {
    b <- pcr_parts(f$coefficients, intercept)
    b$intercept[w] + drop(x %*% b$slopes[w, ])
  }, numeric(nrow(x)))
  out <- matrix(out, nrow(x), length(fits), dimnames = list(NULL, names(fits)))
  rows_like(out, newdata)
}
