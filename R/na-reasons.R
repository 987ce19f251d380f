# Why windows are NA, worked out in R from the input and the settings kept in
# the result, so that print() and summary() can say what to change. The
# library itself only marks a window NA; the reasons are recomputed here from
# row counts, in the order a user would look for them.

na_reason_labels <- c(
  own_row = "a missing value in the window's own row (propagate_na = TRUE)",
  short = "the window holds fewer than %d rows",
  infinite = "an infinite value in the window",
  missing = "missing values leave fewer than %d usable rows",
  unweighted = "rows of weight zero in 'obs_weights' leave fewer than %d rows of positive weight",
  effective = "one row holds nearly all of the window's weight (fewer than 1 + 1e-12 effective observations)",
  other = "%s"
)

# NA reasons of an eigen analysis, or NULL when the result does not carry
# its input and settings.
quintarel_na_reasons <- function(fit, na) {
  s <- attr(fit, "settings")
  d <- attr(fit, "data")
  if (is.null(s) || is.null(d$x)) return(NULL)
  need <- max(as.numeric(s$min_obs), 2)
  data <- named_columns(plain_matrix(d$x), "x")
  pairwise <- !isTRUE(s$complete_obs)
  found <- count_na_reasons(data, fit_rows(fit, length(na)), na, s$width,
                            need, pairwise = pairwise,
                            propagate_na = s$propagate_na,
                            weights = d$weights, obs = d$obs_weights)
  counts <- found$counts
  # With scale = TRUE a column constant over the window has no correlation;
  # without centring, a column of zeros.
  constant <- if (isTRUE(s$scale))
    constant_columns(data, found, zero = isFALSE(s$center))
  other <- if (length(constant))
    sprintf("the window's matrix has no eigen decomposition: %s",
            culprit_text(constant, if (isFALSE(s$center))
                                     "zero throughout the window"
                                   else "constant over the window"))
  else if (isTRUE(s$scale))
    "the window's matrix has no eigen decomposition (for instance a column constant over the window)"
  else "the window's matrix has no eigen decomposition"
  list(counts = counts,
       lines = na_reason_lines(
         counts, need, as.numeric(s$width), other = other,
         pairwise_hint = isTRUE(s$complete_obs),
         missing = missing_columns(data, found, need, pairwise),
         min_obs = as.numeric(s$min_obs),
         floor = "a covariance needs at least 2 rows"))
}

# A data matrix with column names: its own, or x1, x2, ... as the results
# label the columns of an input without names.
named_columns <- function(m, prefix) {
  colnames(m) <- labels_or(colnames(m), prefix, ncol(m))
  m
}

# Column names, quoted, with what they are guilty of.
culprit_text <- function(columns, what) {
  sprintf("column%s %s %s", if (length(columns) > 1) "s" else "",
          abbreviated(sprintf("'%s'", columns), n = 6), what)
}

# NA reasons of one response of a regression: x and that response's column.
pcr_na_reasons <- function(fit, na, response) {
  s <- attr(fit, "settings")
  d <- attr(fit, "data")
  if (is.null(s) || is.null(d$x) || is.null(d$y)) return(NULL)
  x <- plain_matrix(d$x)
  y <- plain_matrix(d$y)
  if (NCOL(y) < response) return(NULL)
  # The fit needs as many rows as it has parameters: the components used,
  # and the intercept.
  intercept <- pcr_intercept(fit)
  need <- max(as.numeric(s$min_obs),
              as.numeric(s$n_comps %||% ncol(x)) + intercept)
  x <- named_columns(x, "x")
  y <- named_columns(y, "y")
  data <- cbind(x, y[, response, drop = FALSE])
  found <- count_na_reasons(data, fit_rows(fit, length(na)), na, s$width,
                            need, pairwise = FALSE,
                            propagate_na = s$propagate_na,
                            weights = d$weights, obs = d$obs_weights)
  constant <- constant_columns(x, found, zero = !intercept)
  other <- if (length(constant))
    sprintf("the window's system cannot be solved: %s",
            culprit_text(constant, if (intercept) "constant over the window"
                                   else "zero throughout the window"))
  else "the window's system cannot be solved (for instance a column of x constant over the window)"
  list(counts = found$counts,
       lines = na_reason_lines(
         found$counts, need, as.numeric(s$width), other = other,
         pairwise_hint = FALSE,
         missing = missing_columns(data, found, need, FALSE),
         min_obs = as.numeric(s$min_obs),
         floor = sprintf("a fit of %d parameters needs at least %d rows",
                         need, need)))
}

# Counts of NA windows by reason, as a named integer vector (reasons without
# windows left out). `data` is the numeric matrix the windows were cut from
# (for a regression x and one response), `rows` the data row each window ends
# at, `na` which windows are NA, `need` the least number of usable rows,
# `pairwise` whether each pair of columns counts its own rows, `weights` the
# call's weights (NULL: equal), `obs` its weights per row (NULL: all 1).
count_na_reasons <- function(data, rows, na, width, need, pairwise,
                             propagate_na, weights = NULL, obs = NULL) {
  if (!any(na) || is.null(data)) return(list(counts = integer()))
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
  # A row of weight zero is in no window: it is missing for the counts, but
  # the reason to give is its weight, not a value.
  unweighted <- if (is.null(obs)) rep(FALSE, nrow(data))
                else !(as.numeric(obs) > 0)
  if (any(open) && any(unweighted)) {
    kept <- without_unweighted(data, obs)
    usable <- if (!pairwise)
                end - start + 1 - span(!stats::complete.cases(kept))
              else pair_rows(kept, start, end)
    mark(usable < need, "unweighted")
  }
  if (any(open) && (length(weights) > 1 || !is.null(obs))) {
    thin <- rep(FALSE, length(end))
    thin[open] <- mapply(function(a, b) {
      w <- if (length(weights) > 1) utils::tail(weights, b - a + 1)
           else rep(1, b - a + 1)
      if (!is.null(obs)) w <- w * as.numeric(obs[a:b])
      few_effective(w[!missing_row[a:b] & !unweighted[a:b]])
    }, start[open], end[open])
    mark(thin, "effective")
  }
  reasons <- c("own_row", "short", "infinite", "missing", "unweighted",
               "effective", "other")
  counts <- vapply(reasons, function(r) sum(why == r), integer(1))
  list(counts = counts[counts > 0], why = why, start = start, end = end)
}

# Whether weights `w` (two or more) give fewer than 1 + 1e-12 effective
# observations, sum(w)^2 / sum(w^2): the excess is 2 e / sum(w^2), e the sum
# of w_i w_j over pairs of rows, which is computed without the cancellation
# of sum(w)^2 - sum(w^2), as the library does.
few_effective <- function(w) {
  if (length(w) < 2 || !(max(w) > 0)) return(FALSE)
  w <- w / max(w)
  pairs <- 2 * sum(w[-1] * cumsum(w)[-length(w)])
  !(pairs >= 1e-12 * (sum(w)^2 - pairs))
}

# The columns whose missing values leave the windows counted as "missing"
# short of rows: those with fewer than `need` values in one of them (a
# column that starts late, or has a gap), else every column with a missing
# value there. Each is named with the row of its first value when that is
# not the first row. NULL when no window is missing rows.
missing_columns <- function(data, found, need, pairwise) {
  hit <- which(found$why == "missing")
  if (!length(hit)) return(NULL)
  start <- found$start[hit]
  end <- found$end[hit]
  present <- !is.na(data)
  counts <- vapply(seq_len(ncol(data)), function(j) {
    cs <- c(0, cumsum(present[, j]))
    c(short = sum(cs[end + 1] - cs[start] < need),
      gaps = sum(cs[end + 1] - cs[start] < end - start + 1))
  }, numeric(2))
  guilty <- which(counts["short", ] > 0)
  if (!length(guilty)) guilty <- which(counts["gaps", ] > 0)
  if (!length(guilty)) return(NULL)
  guilty <- guilty[order(-counts["short", guilty], -counts["gaps", guilty])]
  first <- vapply(guilty, function(j) {
    v <- which(present[, j])
    if (length(v)) v[1] else NA_integer_
  }, integer(1))
  sprintf("'%s'%s", colnames(data)[guilty],
          ifelse(is.na(first), " (no value)",
                 ifelse(first > 1, sprintf(" (first value in row %d)", first),
                        "")))
}

# The columns constant (with zero = TRUE: zero) over the usable rows of at
# least one of the windows counted as "other". A column is constant over a
# window when no value differs from the one before it among the rows used;
# with complete observations those are the rows complete in every column.
constant_columns <- function(data, found, zero = FALSE) {
  hit <- which(found$why == "other")
  if (!length(hit)) return(character())
  start <- found$start[hit]
  end <- found$end[hit]
  used <- which(stats::complete.cases(data))
  if (!length(used)) return(character())
  # a and b: the first and last used row of each window, by position in
  # `used`; windows without a used row are not about constant columns.
  a <- findInterval(start - 1, used) + 1
  b <- findInterval(end, used)
  some <- a <= b
  guilty <- vapply(seq_len(ncol(data)), function(j) {
    v <- data[used, j]
    if (zero) {
      cs <- c(0, cumsum(v != 0))
      return(any(some & cs[b + 1] - cs[a] == 0))
    }
    cs <- c(0, 0, cumsum(v[-1] != v[-length(v)]))
    any(some & cs[b + 1] - cs[a + 1] == 0)
  }, logical(1))
  colnames(data)[guilty]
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
# `need` is the larger of min_obs and the rows any window needs, which
# `floor` explains: when that floor exceeds the width, no smaller min_obs
# helps, only a larger width.
na_reason_lines <- function(counts, need, width, other, pairwise_hint,
                            missing = NULL, min_obs = need, floor = NULL) {
  if (!length(counts)) return(character())
  set_by_floor <- need > min_obs
  text <- vapply(names(counts), function(r) {
    switch(r, other = other,
           own_row = na_reason_labels[["own_row"]],
           infinite = na_reason_labels[["infinite"]],
           effective = na_reason_labels[["effective"]],
           short = paste(sprintf(na_reason_labels[["short"]], need),
                         if (need > width && set_by_floor)
                           sprintf("(%s: 'width' is %s)", floor %||%
                                     sprintf("a window needs %d rows", need),
                                   format(width))
                         else if (need > width) "('min_obs' exceeds 'width')"
                         else "(start of the data)"),
           unweighted = sprintf(na_reason_labels[["unweighted"]], need),
           missing = paste0(sprintf(na_reason_labels[["missing"]], need),
                            if (length(missing))
                              sprintf(", in column%s %s",
                                      if (length(missing) > 1) "s" else "",
                                      abbreviated(missing, n = 6))),
           sprintf(na_reason_labels[[r]], need))
  }, character(1))
  out <- sprintf("  %d NA: %s", counts, text)
  hints <- character()
  if ("short" %in% names(counts) && need > width && set_by_floor)
    hints <- c(hints, sprintf("a 'width' of at least %d computes these windows",
                              need))
  else if (any(c("short", "missing", "unweighted") %in% names(counts)) &&
           !set_by_floor)
    hints <- c(hints, "a smaller 'min_obs' computes windows from fewer rows")
  if ("missing" %in% names(counts) && pairwise_hint)
    hints <- c(hints, "'complete_obs = FALSE' lets each pair of columns use the rows where both are present")
  if (length(hints)) out <- c(out, paste0("  Hint: ", hints))
  out
}
