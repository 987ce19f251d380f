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

# A row block of outliers: rows at .. at + rows - 1 of unit noise multiplied
# by `size` (each value size times a standard normal).
outlier_block <- function(size, n, p, at = 100, rows = 1, seed = 21) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p)
  hit <- at:(at + rows - 1)
  x[hit, ] <- size * x[hit, ]
  list(x = x, y = drop(x %*% seq(0.5, 2, length.out = p)) + rnorm(n),
       last = max(hit))
}

# The worst errors of a rolling eigen result over the windows ending at
# `rows`, each window against cov.wt() and eigen() of its own rows: the
# eigenvalue error over the window's largest eigenvalue, and the residual
# ||C v - lambda v|| of each returned pair over ||C|| (the largest
# eigenvalue). `wrong` counts the windows whose result is NA although the
# reference is finite, or finite although the reference overflows double
# (a window holding values near 1e300).
window_errors <- function(fit, x, width, w, rows) {
  x <- as.matrix(x)
  p <- ncol(x)
  k <- ncol(fit$values)
  out <- c(values = 0, residuals = 0, wrong = 0)
  for (i in rows) {
    win <- (i - width + 1):i
    cw <- stats::cov.wt(x[win, , drop = FALSE], wt = w / sum(w))$cov
    got <- fit$values[i, ]
    if (!all(is.finite(cw))) {
      out["wrong"] <- out["wrong"] + any(is.finite(got))
      next
    }
    if (anyNA(got)) {
      out["wrong"] <- out["wrong"] + 1
      next
    }
    e <- eigen(cw, symmetric = TRUE)
    v <- matrix(fit$vectors[, seq_len(k), i], p, k)
    r <- cw %*% v - v %*% diag(got, k)
    out["values"] <- max(out["values"],
                         abs(got - e$values[seq_len(k)]) / e$values[1])
    out["residuals"] <- max(out["residuals"],
                            sqrt(colSums(r^2)) / e$values[1])
  }
  out
}
