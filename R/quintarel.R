#' Rolling eigen analysis of weighted covariance or correlation matrices
#'
#' For every row \code{i} of \code{x}, computes the weighted covariance matrix
#' (or, with \code{scale = TRUE}, the correlation matrix) of the columns over
#' the moving window of the \code{width} most recent rows ending at row
#' \code{i}, and its eigen decomposition.
#'
#' @param x numeric matrix (or vector, treated as one column; or data frame of
#'   numeric columns; or \code{xts} object) whose rows are observations in time
#'   order, oldest first.
#' @param width integer scalar: the number of rows in each window.
#' @param weights numeric vector of length \code{width} or more: the weight of
#'   each observation by age. The \emph{last} element weights the newest row of
#'   a window, the one before it the row one step older, and so on; longer
#'   vectors have their leading elements ignored. Default: equal weights.
#' @param center logical scalar: centre on the window's weighted means
#'   (\code{FALSE} gives uncentred moments).
#' @param scale logical scalar: decompose correlation instead of covariance
#'   matrices.
#' @param order logical scalar: make the eigenvectors of each window follow
#'   those of the window before, in position and in sign (the eigenvalues
#'   follow their vectors, so a row of \code{values} is then not necessarily
#'   sorted).
#' @param min_obs integer scalar: the least number of usable observations a
#'   window needs; windows with fewer give \code{NA}.
#' @param complete_obs logical scalar: \code{TRUE} drops a row with a missing
#'   value in any column from every column pair; \code{FALSE} uses the
#'   pairwise-complete rows of each pair.
#' @param propagate_na logical scalar: a missing value in a row makes that
#'   row's covariances with the column \code{NA} (the window then has no
#'   decomposition).
#' @param online logical scalar: update the moments recursively from window to
#'   window (cost independent of \code{width}). Applies when the weights are
#'   equal or decay exponentially; otherwise a warning is given and every
#'   window is recomputed.
#'
#' @return A list of class \code{"quintarel"} with elements
#' \describe{
#'   \item{values}{numeric matrix with one row per row of \code{x} and one
#'     column per column of \code{x} (labelled \code{pc1}, \code{pc2}, ...):
#'     the eigenvalues of each window, largest first.}
#'   \item{vectors}{numeric array of dimension \code{c(ncol(x), ncol(x),
#'     nrow(x))}: \code{vectors[, k, i]} is the unit eigenvector of
#'     \code{values[i, k]}. The first dimension carries the column names of
#'     \code{x}.}
#' }
#' A window with fewer than \code{min_obs} (or two) usable observations, or
#' whose matrix holds a missing or infinite value, has \code{NA} in its row of
#' \code{values} and its slice of \code{vectors}. An \code{xts} input gives an
#' \code{xts} \code{values} on the same index.
#'
#' @examples
#' x <- diff(log(EuStockMarkets))
#' fit <- quintarel(x, width = 250, weights = 0.99^(249:0))
#' tail(fit$values[, 1] / rowSums(fit$values))
#' @export
quintarel <- function(x, width, weights = rep(1, width), center = TRUE,
                      scale = FALSE, order = FALSE, min_obs = width,
                      complete_obs = TRUE, propagate_na = FALSE,
                      online = TRUE) {
  x <- as_numeric_input(x, "x")
  # The routine is called directly from this function, so that its errors and
  # warnings name the user's call.
  out <- .Call(`_quintarel_quintarel`, x, width, weights, center, scale, order,
               min_obs, complete_obs, propagate_na, online)
  class(out) <- "quintarel"
  out
}

# Data frames (and tibbles) of numeric columns are taken as matrices; anything
# else goes to the library as it is, whose checks have the final word.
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
  out <- matrix(as.numeric(unlist(x, use.names = FALSE)), nrow = nrow(x),
                dimnames = list(NULL, names(x)))
  rn <- attr(x, "row.names")
  if (is.character(rn)) rownames(out) <- rn
  out
}
