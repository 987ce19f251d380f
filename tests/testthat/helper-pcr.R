# References for the rolling principal-component regression, computed window
# by window in plain R from the definitions.

# The rows of a window that enter a fit (complete in x and y) with their
# weights, or NULL when the window has fewer than max(min_obs, ncol(x) + 1) of
# them.
ref_pcr_window <- function(x, y, i, width, weights, min_obs) {
  win <- ref_window(i, width, weights)
  xw <- x[win$rows, , drop = FALSE]
  yw <- y[win$rows]
  keep <- stats::complete.cases(xw, yw)
  if (sum(keep) < max(min_obs, ncol(x) + 1)) return(NULL)
  list(x = xw[keep, , drop = FALSE], y = yw[keep], w = win$w[keep])
}

# Weighted coefficient of determination about the weighted mean; NA when the
# response does not vary.
ref_weighted_rsq <- function(y, resid, w) {
  tss <- sum(w * (y - sum(w * y) / sum(w))^2)
  if (tss <= 2^-52) NA_real_ else 1 - sum(w * resid^2) / tss
}

# Applies fit(win) to every window with enough complete rows; fit returns
# list(coefficients = intercept and slopes, residuals).
ref_rolling_fit <- function(x, y, width, weights, min_obs, fit) {
  x <- as.matrix(x)
  coef <- matrix(NA_real_, nrow(x), ncol(x) + 1)
  rsq <- matrix(NA_real_, nrow(x), 1)
  for (i in seq_len(nrow(x))) {
    win <- ref_pcr_window(x, y, i, width, weights, min_obs)
    if (is.null(win)) next
    f <- fit(win)
    coef[i, ] <- f$coefficients
    rsq[i, 1] <- ref_weighted_rsq(win$y, f$residuals, win$w)
  }
  list(coefficients = coef, r.squared = rsq)
}

# Rolling weighted least squares with an intercept, by lm.wfit().
ref_roll_wls <- function(x, y, width, weights = rep(1, width),
                         min_obs = width) {
  ref_rolling_fit(x, y, width, weights, min_obs, function(win) {
    fit <- stats::lm.wfit(cbind(1, win$x), win$y, win$w)
    list(coefficients = fit$coefficients, residuals = fit$residuals)
  })
}

# Rolling principal-component regression on the leading n_comps components
# of the weighted, centred cross-product matrix of x, mapped back to the
# columns of x.
ref_roll_pcr <- function(x, y, width, n_comps, weights = rep(1, width),
                         min_obs = width) {
  ref_rolling_fit(x, y, width, weights, min_obs, function(win) {
    w <- win$w
    mx <- colSums(w * win$x) / sum(w)
    my <- sum(w * win$y) / sum(w)
    xc <- sweep(win$x, 2, mx)
    yc <- win$y - my
    v <- eigen(crossprod(xc, w * xc), symmetric = TRUE)$vectors
    v <- v[, seq_len(n_comps), drop = FALSE]
    g <- stats::lm.wfit(xc %*% v, yc, w)$coefficients
    beta <- drop(v %*% g)
    list(coefficients = c(my - sum(mx * beta), beta),
         residuals = yc - drop(xc %*% beta))
  })
}

# Every condition an expression signals, in order: "warning: <message>" for
# each warning (muffled) and "error: <message>" for the error that ends it.
conditions_of <- function(expr) {
  out <- character()
  tryCatch(
    withCallingHandlers(expr, warning = function(w) {
      out <<- c(out, paste("warning:", conditionMessage(w)))
      invokeRestart("muffleWarning")
    }),
    error = function(e) out <<- c(out, paste("error:", conditionMessage(e)))
  )
  out
}

# A response that depends on every column of x, with noise.
make_response <- function(x, seed = 2) {
  set.seed(seed)
  drop(x %*% seq(1, -1, length.out = ncol(x))) + stats::rnorm(nrow(x))
}
