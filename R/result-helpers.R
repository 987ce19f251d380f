# Helpers shared by the print, summary and plot methods of both result
# classes. Results keep the time-series attributes of their input, so the
# methods read the time axis from them instead of asking the caller for it.

# The time axis of a result matrix: the xts/zoo index, the ts time, dates
# kept beside the data, or row numbers. `kind` says which, so that labels can
# say "Time" or "Row"; `rows` are the rows of the input the windows end at
# (not 1, 2, ... once a result has been cut down to some of its windows).
result_index <- function(m, rows = NULL, dates = NULL) {
  n <- NROW(m)
  if (is.null(rows) || length(rows) != n) rows <- seq_len(n)
  if (inherits(m, "zoo")) {
    # index() of an xts object needs the xts method registered on zoo's generic.
    if (inherits(m, "xts")) requireNamespace("xts", quietly = TRUE)
    if (requireNamespace("zoo", quietly = TRUE)) {
      at <- zoo::index(m)
      if (length(at) == n) return(list(at = at, kind = "time", rows = rows))
    }
  }
  if (!is.null(attr(m, "tsp"))) {
    at <- as.numeric(stats::time(m))
    if (length(at) == n) return(list(at = at, kind = "time", rows = rows))
  }
  if (!is.null(dates) && length(dates) == n)
    return(list(at = dates, kind = "time", rows = rows))
  list(at = rows, kind = "row", rows = rows)
}

# The result model. Every method reads a "quintarel" result through these
# accessors instead of assuming the shape of a full decomposition: a result
# may keep only the leading k of p components (n_comps), in which case its
# kept eigenvalues do not sum to the window's total variance, which it
# carries in `total`; and it may have been cut down to some of its windows,
# whose rows of the input `attr(, "data")$rows` remembers.

# The number of variables (p) and of kept components (k <= p).
result_vars <- function(fit) dim(fit$vectors)[1]
result_kept <- function(fit) dim(fit$vectors)[2]

# Component labels: the column names of `values` (pc1, pc2, ...).
result_pcs <- function(fit) {
  labels_or(colnames(fit$values) %||% dimnames(fit$vectors)[[2]], "pc",
            result_kept(fit))
}

# Variable labels: the names of the first dimension of `vectors`.
result_variables <- function(fit) {
  labels_or(dimnames(fit$vectors)[[1]], "x", result_vars(fit))
}

# The kept eigenvalues as a plain n x k matrix with component labels.
result_values <- function(fit) {
  v <- plain_matrix(fit$values)
  colnames(v) <- result_pcs(fit)
  v
}

# Each window's total variance (the trace of its matrix): the element
# `total` when the result kept fewer components than variables, else the
# sum of all its eigenvalues.
result_total <- function(fit) {
  if (is.null(fit$total)) return(rowSums(plain_matrix(fit$values)))
  total <- as.numeric(fit$total)
  n <- NROW(fit$values)
  rows <- attr(fit, "data")$rows
  # A part whose `total` was left whole holds one per input row: the rows
  # its windows end at pick its own.
  if (length(total) != n && length(rows) == n && max(rows) <= length(total))
    total <- total[rows]
  total
}

# The eigenvectors of window i as a p x k matrix, labelled.
result_loadings <- function(fit, i) {
  matrix(fit$vectors[, , i], result_vars(fit), result_kept(fit),
         dimnames = list(result_variables(fit), result_pcs(fit)))
}

# The time axis of a fit, read from one of its result matrices `m`.
fit_index <- function(fit, m) {
  d <- attr(fit, "data")
  dates <- attr(d$x, "index") %||% attr(d$y, "index")
  if (!is.null(dates) && !is.null(d$rows)) dates <- dates[d$rows]
  # A ts input's windows at a step (or cut to some rows) are no regular
  # series any more, but their times are still the input's times.
  tsp <- attr(d$x, "tsp") %||% attr(d$y, "tsp")
  if (is.null(dates) && !is.null(d$rows) && !is.null(tsp))
    dates <- tsp[1] + (d$rows - 1) / tsp[3]
  result_index(m, d$rows, dates)
}

# The rows of the input behind the windows of a fit.
fit_rows <- function(fit, n) attr(fit, "data")$rows %||% seq_len(n)

# A matrix of one row per window, with the time class and index of
# `template` (a result matrix with as many rows): what users get back from
# scores() or fitted() is a series like the results they came from.
with_time <- function(m, template) {
  if (inherits(template, "xts") && requireNamespace("xts", quietly = TRUE))
    return(xts::xts(m, order.by = zoo::index(template)))
  if (inherits(template, "zoo") && requireNamespace("zoo", quietly = TRUE))
    return(zoo::zoo(m, zoo::index(template)))
  tsp <- attr(template, "tsp")
  if (!is.null(tsp) && nrow(m) > 0)
    return(stats::ts(m, start = tsp[1], frequency = tsp[3]))
  if (!is.null(rownames(template))) rownames(m) <- rownames(template)
  m
}

# Rows `i` (consecutive) of a result matrix, keeping its time class: xts and
# zoo subset themselves; a ts keeps its class with the time of its first row.
time_rows <- function(m, i) {
  if (is.null(m)) return(NULL)
  if (is.list(m) && !is.data.frame(m)) return(lapply(m, time_rows, i))
  if (inherits(m, "zoo")) return(m[i, , drop = FALSE])
  tsp <- attr(m, "tsp")
  cls <- oldClass(m)
  out <- unclass(m)
  attr(out, "tsp") <- NULL
  out <- out[i, , drop = FALSE]
  if (!is.null(tsp) && length(i)) {
    attr(out, "tsp") <- c(tsp[1] + (i[1] - 1) / tsp[3],
                          tsp[1] + (i[length(i)] - 1) / tsp[3], tsp[3])
    class(out) <- cls
  }
  out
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
  row <- (index$rows %||% seq_along(index$at))[i]
  if (index$kind == "row") return(sprintf("row %d", row))
  at <- index$at[i]
  sprintf("row %d, %s", row, if (is.numeric(at)) format(at, digits = 7)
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

# The first `n` rows of a matrix for printing, and how many were left out.
head_rows <- function(m, n = 8) {
  keep <- seq_len(min(nrow(m), n))
  list(m = m[keep, , drop = FALSE], dropped = nrow(m) - length(keep))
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

# An error in an argument of a method, naming the argument and the user's
# call: stop_argument() with the call as the only optional argument, so the
# message is never read as a format.
method_argument_error <- function(argument, message,
                                  call = sys.call(sys.parent())) {
  stop_argument(argument, message, call = call)
}

drop_null <- function(args) args[!vapply(args, is.null, logical(1))]

# Lines of the columns of `y` against the time axis, with a legend. Shared by
# the plot methods of both result classes. Arguments that concern the lines
# (type, lwd, pch, cex) go to lines() and the legend; everything else in `...`
# goes to plot(), so that any graphical parameter can be given once.
draw_paths <- function(index, y, col = NULL, lty = NULL, main = NULL,
                       xlab = NULL, ylab = NULL, ylim = NULL, legend = NULL,
                       log = "", type = "l", lwd = 1.5, pch = NULL,
                       cex = NULL, keep_margin = FALSE, ...) {
  k <- ncol(y)
  # Okabe-Ito, with its pale yellow last; line types change once the colours
  # are used up so that every path stays distinguishable.
  pal <- grDevices::palette.colors(NULL, "Okabe-Ito")[c(1:4, 6:9, 5)]
  lty <- rep_len(lty %||% rep(1:6, each = length(pal)), k)
  col <- rep_len(col %||% pal, k)
  at <- index$at
  if (grepl("y", log)) {
    # A log axis cannot show zero or negative values (eigenvalues that are
    # zero up to rounding); they are left out rather than warned about.
    y[!is.na(y) & y <= 0] <- NA
    if (!any(is.finite(y)))
      stop_quintarel("no positive value to draw on a log scale",
                     call = sys.call(sys.parent()))
  }
  ylim <- ylim %||% range(y, finite = TRUE)
  legend_args <- drop_null(list(
    legend = colnames(y), col = col, lty = lty, lwd = lwd,
    pch = if (type %in% c("l", "s", "S", "h", "n")) NULL
          else pch %||% graphics::par("pch")))
  outside <- is.null(legend) && k > 8
  if (outside) {
    old <- legend_margin(colnames(y))
    # A caller drawing more panels below keeps the margin, so that their
    # time axes line up, and restores it itself.
    if (!keep_margin) on.exit(graphics::par(old$par))
  }
  graphics::plot(at, rep(NA_real_, length(at)), type = "n", ylim = ylim,
                 main = main, xlab = xlab, ylab = ylab, log = log, ...)
  for (j in seq_len(k))
    do.call(graphics::lines, drop_null(list(
      at, y[, j], type = type, col = col[j], lty = lty[j], lwd = lwd,
      pch = pch, cex = cex)))
  if (outside) {
    # In the right margin made for it, from the top of the figure.
    usr <- graphics::par("usr")
    xr <- if (graphics::par("xlog")) 10^usr[2] else usr[2]
    yt <- graphics::grconvertY(1 - 0.05 / graphics::par("fin")[2], "nfc",
                               "user")
    drawn <- do.call(graphics::legend, c(
      list(x = xr, y = yt, xpd = NA, bty = "n", ncol = old$ncol,
           cex = old$cex, inset = 0), legend_args))
    return(invisible(legend_box(drawn)))
  }
  if (is.null(legend)) legend <- quiet_corner(as.numeric(at), y, ylim = ylim)
  if (is.na(legend[1])) return(invisible(NULL))
  drawn <- do.call(graphics::legend, c(
    list(x = legend, bg = "white", inset = 0.01, cex = 0.85), legend_args))
  invisible(legend_box(drawn))
}

# Where a legend landed, as fractions of the device (0 to 1 on each side
# when it is wholly visible): what the plot methods return about it.
legend_box <- function(drawn) {
  r <- drawn$rect
  x <- c(r$left, r$left + r$w)
  y <- c(r$top - r$h, r$top)
  if (graphics::par("xlog")) x <- 10^x
  if (graphics::par("ylog")) y <- 10^y
  c(left = graphics::grconvertX(x[1], "user", "ndc"),
    right = graphics::grconvertX(x[2], "user", "ndc"),
    bottom = graphics::grconvertY(y[1], "user", "ndc"),
    top = graphics::grconvertY(y[2], "user", "ndc"))
}

# Widens the right margin of the next plot for a legend of many entries, in
# as many columns as the figure's height needs, with smaller text when even
# then it would take more than 40% of the figure's width. The legend may use
# the whole height of the figure, margins included. Returns the previous
# graphical parameters and the legend's layout.
legend_margin <- function(labels) {
  old <- graphics::par("mai")
  fin <- graphics::par("fin")
  height <- max(fin[2] - 0.1, 0.3)
  for (cex in c(0.8, 0.7, 0.6, 0.5, 0.4)) {
    line <- graphics::par("csi") * cex * 1.05
    per_col <- max(1, floor(height / line) - 1)
    ncol <- ceiling(length(labels) / per_col)
    entry <- max(graphics::strwidth(labels, units = "inches", cex = cex)) +
      graphics::par("cin")[1] * cex * 5
    width <- ncol * entry + 0.15
    if (width <= 0.4 * fin[1]) break
  }
  width <- min(width, 0.45 * fin[1])
  par <- graphics::par(mai = c(old[1:3], max(old[4], width)))
  list(par = par, ncol = ncol, cex = cex)
}

# Numbers to four significant digits, each formatted on its own so that one
# tiny entry does not drag a whole column into scientific notation; trailing
# zeros are kept so that every entry of a table shows the same number of
# significant digits.
signif_format <- function(v, digits = 4) {
  out <- formatC(as.numeric(v), digits = digits, format = "g", flag = "#")
  out <- sub("\\.$", "", trimws(out))
  out[is.na(v)] <- "NA"
  out
}

signif_table <- function(m) {
  out <- m
  out[] <- signif_format(m)
  noquote(out, right = TRUE)
}

# Row labels of a result, as roll_pcr() gives its coefficients the row names
# of x: a plain matrix's row names on `values`, `center` and `scale`, and on
# the windows (third dimension) of `vectors` (of `matrices` for roll_cov()),
# which also take the dates of an xts or zoo input as text, so that a window
# can be picked by its label.
# The result is changed here, where it was passed, so its labelled arrays
# are copied: this is for results of some windows (a chunk's, for a sink).
# The routine labels the result of a call, and the assembly of chunks its
# own. `rows`: the rows of x the windows end at, for a result of windows at
# a step (NULL: every row).
row_labels <- function(out, x, rows = NULL) {
  rn <- if (!has_time_index(x) && is.matrix(x)) rownames(x)
  if (!is.null(rn)) {
    if (!is.null(rows)) rn <- rn[rows]
    for (name in intersect(c("values", "center", "scale"), names(out)))
      if (NROW(out[[name]]) == length(rn)) rownames(out[[name]]) <- rn
  } else if (inherits(x, "zoo") && requireNamespace("zoo", quietly = TRUE)) {
    if (inherits(x, "xts")) requireNamespace("xts", quietly = TRUE)
    rn <- format(zoo::index(x))
    if (!is.null(rows)) rn <- rn[rows]
  }
  # The windows' array: the eigenvectors, or roll_cov()'s matrices.
  cube <- if (is.null(out$vectors)) "matrices" else "vectors"
  if (!is.null(rn) && dim(out[[cube]])[3] == length(rn))
    dimnames(out[[cube]])[[3]] <- rn
  out
}

# The row labels of x for a result's matrices (`rows`: a plain matrix's row
# names) and for its windows (`windows`: those, or the dates of an xts or
# zoo input as text), of the rows `rows` (NULL: every row); NULL where there
# are none. The routine sets them where it makes the result: set in R
# afterwards, each labelled array would be copied whole.
window_labels <- function(x, rows = NULL) {
  if (!is.object(x) && is.null(dimnames(x)))
    return(list(rows = NULL, windows = NULL))
  names <- if (!has_time_index(x) && is.matrix(x)) rownames(x)
  windows <- names
  if (is.null(names) && inherits(x, "zoo") && requireNamespace("zoo", quietly = TRUE)) {
    if (inherits(x, "xts")) requireNamespace("xts", quietly = TRUE)
    windows <- format(zoo::index(x))
  }
  if (!is.null(rows)) {
    if (!is.null(names)) names <- names[rows]
    if (!is.null(windows)) windows <- windows[rows]
  }
  list(rows = names, windows = windows)
}

# The rows of the windows at a step, as step_rows() gives them, or NULL
# where `step` or `at` are wrong: the routine then refuses them.
step_rows_or_none <- function(n, step, at) {
  if (is.null(at) && identical(step, 1)) return(NULL)
  tryCatch(step_rows(n, step, at), error = function(e) NULL)
}
