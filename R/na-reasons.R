# Why windows are NA, worked out in R from the input and the settings kept in
# the result, so that print() and summary() can say what to change. The
# library itself only marks a window NA; the reasons are recomputed here from
# row counts, in the order a user would look for them.

na_reason_labels <- c(
  own_row = "a missing value in the window's own row (propagate_na = TRUE)",
  short = "the window holds fewer than %d rows",
  infinite = "an infinite value in the window",
  missing = "missing values leave fewer than %d usable rows",
  other = "%s"
)

# NA reasons of an eigen analysis, or NULL when the result does not carry
# its input and settings.
quintarel_na_reasons <- function(fit, na) {
  s <- attr(fit, "settings")
  d <- attr(fit, "data")
  if (is.null(s) || is.null(d$x)) return(NULL)
  need <- max(as.numeric(s$min_obs), 2)
  counts <- count_na_reasons(plain_matrix(d$x), fit_rows(fit, length(na)), na,
                             s$width, need, pairwise = !isTRUE(s$complete_obs),
                             propagate_na = s$propagate_na)
  list(counts = counts,
       lines = na_reason_lines(
         counts, need, as.numeric(s$width),
         other = if (isTRUE(s$scale))
                   "the window's matrix has no eigen decomposition (for instance a column constant over the window)"
                 else "the window's matrix has no eigen decomposition",
         pairwise_hint = isTRUE(s$complete_obs)))
}

# NA reasons of one response of a regression: x and that response's column.
pcr_na_reasons <- function(fit, na, response) {
  s <- attr(fit, "settings")
  d <- attr(fit, "data")
  if (is.null(s) || is.null(d$x) || is.null(d$y)) return(NULL)
  x <- plain_matrix(d$x)
  y <- plain_matrix(d$y)
  if (NCOL(y) < response) return(NULL)
  need <- max(as.numeric(s$min_obs), ncol(x) + 1)
  counts <- count_na_reasons(cbind(x, y[, response]), fit_rows(fit, length(na)),
                             na, s$width, need, pairwise = FALSE,
                             propagate_na = s$propagate_na)
  list(counts = counts,
       lines = na_reason_lines(
         counts, need, as.numeric(s$width),
         other = "the window's system cannot be solved (for instance a column of x constant over the window)",
         pairwise_hint = FALSE))
}

# Counts of NA windows by reason, as a named integer vector (reasons without
# windows left out). `data` is the numeric matrix the windows were cut from
# (for a regression x and one response), `rows` the data row each window ends
# at, `na` which windows are NA, `need` the least number of usable rows,
# `pairwise` whether each pair of columns counts its own rows.
count_na_reasons <- function(data, rows, na, width, need, pairwise,
                             propagate_na) {
  if (!any(na) || is.null(data)) return(integer())
  width <- min(as.numeric(width), nrow(data))
  end <- rows[na]
  start <- pmax(1, end - width + 1)
  span <- function(flag) {
    cs <- c(0, cumsum(flag))
    cs[end + 1] - cs[start]
  }
  missing_row <- !stats::complete.cases(data)
  why <- rep("other", length(end))
  open <- rep(TRUE, length(end))
  mark <- function(hit, reason) {
    hit <- hit & open
    why[hit] <<- reason
    open <<- open & !hit
  }
  if (isTRUE(propagate_na)) mark(missing_row[end], "own_row")
  mark(end - start + 1 < need, "short")
  mark(span(rowSums(is.infinite(data)) > 0) > 0, "infinite")
  if (any(open)) {
    usable <- if (!pairwise) end - start + 1 - span(missing_row)
              else pair_rows(data, start, end)
    mark(usable < need, "missing")
  }
  reasons <- c("own_row", "short", "infinite", "missing", "other")
  counts <- vapply(reasons, function(r) sum(why == r), integer(1))
  counts[counts > 0]
}

# The least number of rows, over all pairs of columns, where both columns are
# present: the usable rows of a window when pairs count their own rows.
pair_rows <- function(data, start, end) {
  present <- !is.na(data)
  least <- rep(Inf, length(end))
  for (j in seq_len(ncol(data))) for (k in j:ncol(data)) {
    cs <- c(0, cumsum(present[, j] & present[, k]))
    least <- pmin(least, cs[end + 1] - cs[start])
  }
  least
}

# The lines print() and summary() show under the window counts: one per
# reason and a hint of the setting to change.
na_reason_lines <- function(counts, need, width, other, pairwise_hint) {
  if (!length(counts)) return(character())
  text <- vapply(names(counts), function(r) {
    switch(r, other = other,
           own_row = na_reason_labels[["own_row"]],
           infinite = na_reason_labels[["infinite"]],
           short = paste(sprintf(na_reason_labels[["short"]], need),
                         if (need > width) "('min_obs' exceeds 'width')"
                         else "(start of the data)"),
           sprintf(na_reason_labels[[r]], need))
  }, character(1))
  out <- sprintf("  %d NA: %s", counts, text)
  hints <- character()
  if (any(c("short", "missing") %in% names(counts)))
    hints <- c(hints, "a smaller 'min_obs' computes windows from fewer rows")
  if ("missing" %in% names(counts) && pairwise_hint)
    hints <- c(hints, "'complete_obs = FALSE' lets each pair of columns use the rows where both are present")
  if (length(hints)) out <- c(out, paste0("  Hint: ", hints))
  out
}
