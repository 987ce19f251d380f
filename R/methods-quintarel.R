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
#' its element \code{total} instead, the window's total variance, which its
#' kept eigenvalues fall short of. A window counts as computed when its row
#' of \code{values} is not \code{NA}. Every method works alike on full
#' results, on results of \code{n_comps} components, on results computed in
#' \code{chunks} and on parts of results (\code{\link{result-windows}}).
#'
#' See also \code{\link{as_prcomp}()} for one window as a \code{"prcomp"}
#' object, and \code{\link{tidy-results}} for \code{tidy()} and
#' \code{glance()}.
#'
#' @param x,object a \code{"quintarel"} result (a list of that class).
#' @param what character string, what \code{plot()} draws: \code{"share"} (the
#'   share of variance of each component), \code{"values"} (the eigenvalues;
#'   with \code{log = "y"} small components stay visible beside large ones) or
#'   \code{"vectors"} (the loadings of every variable on a component, one
#'   panel per component in \code{comps}).
#' @param comps integer vector or \code{NULL}: the components (columns of
#'   \code{values}) to draw. Default: all of them, or the first for \code{what
#'   = "vectors"}.
#' @param cumulative logical scalar: draw the cumulative share (or
#'   eigenvalue) of components \code{1} to \code{k} instead of component
#'   \code{k}'s.
#' @param col,lty vectors of colours and line types of the paths, recycled. By
#'   default a colour-blind safe palette, with dashed lines once its colours
#'   are used up.
#' @param main,xlab,ylab character vectors: title and axis labels (recycled
#'   over the panels of \code{what = "vectors"}).
#' @param ylim numeric vector of length 2: range of the y axis. Default: 0 to
#'   1 for shares, the range of the data otherwise.
#' @param log character string: \code{"y"} for a log scale of the y axis, as for
#'   \code{\link[graphics]{plot.default}()} (zero and negative values are
#'   left out).
#' @param legend character string, \code{NULL} or \code{NA}: position of the
#'   legend, as for \code{\link[graphics]{legend}()} (\code{"topright"}, ...);
#'   \code{NULL} picks the corner the lines cover least, or, for more than 8
#'   paths, the right margin, in columns and smaller text as needed; \code{NA}
#'   draws no legend.
#' @param ... further arguments: for \code{plot()}, graphical parameters.
#'   \code{type}, \code{lwd}, \code{pch} and \code{cex} go to the lines,
#'   everything else (\code{sub}, \code{las}, \code{xlim}, ...) to
#'   \code{\link[graphics]{plot.default}()}. Ignored otherwise.
#'
#' @return \code{print()} returns \code{x} invisibly. \code{summary()} returns
#'   an object of class \code{"summary.quintarel"}: a list with
#'   \describe{
#'     \item{n_rows, n_vars, n_comps}{the number of windows (input rows),
#'       of variables (input columns) and of components kept.}
#'     \item{computed, na}{the number of computed windows and of \code{NA}
#'       windows.}
#'     \item{na_reasons, na_lines}{why the \code{NA} windows are \code{NA}:
#'       a named vector of counts (\code{own_row}: a missing value in the
#'       window's own row with \code{propagate_na}; \code{short}: fewer rows
#'       than \code{min_obs}, at the start of the data; \code{infinite}: an
#'       infinite value in the window; \code{missing}: missing values leave
#'       fewer than \code{min_obs} usable rows; \code{other}: the matrix has
#'       no decomposition, for instance a constant column with \code{scale =
#'       TRUE}), each window counted under the first reason that applies, and
#'       the printed lines, with a hint of the setting to change.}
#'     \item{settings}{the settings of the call: \code{width},
#'       \code{min_obs}, \code{center}, \code{scale}, \code{order},
#'       \code{complete_obs}, \code{propagate_na} and \code{weights} (its
#'       \code{kind}: \code{"equal"}, \code{"exponential"} with
#'       \code{decay} and \code{half_life}, or \code{"other"}).}
#'     \item{share}{matrix with one row per component and the columns
#'       \code{min}, \code{median}, \code{mean}, \code{max} and \code{last}:
#'       the share of variance over the computed windows (\code{last}: in the
#'       last computed window).}
#'     \item{last}{the row number of the last computed window (\code{NA} if
#'       none), with \code{last_label} saying where it sits in time.}
#'     \item{values, loadings}{the eigenvalues and the eigenvector matrix of
#'       that window.}
#'   }
#'   \code{print()} and \code{summary()} show the settings, the reasons for
#'   \code{NA} windows, and numbers to four significant digits throughout.
#'
#'   \code{plot()} draws, for every window, the share of variance (or the
#'   eigenvalue, or the loadings) of each component in \code{comps} against
#'   the time index of the input (\code{xts}, \code{zoo} or \code{ts}; row
#'   numbers otherwise), and returns invisibly a list of \code{x} (that
#'   index), \code{y} (the matrix of paths drawn; for \code{"vectors"} a
#'   list of them, one per component) and, for \code{"share"} and
#'   \code{"values"}, \code{legend} (where the legend landed, as fractions
#'   of the device: \code{left}, \code{right}, \code{bottom}, \code{top};
#'   \code{NULL} without one).
#'
#' @examples
#' r <- diff(log(EuStockMarkets))
#' fit <- quintarel(r, width = 250, weights = 0.99^(249:0), order = TRUE)
#' fit
#' summary(fit)$share
#' plot(fit)
#' plot(fit, cumulative = TRUE, comps = 1:2)
#' plot(fit, what = "values", log = "y", main = "Eigenvalues", lwd = 2)
#' plot(fit, what = "vectors", comps = 1:2)
#' @name quintarel-methods
NULL

# Shares of variance of every window, NA for windows not computed: each
# kept eigenvalue over the window's total variance, which the kept values
# alone fall short of when the result kept fewer components than variables.
variance_shares <- function(fit) result_values(fit) / result_total(fit)

#' @rdname quintarel-methods
#' @export
print.quintarel <- function(x, ...) {
  s <- summary(x)
  cat(sprintf("Rolling eigen analysis: %d windows of %d variable%s%s%s\n",
              s$n_rows, s$n_vars, if (s$n_vars == 1) "" else "s",
              if (is.null(s$variables)) ""
              else sprintf(" (%s)", abbreviated(s$variables)),
              kept_text(s)))
  if (!is.null(s$settings)) cat(settings_line(s$settings), sep = "\n")
  cat(sprintf("Windows: %d computed, %d NA\n", s$computed, s$na))
  if (length(s$na_lines)) cat(s$na_lines, sep = "\n")
  if (length(s$order_line)) cat(s$order_line, sep = "\n")
  if (is.na(s$last)) return(invisible(x))
  cat(sprintf("Last computed window (%s):\n", s$last_label))
  tab <- rbind(eigenvalue = signif_format(s$values),
               "share (%)" = signif_format(100 * s$share[, "last"]))
  colnames(tab) <- names(s$values)
  shown <- head_columns(tab)
  print(noquote(shown$m), right = TRUE)
  if (shown$dropped > 0) cat(sprintf("... and %d more components\n",
                                     shown$dropped))
  cat(sprintf("Loadings of %s: %s\n", colnames(tab)[1],
              abbreviated(sprintf("%s %s", rownames(s$loadings),
                                  signed(s$loadings[, 1])), n = 6)))
  invisible(x)
}

# ", the leading 3 components kept" for a result of fewer components than
# variables.
kept_text <- function(s) {
  if (is.null(s$n_comps) || s$n_comps >= s$n_vars) return("")
  sprintf(", the leading %d component%s kept", s$n_comps,
          if (s$n_comps == 1) "" else "s")
}

# "+0.5710", "-0.0125": loadings with their sign and four significant digits.
signed <- function(v) {
  out <- signif_format(v)
  ifelse(is.na(v) | v < 0, out, paste0("+", out))
}

# At most `n` items, comma separated, with a count of the rest.
abbreviated <- function(items, n = 8) {
  if (length(items) <= n) return(paste(items, collapse = ", "))
  sprintf("%s, ... (%d more)", paste(items[seq_len(n)], collapse = ", "),
          length(items) - n)
}

# Two lines with the settings of the call that made a result: the window
# and weights, then the switches.
settings_line <- function(s) {
  w <- s$weights
  weights <- switch(w$kind %||% "other",
    equal = "equal weights",
    exponential = sprintf("exponential weights (decay %s, half-life %s rows)",
                          signif_format(w$decay),
                          signif_format(w$half_life)),
    "custom weights")
  if (isTRUE(s$obs_weights)) weights <- paste(weights, "times 'obs_weights'")
  flags <- c("center", "scale", "order", "complete_obs", "propagate_na")
  flags <- flags[flags %in% names(s)]
  shown <- vapply(flags, function(f) {
    if (f == "order" && is_reference_order(s$order))
      return(if (NCOL(s$order) == 1)
               "order = reference loadings (1 column, followed by pc1)"
             else sprintf(
               "order = reference loadings (%d columns, followed by pc1 to pc%d)",
               NCOL(s$order), NCOL(s$order)))
    sprintf("%s = %s", f, format(s[[f]]))
  }, "")
  c(paste0("Settings: width ", format(s$width), ", min_obs ",
           format(s$min_obs),
           if (!is.null(s$n_comps)) paste0(", n_comps ", format(s$n_comps)),
           ", ", weights),
    if (length(flags)) paste0("  ", paste(shown, collapse = ", ")))
}

#' @rdname quintarel-methods
#' @export
summary.quintarel <- function(object, ...) {
  values <- result_values(object)
  n_vars <- result_vars(object)
  index <- fit_index(object, object$values)
  share <- variance_shares(object)
  is_computed <- rowSums(is.na(values)) == 0
  computed <- which(is_computed)
  last <- if (length(computed)) computed[length(computed)] else NA_integer_
  variables <- dimnames(object$vectors)[[1]]
  pcs <- colnames(values)
  loadings <- if (is.na(last)) NULL else result_loadings(object, last)
  reasons <- quintarel_na_reasons(object, !is_computed)
  structure(
    list(n_rows = NROW(values), n_vars = n_vars,
         n_comps = result_kept(object), variables = variables,
         computed = length(computed), na = NROW(values) - length(computed),
         na_reasons = reasons$counts, na_lines = reasons$lines,
         settings = attr(object, "settings"),
         order_line = order_note(attr(object, "settings")),
         share = column_stats(share, computed),
         last = last,
         last_label = if (is.na(last)) NA_character_
                      else window_label(index, last),
         values = if (is.na(last)) NULL
                  else stats::setNames(values[last, ], pcs),
         loadings = loadings),
    class = "summary.quintarel")
}

#' @rdname quintarel-methods
#' @export
print.summary.quintarel <- function(x, ...) {
  cat(sprintf("Rolling eigen analysis: %d windows of %d variables%s\n",
              x$n_rows, x$n_vars, kept_text(x)))
  if (!is.null(x$settings)) cat(settings_line(x$settings), sep = "\n")
  cat(sprintf("Windows: %d computed, %d NA\n", x$computed, x$na))
  if (length(x$na_lines)) cat(x$na_lines, sep = "\n")
  if (is.na(x$last)) return(invisible(x))
  if (length(x$order_line)) cat(x$order_line, sep = "\n")
  cat("\nShare of variance over the computed windows:\n")
  share <- head_rows(x$share)
  print(signif_table(share$m))
  if (share$dropped > 0) cat(sprintf("... and %d more components\n",
                                     share$dropped))
  cat(sprintf("\nLast computed window (%s), eigenvectors:\n", x$last_label))
  rows <- head_rows(x$loadings)
  shown <- head_columns(rows$m)
  print(signif_table(shown$m))
  if (rows$dropped > 0) cat(sprintf("... and %d more variables\n",
                                    rows$dropped))
  if (shown$dropped > 0) cat(sprintf("... and %d more components\n",
                                     shown$dropped))
  invisible(x)
}

# The line that tells a reader of an ordered result what its labels mean.
order_note <- function(settings) {
  if (!isTRUE(settings$order)) return(character())
  paste("Components are tracked (order = TRUE): labels follow the vectors,",
        "not the ranks; pc1 need not be the largest")
}

#' @rdname quintarel-methods
#' @export
plot.quintarel <- function(x, what = c("share", "values", "vectors"),
                           comps = NULL, cumulative = FALSE,
                           col = NULL, lty = NULL, main = NULL, xlab = NULL,
                           ylab = NULL, ylim = NULL, log = "",
                           legend = NULL, ...) {
  what <- match.arg(what)
  n_comps <- result_kept(x)
  if (is.null(comps)) comps <- if (what == "vectors") 1 else seq_len(n_comps)
  comps <- check_comps(comps, n_comps)
  index <- fit_index(x, x$values)
  xlab <- xlab %||% index_xlab(index)
  if (what == "vectors")
    return(plot_loadings(x, index, comps, col = col, lty = lty, main = main,
                         xlab = xlab, ylab = ylab, ylim = ylim, log = log,
                         legend = legend, ...))
  y <- if (what == "share") variance_shares(x) else result_values(x)
  if (cumulative) {
    # Row-wise running sums; an NA window stays NA in every column.
    pcs <- colnames(y)
    y <- y %*% upper.tri(diag(ncol(y)), diag = TRUE)
    colnames(y) <- c(pcs[1], paste0(pcs[1], "-", pcs[-1]))
  }
  y <- y[, comps, drop = FALSE]
  if (!any(is.finite(y))) stop_quintarel("every window is NA: nothing to plot")
  if (what == "share") {
    main <- main %||% "Rolling eigen analysis"
    ylab <- ylab %||% if (cumulative) "Cumulative share of variance"
                      else "Share of variance"
    if (is.null(ylim) && !grepl("y", log)) ylim <- c(0, 1)
  } else {
    main <- main %||% "Rolling eigen analysis: eigenvalues"
    ylab <- ylab %||% if (cumulative) "Cumulative eigenvalue" else "Eigenvalue"
  }
  box <- draw_paths(index, y, col = col, lty = lty, main = main,
                    xlab = xlab, ylab = ylab, ylim = ylim, log = log,
                    legend = legend, ...)
  note <- plot_order_note(x)
  invisible(list(x = index$at, y = y, legend = box, note = note))
}

# One panel per component, each with the loading of every variable over
# time; panels share the time axis.
plot_loadings <- function(x, index, comps, main, ylab, ylim, ...) {
  vectors <- x$vectors
  p <- result_vars(x)
  variables <- result_variables(x)
  pcs <- result_pcs(x)
  paths <- lapply(comps, function(k) {
    m <- t(matrix(vectors[, k, ], nrow = p))
    colnames(m) <- variables
    m
  })
  names(paths) <- pcs[comps]
  if (!any(vapply(paths, function(m) any(is.finite(m)), logical(1))))
    stop_quintarel("every window is NA: nothing to plot", call = sys.call(sys.parent()))
  main <- rep_len(main %||% paste("Loadings of", pcs[comps]), length(comps))
  ylab <- rep_len(ylab %||% "Loading", length(comps))
  if (length(comps) > 1) {
    old <- graphics::par(mfrow = c(length(comps), 1), mar = c(4, 4, 2.5, 1))
    on.exit(graphics::par(old))
  }
  for (j in seq_along(comps)) {
    draw_paths(index, paths[[j]], main = main[j], ylab = ylab[j],
               ylim = ylim %||% range(paths, finite = TRUE), ...)
    note <- plot_order_note(x)
  }
  invisible(list(x = index$at, y = paths, note = note))
}

# Under the title of a panel of an ordered result, the note that its labels
# follow vectors; returns the text written, or NULL.
plot_order_note <- function(fit) {
  if (!isTRUE(attr(fit, "settings")$order)) return(NULL)
  text <- "order = TRUE: labels follow the tracked vectors, not the ranks"
  graphics::mtext(text, side = 3, line = 0.2, cex = 0.75)
  text
}
