# References with a weight per row: each window's weights are its weights by
# age times its rows' own, and a row of weight zero is not in the window.

# The window of row i: its rows of positive weight and their product weights.
obs_window <- function(i, width, age, obs) {
  rows <- max(1, i - width + 1):i
  w <- utils::tail(age, length(rows)) * obs[rows]
  list(rows = rows[w > 0], w = w[w > 0])
}

# cov.wt() of each window (normalised product weights), NA where the window
# has fewer than min_obs rows of positive weight.
ref_obs_cov <- function(x, width, age, obs, min_obs = width) {
  lapply(seq_len(nrow(x)), function(i) {
    win <- obs_window(i, width, age, obs)
    if (length(win$rows) < max(2, min_obs))
      return(matrix(NA_real_, ncol(x), ncol(x)))
    stats::cov.wt(x[win$rows, , drop = FALSE], wt = win$w / sum(win$w))$cov
  })
}

# lm.wfit() of each window with an intercept: its coefficients and then its
# weighted residual sum of squares, NA where the window has fewer than
# min_obs rows of positive weight.
ref_obs_wls <- function(x, y, width, age, obs, min_obs = width) {
  t(vapply(seq_len(nrow(x)), function(i) {
    win <- obs_window(i, width, age, obs)
    if (length(win$rows) < min_obs) return(rep(NA_real_, ncol(x) + 2))
    f <- stats::lm.wfit(cbind(1, x[win$rows, , drop = FALSE]), y[win$rows],
                        win$w)
    c(f$coefficients, sum(win$w * f$residuals^2))
  }, numeric(ncol(x) + 2)))
}
