# References for the rolling covariance matrices and for windows computed
# at a step: cov.wt() of each window's rows, and per-window calls of the
# package's own functions on the rows of one window.

# cov.wt() of every window of x (complete rows; pairwise-complete rows with
# complete_obs = FALSE, from the definition): an array of p x p x n, NA
# where the window (or, pairwise, the pair) has fewer than max(2, min_obs)
# usable rows; with the means and standard deviations of each window.
ref_roll_cov <- function(x, width, weights = rep(1, width), center = TRUE,
                         scale = FALSE, min_obs = width, complete_obs = TRUE,
                         rows = seq_len(nrow(x))) {
  x <- as.matrix(x)
  p <- ncol(x)
  m <- length(rows)
  out <- list(matrices = array(NA_real_, c(p, p, m)),
              center = matrix(NA_real_, m, p),
              scale = matrix(NA_real_, m, p))
  for (s in seq_len(m)) {
    win <- ref_window(rows[s], width, weights)
    xw <- x[win$rows, , drop = FALSE]
    if (!complete_obs) {
      out$matrices[, , s] <- ref_window_cov(xw, win$w, center, scale,
                                            complete_obs = FALSE,
                                            min_obs = min_obs)
      next
    }
    keep <- stats::complete.cases(xw)
    if (sum(keep) < max(2, min_obs)) next
    w <- win$w[keep]
    cw <- stats::cov.wt(xw[keep, , drop = FALSE], wt = w / sum(w),
                        cor = scale, center = center)
    out$matrices[, , s] <- if (scale) cw$cor else cw$cov
    if (center) out$center[s, ] <- cw$center
    out$scale[s, ] <- sqrt(diag(cw$cov))
  }
  out
}

# The last window of a call on the rows of window `i` alone: what a
# per-window loop of quintarel() or roll_pcr() gives for that window.
window_rows <- function(i, width) max(1, i - width + 1):i

# The first of two values that is not NULL.
`%||%` <- function(a, b) if (is.null(a)) b else a

# The components of order = TRUE across the windows of a result, by the
# rule of the help page: position k of a window takes the vector most
# similar to position k of the window before (one to one, the largest
# similarities first), signs following, with the chain starting again
# after an NA window.
ref_order <- function(values, vectors) {
  m <- nrow(values)
  for (i in seq_len(m)[-1]) {
    if (anyNA(values[i - 1, ]) || anyNA(values[i, ])) next
    s <- abs(crossprod(vectors[, , i - 1], vectors[, , i]))
    k <- ncol(s)
    match <- integer(k)
    for (step in seq_len(k)) {
      best <- which(s == max(s), arr.ind = TRUE)[1, ]
      match[best[1]] <- best[2]
      s[best[1], ] <- -1
      s[, best[2]] <- -1
    }
    values[i, ] <- values[i, match]
    v <- vectors[, match, i, drop = FALSE]
    for (j in seq_len(k))
      if (sum(v[, j, 1] * vectors[, j, i - 1]) < 0) v[, j, 1] <- -v[, j, 1]
    vectors[, , i] <- v
  }
  list(values = values, vectors = vectors)
}
