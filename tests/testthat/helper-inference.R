# References for the inference of the rolling regression: summary() of lm()
# on each window's rows (lm.wfit's QR fit, with summary.lm's standard
# errors), either on the columns of x (all components) or on the scores of
# the window's k leading components, whose covariance is mapped back to the
# columns of x through the components, T Cov(gamma) T'.

# The inference of one window's fit, or NULL when the window is NA.
ref_window_inference <- function(win, n_comps, intercept, scale) {
  x <- win$x
  y <- win$y
  w <- win$w
  p <- ncol(x)
  if (n_comps == p) {
    map <- diag(p)
  } else {
    cw <- stats::cov.wt(x, wt = w / sum(w), cor = scale, center = intercept,
                        method = "ML")
    e <- eigen(if (scale) cw$cor else cw$cov, symmetric = TRUE)
    sd <- if (scale) sqrt(diag(cw$cov)) else rep(1, p)
    map <- e$vectors[, seq_len(n_comps), drop = FALSE] / sd
  }
  z <- x %*% map
  fit <- if (intercept) stats::lm(y ~ z, weights = w)
         else stats::lm(y ~ z - 1, weights = w)
  s <- summary(fit)
  t_map <- if (intercept) rbind(c(1, rep(0, n_comps)),
                                cbind(0, map)) else map
  cov_beta <- t_map %*% stats::vcov(fit) %*% t(t_map)
  beta <- drop(t_map %*% stats::coef(fit))
  se <- sqrt(diag(cov_beta))
  df <- fit$df.residual
  list(coefficients = beta, std.error = se, t.value = beta / se,
       p.value = 2 * stats::pt(-abs(beta / se), df),
       vcov = cov_beta, sigma = s$sigma,
       rss = sum(w * stats::residuals(fit)^2), nobs = sum(w > 0),
       n_eff = sum(w)^2 / sum(w^2), df.residual = df,
       adj.r.squared = s$adj.r.squared,
       fstatistic = unname(s$fstatistic[1]),
       f.p.value = stats::pf(s$fstatistic[1], s$fstatistic[2],
                             s$fstatistic[3], lower.tail = FALSE))
}

# The inference of every window of one response, as matrices of one row per
# window (NA rows for NA windows), in the layout of roll_pcr()'s elements.
ref_roll_inference <- function(x, y, width, n_comps = ncol(x),
                               weights = rep(1, width), min_obs = width,
                               intercept = TRUE, scale = FALSE) {
  x <- as.matrix(x)
  n <- nrow(x)
  n_coef <- ncol(x) + intercept
  per_coef <- c("coefficients", "std.error", "t.value", "p.value")
  per_window <- c("sigma", "rss", "nobs", "n_eff", "df.residual",
                  "adj.r.squared", "fstatistic", "f.p.value")
  out <- c(lapply(stats::setNames(per_coef, per_coef),
                  function(.) matrix(NA_real_, n, n_coef)),
           lapply(stats::setNames(per_window, per_window),
                  function(.) rep(NA_real_, n)))
  for (i in seq_len(n)) {
    win <- ref_pcr_window(x, y, i, width, weights, min_obs,
                          n_comps + intercept)
    if (is.null(win)) next
    r <- ref_window_inference(win, n_comps, intercept, scale)
    for (name in per_coef) out[[name]][i, ] <- r[[name]]
    for (name in per_window) out[[name]][i] <- r[[name]]
  }
  out
}

# The inference of one response of a roll_pcr() result in the same layout,
# p values from its t values and F statistics.
pcr_inference <- function(fit, response = 1) {
  one <- quintarel:::pcr_fits(fit)[[response]]
  plain <- function(m) unname(quintarel:::plain_matrix(m))
  vec <- function(m) as.vector(plain(m))
  k <- quintarel:::pcr_comps(fit)
  list(coefficients = plain(one$coefficients),
       std.error = plain(one$std.error), t.value = plain(one$t.value),
       p.value = unname(quintarel:::t_p_values(one$t.value,
                                               one$df.residual)),
       sigma = vec(one$sigma), rss = vec(one$rss), nobs = vec(one$nobs),
       n_eff = vec(one$n_eff), df.residual = vec(one$df.residual),
       adj.r.squared = vec(one$adj.r.squared),
       fstatistic = vec(one$fstatistic),
       f.p.value = quintarel:::f_p_values(one, k))
}

`%||%` <- function(a, b) if (is.null(a)) b else a
