#' Print, summarise and plot a rolling eigen analysis
#'
#' Methods for the result of \code{\link{quintarel}()}. The result stays a
#' plain list underneath: \code{fit$values}, \code{fit[["vectors"]]} and
#' \code{unclass(fit)} work as for any list.
#'
#' The share of variance of component \code{k} in window \code{i} is
#' \code{values[i, k] / sum(values[i, ])}: the fraction of the window's total
#' variance (with \code{scale = TRUE}, of the number of variables) that the
#' component explains. A result of \code{n_comps} components divides by
#' its element \code{total} instead, the window's total variance. A window counts as computed when its row of
#' \code{values} is not \code{NA}.
#'
#' @param x,object a \code{"quintarel"} result.
#' @param comps integer vector: the components (columns of \code{values}) to
#'   draw. Default: all of them.
#' @param cumulative logical scalar: draw the cumulative share of components
#'   \code{1} to \code{k} instead of the share of component \code{k}.
#' @param col,lty colours and line types of the paths, recycled. By default
#'   a colour-blind safe palette, with dashed lines once its colours are used
#'   up.
#' @param main,xlab,ylab title and axis labels.
#' @param legend position of the legend, as for
#'   \code{\link[graphics]{legend}()} (\code{"topright"}, ...); \code{NULL}
#'   picks the corner the lines cover least; \code{NA} draws no legend.
#' @param ... further arguments: for \code{plot()}, graphical parameters
#'   passed to \code{\link[graphics]{plot.default}()}; ignored otherwise.
#'
#' @return \code{print()} returns \code{x} invisibly. \code{summary()} returns
#'   an object of class \code{"summary.quintarel"}: a list with
#'   \describe{
#'     \item{n_rows, n_vars}{the number of windows (input rows) and of
#'       variables (input columns).}
#'     \item{computed, na}{the number of computed windows and of \code{NA}
#'       windows.}
#'     \item{share}{matrix with one row per component and the columns
#'       \code{min}, \code{median}, \code{mean}, \code{max} and \code{last}:
#'       the share of variance over the computed windows (\code{last}: in the
#'       last computed window).}
#'     \item{last}{the row number of the last computed window (\code{NA} if
#'       none), with \code{last_label} saying where it sits in time.}
#'     \item{values, loadings}{the eigenvalues and the eigenvector matrix of
#'       that window.}
#'   }
#'   \code{plot()} draws, for every window, the share of variance of each
#'   component in \code{comps} against the time index of the input
#'   (\code{xts}, \code{zoo} or \code{ts}; row numbers otherwise), and
#'   returns invisibly a list of \code{x} (that index) and \code{y} (the
#'   matrix of shares drawn).
#'
#' @examples
#' r <- diff(log(EuStockMarkets))
#' fit <- quintarel(r, width = 250, weights = 0.99^(249:0), order = TRUE)
#' fit
#' summary(fit)$share
#' plot(fit)
#' plot(fit, cumulative = TRUE, comps = 1:3)
#' @name quintarel-methods
NULL

# Shares of variance of every window, NA for windows not computed.
variance_shares <- function(values, total = NULL) {
  v <- plain_matrix(values)
  colnames(v) <- labels_or(colnames(values), "pc", ncol(v))
  v / (if (is.null(total)) rowSums(v) else as.vector(total))
}

#' @rdname quintarel-methods
#' @export
print.quintarel <- function(x, ...) {
  s <- summary(x)
  cat(sprintf("Rolling eigen analysis: %d windows of %d variable%s%s\n",
              s$n_rows, s$n_vars, if (s$n_vars == 1) "" else "s",
              if (is.null(s$variables)) ""
              else sprintf(" (%s)", abbreviated(s$variables))))
  cat(sprintf("Windows: %d computed, %d NA\n", s$computed, s$na))
  if (is.na(s$last)) return(invisible(x))
  cat(sprintf("Last computed window (%s):\n", s$last_label))
  tab <- rbind(eigenvalue = formatC(s$values, digits = 4, format = "g"),
               share = sprintf("%.1f%%", 100 * s$share[, "last"]))
  shown <- head_columns(tab)
  print(noquote(shown$m), right = TRUE)
  if (shown$dropped > 0) cat(sprintf("... and %d more components\n",
                                     shown$dropped))
  cat(sprintf("Loadings of %s: %s\n", colnames(tab)[1],
              abbreviated(sprintf("%s %+.3f", rownames(s$loadings),
                                  s$loadings[, 1]))))
  invisible(x)
}

# At most `n` items, comma separated, with a count of the rest.
abbreviated <- function(items, n = 8) {
  if (length(items) <= n) return(paste(items, collapse = ", "))
  sprintf("%s, ... (%d more)", paste(items[seq_len(n)], collapse = ", "),
          length(items) - n)
}

#' @rdname quintarel-methods
#' @export
summary.quintarel <- function(object, ...) {
  values <- object$values
  vectors <- object$vectors
  n_vars <- dim(vectors)[1]
  n_comps <- NCOL(values)
  index <- result_index(values)
  share <- variance_shares(values, object$total)
  computed <- which(rowSums(is.na(plain_matrix(values))) == 0)
  last <- if (length(computed)) computed[length(computed)] else NA_integer_
  variables <- dimnames(vectors)[[1]]
  pcs <- colnames(share)
  loadings <- if (is.na(last)) NULL
              else matrix(vectors[, , last], n_vars, n_comps,
                          dimnames = list(labels_or(variables, "x", n_vars),
                                          pcs))
  structure(
    list(n_rows = NROW(values), n_vars = n_vars, variables = variables,
         computed = length(computed), na = NROW(values) - length(computed),
         share = column_stats(share, computed),
         last = last,
         last_label = if (is.na(last)) NA_character_
                      else window_label(index, last),
         values = if (is.na(last)) NULL
                  else stats::setNames(plain_matrix(values)[last, ], pcs),
         loadings = loadings),
    class = "summary.quintarel")
}

#' @rdname quintarel-methods
#' @export
print.summary.quintarel <- function(x, ...) {
  cat(sprintf("Rolling eigen analysis: %d windows of %d variables\n",
              x$n_rows, x$n_vars))
  cat(sprintf("Windows: %d computed, %d NA\n", x$computed, x$na))
  if (is.na(x$last)) return(invisible(x))
  cat("\nShare of variance over the computed windows:\n")
  print(signif_table(x$share))
  cat(sprintf("\nLast computed window (%s), eigenvectors:\n", x$last_label))
  shown <- head_columns(x$loadings)
  print(signif_table(shown$m))
  if (shown$dropped > 0) cat(sprintf("... and %d more components\n",
                                     shown$dropped))
  invisible(x)
}

#' @rdname quintarel-methods
#' @export
plot.quintarel <- function(x, comps = NULL, cumulative = FALSE,
                           col = NULL, lty = NULL,
                           main = "Rolling eigen analysis",
                           xlab = NULL,
                           ylab = if (cumulative) "Cumulative share of variance"
                                  else "Share of variance",
                           legend = NULL, ...) {
  share <- variance_shares(x$values, x$total)
  if (is.null(comps)) comps <- seq_len(ncol(share))
  if (!is.numeric(comps) || anyNA(comps) || any(comps < 1) ||
      any(comps > ncol(share)) || any(comps != round(comps)))
    stop(sprintf("'comps' must be component numbers from 1 to %d",
                 ncol(share)), call. = FALSE)
  if (cumulative) {
    # Row-wise running sums; an NA window stays NA in every column.
    pcs <- colnames(share)
    share <- share %*% upper.tri(diag(ncol(share)), diag = TRUE)
    colnames(share) <- c(pcs[1], paste0(pcs[1], "-", pcs[-1]))
  }
  share <- share[, comps, drop = FALSE]
  if (!any(is.finite(share)))
    stop("every window is NA: nothing to plot", call. = FALSE)
  index <- result_index(x$values)
  draw_paths(index, share, col = col, lty = lty, main = main,
             xlab = xlab %||% index_xlab(index), ylab = ylab,
             ylim = c(0, 1), legend = legend, ...)
  invisible(list(x = index$at, y = share))
}
