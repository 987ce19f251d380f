# Helpers shared by the print, summary and plot methods of both result
# classes. Results keep the time-series attributes of their input, so the
# methods read the time axis from them instead of asking the caller for it.

# The time axis of a result matrix: the xts/zoo index, the ts time, or row
# numbers. `kind` says which, so that labels can say "Time" or "Row".
result_index <- function(m) {
  n <- NROW(m)
  if (inherits(m, "zoo")) {
    # index() of an xts object needs the xts method registered on zoo's generic.
    if (inherits(m, "xts")) requireNamespace("xts", quietly = TRUE)
    if (requireNamespace("zoo", quietly = TRUE)) {
      at <- zoo::index(m)
      if (length(at) == n) return(list(at = at, kind = "time"))
    }
  }
  if (!is.null(attr(m, "tsp"))) {
    at <- as.numeric(stats::time(m))
    if (length(at) == n) return(list(at = at, kind = "time"))
  }
  list(at = seq_len(n), kind = "row")
}

# The numbers of a result matrix without its time-series class, so that
# arithmetic and apply() behave as for a plain matrix.
plain_matrix <- function(m) {
  out <- matrix(as.numeric(m), nrow = NROW(m), ncol = NCOL(m))
  cn <- colnames(m)
  if (!is.null(cn)) colnames(out) <- cn
  out
}

# Column labels for results whose input had no names.
labels_or <- function(names, prefix, n) {
  if (is.null(names) || length(names) != n) paste0(prefix, seq_len(n)) else names
}

# "row 12" or "row 12, 1998-03-04": where a window sits, for printed output.
window_label <- function(index, i) {
  if (index$kind == "row") return(sprintf("row %d", i))
  at <- index$at[i]
  sprintf("row %d, %s", i, if (is.numeric(at)) format(at, digits = 7)
                            else format(at))
}

# Summary statistics of each column over the rows that are not NA, as a
# matrix with one row per column; `last` is the value of the last such row.
column_stats <- function(m, rows) {
  stats <- c("min", "median", "mean", "max", "last")
  out <- matrix(NA_real_, ncol(m), length(stats),
                dimnames = list(colnames(m), stats))
  for (k in seq_len(ncol(m))) {
    v <- m[rows, k]
    v <- v[!is.na(v)]
    if (length(v) == 0) next
    out[k, ] <- c(min(v), stats::median(v), mean(v), max(v), v[length(v)])
  }
  out
}

# The first `n` columns of a matrix for printing, and how many were left out.
head_columns <- function(m, n = 8) {
  keep <- seq_len(min(ncol(m), n))
  list(m = m[, keep, drop = FALSE], dropped = ncol(m) - length(keep))
}

# The corner or side of the plotting region that the data cover least, for a
# legend that should hide as little as possible. The region is cut into a
# 3 x 3 grid; each candidate position is scored by the points in its cell.
quiet_corner <- function(x, y, xlim = range(x, finite = TRUE),
                         ylim = range(y, finite = TRUE)) {
  y <- as.matrix(y)
  cell <- function(v, lim) {
    span <- lim[2] - lim[1]
    if (!is.finite(span) || span <= 0) return(rep(2L, length(v)))
    pmin(3L, pmax(1L, 1L + floor(3 * (v - lim[1]) / span)))
  }
  xx <- rep(as.numeric(x), ncol(y))
  ok <- is.finite(xx) & is.finite(as.numeric(y))
  cx <- cell(xx[ok], as.numeric(xlim))
  cy <- cell(as.numeric(y)[ok], ylim)
  candidates <- list(topright = c(3, 3), topleft = c(1, 3),
                     bottomright = c(3, 1), bottomleft = c(1, 1),
                     right = c(3, 2), left = c(1, 2), top = c(2, 3),
                     bottom = c(2, 1))
  score <- vapply(candidates, function(p) sum(cx == p[1] & cy == p[2]),
                  numeric(1))
  names(candidates)[which.min(score)]
}

# Base graphics draw Date and POSIXct axes themselves; numeric time (ts) and
# row numbers are plotted as they are.
index_xlab <- function(index) if (index$kind == "row") "Row" else "Time"

`%||%` <- function(a, b) if (is.null(a)) b else a

# Lines of the columns of `y` against the time axis, with a legend. Shared by
# the plot methods of both result classes.
draw_paths <- function(index, y, col = NULL, lty = NULL, main = NULL,
                       xlab = NULL, ylab = NULL, ylim = NULL, legend = NULL,
                       ...) {
  k <- ncol(y)
  # Okabe-Ito, with its pale yellow last; line types change once the colours
  # are used up so that every path stays distinguishable.
  pal <- grDevices::palette.colors(NULL, "Okabe-Ito")[c(1:4, 6:9, 5)]
  lty <- rep_len(lty %||% rep(1:6, each = length(pal)), k)
  col <- rep_len(col %||% pal, k)
  at <- index$at
  ylim <- ylim %||% range(y, finite = TRUE)
  graphics::plot(at, rep(NA_real_, length(at)), type = "n",
                 ylim = ylim, main = main, xlab = xlab, ylab = ylab, ...)
  for (j in seq_len(k))
    graphics::lines(at, y[, j], col = col[j], lty = lty[j], lwd = 1.5)
  if (is.null(legend)) legend <- quiet_corner(as.numeric(at), y,
                                              ylim = ylim)
  if (!is.na(legend[1]))
    graphics::legend(legend, legend = colnames(y), col = col, lty = lty,
                     lwd = 1.5, bg = "white", inset = 0.01,
                     cex = 0.85)
}

# Numbers to four significant digits, each formatted on its own so that one
# tiny entry does not drag a whole column into scientific notation.
signif_table <- function(m) {
  out <- m
  out[] <- ifelse(is.na(m), "NA", formatC(m, digits = 4, format = "g"))
  noquote(out, right = TRUE)
}
