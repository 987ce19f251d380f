#' Rolling principal-component regression
#'
#' For every row \code{i}, regresses the response \code{y} on the leading
#' \code{n_comps} principal components of the weighted, centred columns of
#' \code{x} over the moving window of the \code{width} most recent rows ending
#' at row \code{i}, with an intercept, and maps the result back to
#' coefficients of the columns of \code{x}. With \code{n_comps = ncol(x)} this
#' is the rolling weighted least-squares regression of \code{y} on \code{x}.
#'
#' The components of a window are the eigenvectors of the weighted scatter
#' matrix of its centred \code{x} columns, largest eigenvalue first. Windows,
#' the alignment of \code{weights} (the last weight belongs to the newest row)
#' and online updates work as for \code{\link{quintarel}()}.
#'
#' @section Missing values:
#' A row with a missing value (\code{NA} or \code{NaN}) in \code{x} or in
#' \code{y} is left out of every window it falls in (complete observations).
#' A window is \code{NA} (all coefficients and R-squared) when it has fewer
#' than \code{min_obs} or fewer than \code{ncol(x) + 1} usable rows, or when
#' its system cannot be solved (for instance a column of \code{x} that is
#' constant over the window). A window whose response does not vary gets
#' its coefficients but an \code{NA} R-squared. With \code{propagate_na =
#' TRUE} a missing value in row \code{i} itself makes window \code{i}
#' \code{NA}. \code{NA} windows never raise an error.
#'
#' @inheritParams quintarel
#' @param x numeric matrix, or numeric vector (one column), or data frame of
#'   numeric columns, or time series (\code{xts}, \code{zoo}, \code{ts}):
#'   the explanatory variables, rows in time order, oldest first.
#' @param y numeric vector, matrix or data frame of responses with as many
#'   rows as \code{x}. Every column is fitted separately.
#' @param n_comps integer scalar from 1 to \code{ncol(x)}, default
#'   \code{ncol(x)}: the number of leading components to use.
#' @param weights \code{NULL} (the default: equal weights) or a numeric
#'   vector of at least \code{min(nrow(x), width)} finite, non-negative
#'   elements: the weight of each observation by age, the \emph{last} element
#'   for the newest row.
#' @param intercept logical scalar. Only \code{TRUE} is supported: with
#'   \code{FALSE} the warning "'intercept = FALSE' is not supported" is given
#'   and the fit (and its coefficient columns) are those with an intercept.
#' @param center logical scalar. Only \code{TRUE} is supported (with
#'   \code{FALSE} a warning is given and the data are still centred).
#' @param scale logical scalar. Only \code{FALSE} is supported (with
#'   \code{TRUE} a warning is given and the data are still not scaled).
#' @param min_obs integer scalar, at least 1, default \code{width}: the least
#'   number of usable rows a window needs.
#' @param complete_obs logical scalar. Only \code{TRUE} is supported (with
#'   \code{FALSE} a warning is given and complete rows are still used).
#' @param propagate_na logical scalar, default \code{FALSE}: a missing value
#'   in row \code{i} of \code{x} or \code{y} makes the result of row \code{i}
#'   \code{NA}.
#'
#' @return A list of class \code{"roll_pcr"} (see
#'   \code{\link{roll_pcr-methods}} for printing, summaries and plots) with
#'   two elements:
#' \describe{
#'   \item{coefficients}{numeric matrix of \code{nrow(x)} rows: row \code{i}
#'     holds the intercept (column \code{"(Intercept)"}) and the coefficient
#'     of each column of \code{x} (named after the columns of \code{x}, or
#'     \code{x1}, \code{x2}, ...) in window \code{i}.}
#'   \item{r.squared}{one-column numeric matrix, column \code{"R-squared"}:
#'     the share of the response's weighted variance explained in each
#'     window.}
#' }
#' Both carry the row names of \code{x} and its time index (an \code{xts} or
#' \code{ts} input gives \code{xts} or \code{ts} results); when \code{x} is a
#' plain vector, the time index of \code{y}. When \code{y} has several
#' columns, each element is instead a list of such matrices, one per column
#' of \code{y}, named after them (or \code{y1}, \code{y2}, ...); a
#' one-column \code{y} gives matrices, as a vector does.
#'
#' Errors are raised for a \code{y} whose length differs from the rows of
#' \code{x}, a \code{width} or \code{min_obs} below 1, an \code{n_comps}
#' outside 1 to \code{ncol(x)}, too few \code{weights}, and non-numeric data
#' (naming the offending column of a data frame).
#'
#' @seealso \code{\link{quintarel}()}; \code{\link{roll_pcr-methods}}.
#'
#' @examples
#' r <- diff(log(EuStockMarkets))
#' # DAX returns on the first two components of the other three indices
#' fit <- roll_pcr(r[, -1], r[, "DAX"], width = 250, n_comps = 2)
#' fit
#' tail(fit$coefficients)
#'
#' # with all components: weighted least squares, as lm.wfit() gives it
#' w <- 0.99^(249:0)
#' full <- roll_pcr(r[, -1], r[, "DAX"], width = 250, weights = w)
#' last <- (nrow(r) - 249):nrow(r)
#' coef(lm.wfit(cbind(1, r[last, -1]), r[last, "DAX"], w))
#' full$coefficients[nrow(r), ]
#'
#' plot(fit)
#' @export
roll_pcr <- function(x, y, width, n_comps = NCOL(x), weights = NULL,
                     intercept = TRUE, center = TRUE, scale = FALSE,
                     min_obs = width, complete_obs = TRUE,
                     propagate_na = FALSE, online = TRUE) {
  x <- as_numeric_input(x, "x")
  y <- as_numeric_input(y, "y")
  # The routine is called directly from this function, so that its errors and
  # warnings name the user's call.
  out <- .Call(`_quintarel_roll_pcr`, x, y, width, n_comps, weights, intercept,
               center, scale, min_obs, complete_obs, propagate_na, online,
               default_threads())
  class(out) <- "roll_pcr"
  out
}
