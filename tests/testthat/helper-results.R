# References for the functions that work with results after the call:
# scores, fitted values and residuals, computed window by window from
# cov.wt(), eigen() and lm.wfit() rather than from the package's code.

# Weighted means, standard deviations and eigenvectors of the window ending
# at row i (complete rows), as cov.wt() gives them; NULL for a window with
# fewer than min_obs complete rows.
ref_window_moments <- function(x, i, width, weights, scale = FALSE,
                               min_obs = width) {
  win <- ref_window(i, width, weights)
  xw <- x[win$rows, , drop = FALSE]
  keep <- stats::complete.cases(xw)
  if (sum(keep) < max(min_obs, 2)) return(NULL)
  w <- win$w[keep]
  cw <- stats::cov.wt(xw[keep, , drop = FALSE], wt = w / sum(w))
  sd <- sqrt(diag(cw$cov))
  m <- if (scale) stats::cov2cor(cw$cov) else cw$cov
  list(center = cw$center, sd = sd,
       vectors = eigen(m, symmetric = TRUE)$vectors)
}

# Scores of row i with window i - lag, by definition, with the reference
# eigenvectors signed like the package's (eigenvectors are defined up to
# sign).
ref_scores <- function(x, fit, width, weights, scale = FALSE, lag = 0,
                       newdata = x) {
  x <- as.matrix(x)
  newdata <- as.matrix(newdata)
  out <- matrix(NA_real_, nrow(x), ncol(x))
  for (i in seq_len(nrow(x))) {
    if (i - lag < 1) next
    mo <- ref_window_moments(x, i - lag, width, weights, scale = scale)
    if (is.null(mo)) next
    v <- mo$vectors
    mine <- fit$vectors[, , i - lag]
    for (k in seq_len(ncol(v)))
      if (sum(v[, k] * mine[, k]) < 0) v[, k] <- -v[, k]
    z <- newdata[i, ] - mo$center
    if (scale) z <- z / mo$sd
    out[i, ] <- z %*% v
  }
  out
}

# In-sample fitted values and residuals from lm.wfit() on each window (the
# last row of the window is row i), and out-of-sample ones from window
# i - lag's lm.wfit() coefficients applied to row i.
ref_fitted <- function(x, y, width, weights, lag = 0) {
  x <- as.matrix(x)
  fitted <- rep(NA_real_, nrow(x))
  for (i in seq_len(nrow(x))) {
    if (i - lag < 1) next
    win <- ref_pcr_window(x, y, i - lag, width, weights, width, ncol(x) + 1)
    if (is.null(win)) next
    f <- stats::lm.wfit(cbind(1, win$x), win$y, win$w)
    fitted[i] <- if (lag == 0) f$fitted.values[length(f$fitted.values)]
                 else sum(c(1, x[i, ]) * f$coefficients)
  }
  list(fitted = fitted, residuals = y - fitted)
}

# Runs a plotting expression on a null PDF device and returns its value.
with_pdf <- function(expr, width = 7, height = 5) {
  grDevices::pdf(NULL, width = width, height = height)
  dev <- grDevices::dev.cur()
  on.exit(if (dev %in% grDevices::dev.list()) grDevices::dev.off(dev))
  expr
}

# The numbers of a result matrix without its time class.
plain <- function(m) {
  out <- matrix(as.numeric(m), NROW(m), NCOL(m))
  colnames(out) <- colnames(m)
  out
}
