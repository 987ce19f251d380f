#' One window as a prcomp object
#'
#' \code{as_prcomp()} gives the principal-component analysis of one window
#' of a rolling eigen analysis as an object of class \code{"prcomp"}, the
#' class \code{\link[stats]{prcomp}()} returns, so that the tools written for
#' it (\code{summary()}, \code{biplot()}, \code{predict()}, \code{print()})
#' work on one window.
#'
#' The standard deviations are the square roots of the window's (weighted)
#' eigenvalues, the rotation its eigenvectors, the centre and scale its
#' weighted means and standard deviations (\code{FALSE} when the call did not
#' centre, or scale), and \code{x} the scores of the window's rows that are
#' complete. A result of \code{n_comps} components gives those components
#' only; \code{summary()} still reports each one's share of the window's
#' total variance (the element \code{total}), as it does for a full result,
#' where the total is the sum of the eigenvalues.
#'
#' @param x a \code{"quintarel"} result.
#' @param at the window, as its position among the windows of the result
#'   (a whole number from 1) or as a time of the result's index (a
#'   \code{Date}, \code{POSIXct} or string for dated results,
#'   \code{c(year, period)} for \code{ts} results), which picks the last
#'   window ending at or before it. Default: the last window.
#' @param object a \code{"quintarel_prcomp"} object.
#' @param ... unused.
#'
#' @return A list of class \code{c("quintarel_prcomp", "prcomp")} with the
#'   elements \code{sdev}, \code{rotation}, \code{center}, \code{scale} and
#'   \code{x} of a \code{"prcomp"} object, and \code{total}, the window's
#'   total variance. Rows of \code{x} are named after the time index of the
#'   result (or the row numbers of the input). A window that is \code{NA},
#'   or a result that does not hold its data, gives an error of class
#'   \code{"quintarel_argument_error"}.
#'
#' @examples
#' r <- diff(log(EuStockMarkets))
#' fit <- quintarel(r, width = 250, scale = TRUE)
#' pca <- as_prcomp(fit, at = 1500)
#' summary(pca)
#' biplot(pca, cex = 0.6)
#'
#' # the same as prcomp() of that window, which has equal weights
#' summary(prcomp(r[1251:1500, ], scale. = TRUE))$importance
#'
#' # the window of the first trading day of 1998 or the last before it
#' as_prcomp(fit, at = c(1998, 1))$sdev
#'
#' # from a result that kept two components
#' summary(as_prcomp(quintarel(r, width = 250, n_comps = 2)))
#' @export
as_prcomp <- function(x, at = NULL) {
  if (!inherits(x, "quintarel"))
    method_argument_error("x", "'x' must be a \"quintarel\" result")
  w <- if (is.null(at)) n_windows(x) else window_at(x, at)
  values <- result_values(x)[w, ]
  if (anyNA(values))
    method_argument_error("at", sprintf(
      "window %d (%s) is NA: it has no decomposition", w,
      window_label(fit_index(x, x$values), w)))
  d <- attr(x, "data")
  if (is.null(d$x))
    method_argument_error("x", "the result does not hold its data")
  settings <- attr(x, "settings") %||% list()
  n <- n_windows(x)
  p <- result_vars(x)
  rotation <- result_loadings(x, w)
  center <- window_moment(x, "center", settings, n, p)
  scale <- window_moment(x, "scale", settings, n, p)
  rows <- window_input_rows(x, w)
  data <- plain_matrix(d$x)[rows, , drop = FALSE]
  colnames(data) <- rownames(rotation)
  index <- result_index(d$x, seq_len(NROW(d$x)),
                        attr(d$x, "index"))
  rownames(data) <- if (index$kind == "row") rows
                    else format(index$at[rows])
  data <- data[stats::complete.cases(data), , drop = FALSE]
  cen <- if (is.null(center)) FALSE
         else stats::setNames(center[w, ], rownames(rotation))
  sc <- if (is.null(scale)) FALSE
        else stats::setNames(scale[w, ], rownames(rotation))
  z <- scale(data, center = cen, scale = sc)
  attributes(z) <- list(dim = dim(z), dimnames = dimnames(z))
  structure(list(sdev = sqrt(pmax(unname(values), 0)), rotation = rotation,
                 center = cen, scale = sc, x = z %*% rotation,
                 total = result_total(x)[w]),
            class = c("quintarel_prcomp", "prcomp"))
}

#' @rdname as_prcomp
#' @export
summary.quintarel_prcomp <- function(object, ...) {
  out <- NextMethod()
  # prcomp's summary divides by the variance of the components it holds;
  # a window's share is of its total variance, which exceeds that when the
  # result kept only the leading components.
  share <- object$sdev^2 / object$total
  out$importance[2, ] <- round(share, 5)
  out$importance[3, ] <- round(cumsum(share), 5)
  out
}
