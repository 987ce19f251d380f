#' Rolling eigen analysis of weighted covariance or correlation matrices
#'
#' For every row \code{i} of \code{x}, computes the weighted covariance matrix
#' of the columns (with \code{scale = TRUE} the correlation matrix, with
#' \code{center = FALSE} the uncentred second moments) over the moving window
#' of the \code{width} most recent rows ending at row \code{i}, and its eigen
#' decomposition: a rolling principal-component analysis. Windows are
#' computed in parallel.
#'
#' @section Windows and weights:
#' The window of row \code{i} holds rows \code{max(1, i - width + 1)} to
#' \code{i}: fewer than \code{width} rows at the start of the data. The
#' weights are aligned by age, \emph{from the end}: \code{weights[n]} (with
#' \code{n = length(weights)}) weights the newest row of every window,
#' \code{weights[n - 1]} the row one step older, and so on, so
#' \code{0.99^((width - 1):0)} gives exponentially decaying weights with the
#' newest row weighted 1. A vector longer than \code{width} is allowed; its
#' leading elements are ignored. Weights are reliability weights: the
#' covariance is \eqn{\sum w (x - \bar x)(y - \bar y) / (\sum w - \sum w^2 /
#' \sum w)}{sum(w (x - mx)(y - my)) / (sum(w) - sum(w^2) / sum(w))} with
#' weighted means, as \code{stats::cov.wt()} gives it; with equal weights this
#' is the usual covariance with denominator \code{n - 1}.
#'
#' @section Missing values:
#' A missing value is \code{NA} or \code{NaN}; infinite values are ordinary
#' numbers (and make the windows that hold them \code{NA}, since their
#' matrices cannot be decomposed). With \code{complete_obs = TRUE} a row
#' with a missing value in any column is left out of every window it falls
#' in; with \code{FALSE} each pair of columns uses the rows where both are
#' present. A pair with fewer than \code{min_obs} usable rows in a window
#' (or fewer than two) has no covariance, and a window with any such pair is
#' \code{NA}: its row of \code{values} and its slice of \code{vectors} are all
#' \code{NA}. With \code{scale = TRUE} a column that is constant over the
#' window has no correlation, so that window is \code{NA} too. With
#' \code{propagate_na = TRUE} a missing value in row \code{i} itself makes
#' the window ending at row \code{i} \code{NA}, even when the window has
#' enough other rows. \code{NA} windows never raise an error.
#'
#' @section Online updates:
#' With \code{online = TRUE} the moments are updated recursively from one
#' window to the next, so the cost per window does not grow with
#' \code{width}. This applies when the weights are all equal or decay
#' exponentially: every ratio of consecutive weights equal, up to
#' \eqn{2^{-26}}{2^-26}, and older weights not larger than newer ones
#' unless \code{width} is at least the number of rows (nothing then leaves
#' a window). Other weights give the warning "'online' is only
#' supported for equal or exponential decay 'weights'" and every window is
#' recomputed from its rows, as with \code{online = FALSE}. The two ways give
#' the same results up to rounding.
#'
#' The eigen decompositions follow the windows too: where the moments are
#' updated recursively (and \code{scale = FALSE}), the matrices of
#' neighbouring windows differ by a scaling and a change of rank two, and
#' each window's decomposition is derived from the previous one's, in
#' blocks of 256 windows that each start with a decomposition from scratch.
#' Every window is an eigen decomposition of its own matrix to the accuracy
#' of LAPACK's, and the results do not depend on the number of threads.
#'
#' @param x numeric matrix, or numeric vector (one column), or data frame of
#'   numeric (or logical) columns, or time series (\code{xts}, \code{zoo},
#'   \code{ts}); rows are observations in time order, oldest first. It needs
#'   at least one column.
#' @param width integer scalar, at least 1: the number of rows in each window.
#' @param weights \code{NULL} (the default: equal weights) or a numeric
#'   vector of at least \code{min(nrow(x), width)} finite, non-negative
#'   elements: the weight of each observation by age, the \emph{last} element
#'   for the newest row (see the section on weights). Only the ratios of the
#'   weights matter.
#' @param center logical scalar, default \code{TRUE}: centre on the window's
#'   weighted means; \code{FALSE} gives uncentred moments.
#' @param scale logical scalar, default \code{FALSE}: decompose correlation
#'   instead of covariance matrices.
#' @param order logical scalar, default \code{FALSE}: make the eigenvectors of
#'   each window follow those of the window before: position \code{k} holds
#'   the vector most similar to the previous window's vector \code{k}, with
#'   the sign that agrees with it. The eigenvalues move with their vectors,
#'   so a row of \code{values} is then not necessarily sorted. The chain
#'   starts again after an \code{NA} window.
#' @param min_obs integer scalar, at least 1, default \code{width}: the least
#'   number of usable observations a window needs.
#' @param complete_obs logical scalar, default \code{TRUE}: use only rows
#'   complete in every column (see the section on missing values).
#' @param propagate_na logical scalar, default \code{FALSE}: a missing value
#'   in row \code{i} makes the result of row \code{i} \code{NA}.
#' @param online logical scalar, default \code{TRUE}: update the moments
#'   recursively when the weights allow it (see the section on online
#'   updates).
#' @param n_comps \code{NULL} (the default: every component) or an integer
#'   scalar from 1 to \code{ncol(x)}: keep only the \code{n_comps} largest
#'   eigenvalues of each window and their eigenvectors. They are computed
#'   without the full decomposition (by a block iteration started from the
#'   previous window's vectors, checked and replaced by LAPACK's
#'   \code{dsyevr} where it cannot be trusted), and no call holds a full
#'   eigenvector matrix per window.
#'
#' @return A list of class \code{"quintarel"} (see
#'   \code{\link{quintarel-methods}} for printing, summaries and plots) with
#'   the elements:
#' \describe{
#'   \item{values}{numeric matrix of \code{nrow(x)} rows and \code{ncol(x)}
#'     (or \code{n_comps}) columns labelled \code{pc1}, \code{pc2}, ...: row \code{i} holds the
#'     eigenvalues of window \code{i}, largest first (unless \code{order}).
#'     It carries the time index of \code{x} (an \code{xts} or \code{ts}
#'     input gives an \code{xts} or \code{ts} result on the same index) but
#'     not its row names. For a vector \code{x} it is a one-column matrix
#'     without labels.}
#'   \item{vectors}{numeric array of dimension \code{c(ncol(x), ncol(x),
#'     nrow(x))} (or \code{c(ncol(x), n_comps, nrow(x))}):
#'     \code{vectors[, k, i]} is the unit eigenvector that belongs to
#'     \code{values[i, k]}, signed so that its component of largest absolute
#'     value is positive (unless \code{order}). The first dimension is named after the columns of
#'     \code{x} when they have names.}
#'   \item{center}{with \code{center = TRUE} only: numeric matrix of
#'     \code{nrow(x)} rows and \code{ncol(x)} columns, named and time-indexed
#'     like \code{x}: row \code{i} holds the weighted means of the columns
#'     over the usable rows of window \code{i} (\code{NA} where the window
#'     is \code{NA}).}
#'   \item{scale}{with \code{scale = TRUE} only: the same for the weighted
#'     standard deviations (the square roots of the window's variances).}
#'   \item{total}{with \code{n_comps} only: numeric vector of
#'     \code{nrow(x)} elements, each window's total variance (the trace of
#'     its matrix, the sum of all its eigenvalues), \code{NA} where the
#'     window is \code{NA}.}
#' }
#' Errors are raised for a \code{width} or \code{min_obs} below 1, for too
#' few \code{weights} or weights that are negative or not finite, for an
#' argument of the wrong type or length, and for an \code{x} without columns
#' or that is not numeric (naming the offending column of a data frame).
#' Argument errors have the class \code{"quintarel_argument_error"} (then
#' \code{"quintarel_error"}) and name the argument in their field
#' \code{argument}.
#'
#' @seealso \code{\link{roll_pcr}()} for the regression on the components;
#'   \code{\link{quintarel-methods}}.
#'
#' @examples
#' r <- diff(log(EuStockMarkets))   # daily log returns of 4 indices
#' fit <- quintarel(r, width = 250, weights = 0.99^(249:0), order = TRUE)
#' fit
#'
#' # share of variance of the first component, and its loadings, last window
#' tail(fit$values[, "pc1"] / rowSums(fit$values))
#' fit$vectors[, 1, nrow(r)]
#'
#' # the same window by hand (order = TRUE keeps each component in its
#' # tracked position, so the values are sorted to compare)
#' w <- 0.99^(249:0)
#' last <- (nrow(r) - 249):nrow(r)
#' eigen(cov.wt(r[last, ], wt = w / sum(w))$cov)$values
#' sort(fit$values[nrow(r), ], decreasing = TRUE)
#'
#' plot(fit)
#' @export
quintarel <- function(x, width, weights = NULL, center = TRUE,
                      scale = FALSE, order = FALSE, min_obs = width,
                      complete_obs = TRUE, propagate_na = FALSE,
                      online = TRUE, n_comps = NULL) {
  x <- as_numeric_input(x, "x")
  # The routine is called directly from this function, so that its errors and
  # warnings name the user's call.
  out <- .Call(`_quintarel_quintarel`, x, width, weights, center, scale, order,
               min_obs, complete_obs, propagate_na, online, default_threads(),
               n_comps)
  class(out) <- "quintarel"
  out
}

# Data frames (tibbles included) of numeric or logical columns are taken as
# the matrix of those columns; anything else goes to the library as it is,
# whose checks have the final word. A non-numeric column is refused here, by
# name, because the library would only see a list it cannot convert.
as_numeric_input <- function(x, arg) {
  if (!is.data.frame(x)) return(x)
  ok <- vapply(x, function(col) is.numeric(col) || is.logical(col), logical(1))
  if (!all(ok)) {
    bad <- names(x)[!ok]
    stop(sprintf("column%s %s of '%s' %s not numeric",
                 if (length(bad) > 1) "s" else "",
                 paste0("'", bad, "'", collapse = ", "), arg,
                 if (length(bad) > 1) "are" else "is"),
         call. = FALSE)
  }
  # as.matrix() spreads matrix columns and keeps character row names only.
  out <- as.matrix(x)
  storage.mode(out) <- "double"
  out
}
