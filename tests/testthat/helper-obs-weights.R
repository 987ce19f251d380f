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

# Returns with a common factor and noise, p columns, and weights per row
# with zeros: single ones and a run that leaves windows short of min_obs.
obs_factor_fixture <- function(n = 140, p = 8, seed = 5) {
  set.seed(seed)
  f <- rnorm(n)
  x <- outer(f, seq(1, 2, length.out = p)) + matrix(rnorm(n * p), n, p)
  obs <- runif(n, 0.2, 3)
  obs[c(2, 33, 70:78, 101)] <- 0
  list(x = x, y = drop(x %*% seq(-1, 1, length.out = p)) + rnorm(n),
       obs = obs)
}

# eigen() values of each window's cov.wt() matrix (all of them), NA rows
# where the window has fewer than min_obs rows of positive weight.
ref_obs_values <- function(x, width, age, obs, min_obs) {
  t(vapply(ref_obs_cov(x, width, age, obs, min_obs), function(m)
    if (anyNA(m)) rep(NA_real_, ncol(x))
    else eigen(m, symmetric = TRUE, only.values = TRUE)$values,
    numeric(ncol(x))))
}

# summary.lm() inference of each window's fit (ref_window_inference) on its
# rows of positive weight, with product weights; NULL for NA windows.
ref_obs_inference <- function(x, y, width, age, obs, min_obs, n_comps) {
  lapply(seq_len(nrow(x)), function(i) {
    win <- obs_window(i, width, age, obs)
    if (length(win$rows) < max(min_obs, n_comps + 1)) return(NULL)
    ref_window_inference(list(x = x[win$rows, , drop = FALSE],
                              y = y[win$rows], w = win$w),
                         n_comps, intercept = TRUE, scale = FALSE)
  })
}
