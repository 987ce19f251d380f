#' Rolling principal-component regression
#'
#' For every row \code{i}, regresses the response \code{y} on the leading
#' \code{n_comps} principal components of the weighted, centred columns of
#' \code{x} over the moving window of the \code{width} most recent rows ending
#' at row \code{i}, with an intercept, and maps the result back to
#' coefficients of the columns of \code{x}.
#'
#' @inheritParams quintarel
#' @param x numeric matrix (or vector, or data frame of numeric columns, or
#'   \code{xts} object) of explanatory variables, rows in time order.
#' @param y numeric vector or matrix of responses with as many rows as
#'   \code{x}; every column is fitted separately.
#' @param n_comps integer scalar: the number of leading components to use,
#'   from 1 to \code{ncol(x)}. With all components the fit is weighted least
#'   squares.
#' @param intercept logical scalar. Only \code{TRUE} is supported: with
#'   \code{FALSE} a warning is given and the fit (and its coefficient columns)
#'   are those with an intercept.
#' @param center logical scalar. Only \code{TRUE} is supported (warning
#'   otherwise; the data are centred).
#' @param scale logical scalar. Only \code{FALSE} is supported (warning
#'   otherwise; the data are not scaled).
#' @param complete_obs logical scalar. Only \code{TRUE} is supported (warning
#'   otherwise): a row with a missing value in \code{x} or \code{y} is dropped.
#' @param propagate_na logical scalar: a row whose own \code{x} or \code{y}
#'   holds a missing value gives \code{NA}.
#'
#' @return A list of class \code{"roll_pcr"} with elements
#' \describe{
#'   \item{coefficients}{numeric matrix, one row per row of \code{x}: the
#'     intercept (column \code{"(Intercept)"}) and the coefficient of each
#'     column of \code{x} (labelled by the column names of \code{x}, or
#'     \code{x1}, \code{x2}, ...).}
#'   \item{r.squared}{one-column numeric matrix \code{"R-squared"}.}
#' }
#' When \code{y} has several columns, each element is instead a list of such
#' matrices named after the columns of \code{y} (or \code{y1}, \code{y2}, ...).
#' A window with missing values, fewer than \code{ncol(x) + 1} observations
#' or fewer than \code{min_obs}, or a singular system, gives \code{NA}; a
#' window whose response does not vary gives coefficients and \code{NA}
#' R-squared. Results carry the row names and time index of \code{x} (of
#' \code{y} when \code{x} is a plain vector).
#'
#' @examples
#' r <- diff(log(EuStockMarkets))
#' fit <- roll_pcr(r[, -1], r[, 1], width = 250, n_comps = 2)
#' tail(fit$coefficients)
#' @export
roll_pcr <- function(x, y, width, n_comps = NCOL(x), weights = rep(1, width),
                     intercept = TRUE, center = TRUE, scale = FALSE,
                     min_obs = width, complete_obs = TRUE,
                     propagate_na = FALSE, online = TRUE) {
  x <- as_numeric_input(x, "x")
  y <- as_numeric_input(y, "y")
  # The routine is called directly from this function, so that its errors and
  # warnings name the user's call.
  out <- .Call(`_quintarel_roll_pcr`, x, y, width, n_comps, weights, intercept,
               center, scale, min_obs, complete_obs, propagate_na, online)
  class(out) <- "roll_pcr"
  out
}
