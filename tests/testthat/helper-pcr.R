# References for the rolling principal-component regression, computed window
# by window in plain R from the definitions.

# The rows of a window that enter a fit (complete in x and y) with their
# weights, or NULL when the window has fewer than max(min_obs, needed) of
# them (needed: the parameters of the fit).
ref_pcr_window <- function(x, y, i, width, weights, min_obs, needed) {
  win <- ref_window(i, width, weights)
  xw <- x[win$rows, , drop = FALSE]
  yw <- y[win$rows]
  keep <- stats::complete.cases(xw, yw)
  if (sum(keep) < max(min_obs, needed)) return(NULL)
  list(x = xw[keep, , drop = FALSE], y = yw[keep], w = win$w[keep])
}

# Weighted coefficient of determination: about the weighted mean with an
# intercept, about zero without; NA when the response does not vary, that is
# when its sum of squares is at most 2^-52 of its uncentred one.
ref_weighted_rsq <- function(y, resid, w, intercept = TRUE) {
  level <- sum(w * y^2)
  tss <- if (intercept) sum(w * (y - sum(w * y) / sum(w))^2) else level
  if (tss <= 2^-52 * level) NA_real_ else 1 - sum(w * resid^2) / tss
}

# Applies fit(win) to every window with enough complete rows; fit returns
# list(coefficients = (intercept and) slopes, residuals), or NULL for a
# window the reference itself cannot fit.
ref_rolling_fit <- function(x, y, width, weights, min_obs, needed, intercept,
                            fit) {
  x <- as.matrix(x)
  coef <- matrix(NA_real_, nrow(x), ncol(x) + intercept)
  rsq <- matrix(NA_real_, nrow(x), 1)
  for (i in seq_len(nrow(x))) {
    win <- ref_pcr_window(x, y, i, width, weights, min_obs, needed)
    if (is.null(win)) next
    f <- fit(win)
    if (is.null(f)) next
    coef[i, ] <- f$coefficients
    rsq[i, 1] <- ref_weighted_rsq(win$y, f$residuals, win$w, intercept)
  }
  list(coefficients = coef, r.squared = rsq)
}

# Rolling weighted least squares, with an intercept or through the origin,
# by lm.wfit() (a QR decomposition of the window's rows).
ref_roll_wls <- function(x, y, width, weights = rep(1, width),
                         min_obs = width, intercept = TRUE) {
  x <- as.matrix(x)
  ref_rolling_fit(x, y, width, weights, min_obs, ncol(x) + intercept,
                  intercept, function(win) {
    design <- if (intercept) cbind(1, win$x) else win$x
    fit <- stats::lm.wfit(design, win$y, win$w)
    list(coefficients = fit$coefficients, residuals = fit$residuals)
  })
}

# Rolling principal-component regression from cov.wt() and eigen(): the
# components of the window's weighted covariance (or, with scale, its
# correlation) matrix, uncentred without an intercept; the response
# regressed on the scores of the leading n_comps by lm.wfit(), and the
# coefficients mapped back to the columns of x. Windows whose selected
# eigenvalues are at most ratio_tol of the largest are NA.
ref_roll_pcr <- function(x, y, width, n_comps, weights = rep(1, width),
                         min_obs = width, intercept = TRUE, scale = FALSE,
                         ratio_tol = 5e-8) {
  x <- as.matrix(x)
  ref_rolling_fit(x, y, width, weights, min_obs, n_comps + intercept,
                  intercept, function(win) {
    w <- win$w
    cw <- stats::cov.wt(win$x, wt = w / sum(w), cor = scale,
                        center = intercept, method = "ML")
    e <- eigen(if (scale) cw$cor else cw$cov, symmetric = TRUE)
    k <- seq_len(n_comps)
    if (any(e$values[k] <= ratio_tol * e$values[1])) return(NULL)
    sd <- if (scale) sqrt(diag(cw$cov)) else rep(1, ncol(win$x))
    v <- e$vectors[, k, drop = FALSE] / sd
    mx <- if (intercept) cw$center else rep(0, ncol(win$x))
    my <- if (intercept) sum(w * win$y) / sum(w) else 0
    xc <- sweep(win$x, 2, mx)
    yc <- win$y - my
    g <- stats::lm.wfit(xc %*% v, yc, w)$coefficients
    beta <- drop(v %*% g)
    list(coefficients = c(if (intercept) my - sum(mx * beta), beta),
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
