# Series with one disturbance for the online path's recovery: a row or a
# value far larger than the rest, or a level shift, followed by plain data.
# Each returns list(x, y, after): the first row whose window no longer holds
# the disturbance's rows, and a response y = x b + noise computed from x
# (so an outlier row of x is one of y too).

# Unit noise (or `sd`) with the disturbance at row `at`: "row" multiplies a
# whole row by `size`, "tick" puts `size` into one value of column 2,
# "shift" adds `size` to every row from `at` on.
disturbed_series <- function(kind, size, n, p, width, at = 100, sd = 1,
                             seed = 12) {
  set.seed(seed)
  x <- matrix(rnorm(n * p, sd = sd), n, p)
  switch(kind,
         row = x[at, ] <- size * rnorm(p),
         tick = x[at, 2] <- size,
         shift = x[at:n, ] <- x[at:n, ] + size)
  y <- drop(x %*% seq(0.5, 2, length.out = p)) + rnorm(n, sd = sd)
  list(x = x, y = y, after = at + width)
}

# Puts missing values into different columns around row `at`, so that the
# pairs have windows of different rows near the disturbance.
missing_around <- function(x, at) {
  x[at - 3, 1] <- NA
  x[at + 1, 2] <- NA
  x[at + 2, c(1, 3)] <- NA
  x[at + 30, 4] <- NA
  x
}

# Largest difference over `rows` between two coefficient matrices, relative
# to the largest magnitude of `want` in each column there.
coefficient_diff <- function(got, want, rows) {
  got <- unname(as.matrix(got))[rows, , drop = FALSE]
  want <- unname(as.matrix(want))[rows, , drop = FALSE]
  size <- apply(abs(want), 2, max)
  max(sweep(abs(got - want), 2, size, "/"))
}

# Rolling weighted least squares with an intercept by lm.wfit() on the
# window's columns less their weighted means: with columns far from zero
# (a level shift) QR of the raw design loses the digits the centring keeps.
ref_roll_wls_centred <- function(x, y, width, weights = rep(1, width),
                                 min_obs = width) {
  x <- as.matrix(x)
  ref_rolling_fit(x, y, width, weights, min_obs, ncol(x) + 1, TRUE,
                  function(win) {
    w <- win$w / sum(win$w)
    mx <- colSums(w * win$x)
    my <- sum(w * win$y)
    xc <- sweep(win$x, 2, mx)
    fit <- stats::lm.wfit(xc, win$y - my, w)
    beta <- fit$coefficients
    list(coefficients = c(my - sum(mx * beta), beta),
         residuals = fit$residuals)
  })
}
