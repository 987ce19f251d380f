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
#' @param object a \code{"roll_pcr"} result.
#' @param lag integer scalar, at least 0: row \code{i} uses the coefficients
#'   of window \code{i - lag} (the first \code{lag} rows are \code{NA}).
#'   \code{0} (in sample) for \code{fitted()} and \code{residuals()},
#'   \code{1} (out of sample) for \code{predict()}.
#' @param newdata optional numeric matrix (or data frame, or time series) of
#'   explanatory variables with one row per window and the columns of
#'   \code{x}. Default: the \code{x} of the call, which the result keeps (R
#'   shares it, nothing is copied).
#' @param response for \code{coef()}: one response, by position or name, when
#'   \code{y} had several columns. Default: all of them.
#' @param ... unused.
#'
#' @return \code{fitted()}, \code{residuals()} and \code{predict()} return a
#'   numeric matrix with one row per window and one column per response
#'   (named after the columns of \code{y}; \code{y} for a single response),
#'   with the time index of the coefficients. \code{coef()} returns the
#'   coefficient matrix (intercept first), or the named list of them for
#'   several responses.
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
#' @name roll_pcr-fitted
NULL

#' @rdname roll_pcr-fitted
#' @export
coef.roll_pcr <- function(object, response = NULL, ...) {
  if (is.null(response)) return(object$coefficients)
  pick_response(pcr_fits(object), response)$fit$coefficients
}

#' @rdname roll_pcr-fitted
#' @export
fitted.roll_pcr <- function(object, lag = 0, newdata = NULL, ...) {
  lag <- check_lag(lag)
  fits <- pcr_fits(object)
  n <- NROW(fits[[1]]$coefficients)
  p <- NCOL(fits[[1]]$coefficients) - 1L
  x <- if (is.null(newdata)) window_data(object, "x", n)
       else check_newdata(newdata, p, n)
  if (is.null(x))
    stop_quintarel("the result does not hold its data: give 'newdata'")
  if (nrow(x) != n || ncol(x) != p)
    stop_quintarel("the data kept with the result must have %d rows and %d columns",
                   n, p)
  w <- seq_len(max(n - lag, 0))
  i <- w + lag
  out <- matrix(NA_real_, n, length(fits),
                dimnames = list(NULL, names(fits)))
  for (k in seq_along(fits)) {
    b <- plain_matrix(fits[[k]]$coefficients)
    out[i, k] <- b[w, 1] + rowSums(x[i, , drop = FALSE] *
                                     b[w, -1, drop = FALSE])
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
    stop_quintarel("the result does not hold its response: residuals need it")
  fit <- fitted.roll_pcr(object, lag = lag)
  out <- y - plain_matrix(fit)
  colnames(out) <- names(fits)
  with_time(out, fits[[1]]$coefficients)
}

#' @rdname roll_pcr-fitted
#' @export
predict.roll_pcr <- function(object, newdata = NULL, lag = 1, ...) {
  fitted.roll_pcr(object, lag = lag, newdata = newdata)
}
