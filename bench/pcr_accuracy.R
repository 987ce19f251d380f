# How many digits the regression's coefficients keep as the explanatory
# block nears singularity, against a QR fit (qr.coef) of the same window.
# Designs have a controlled condition number: the centred window is
# U diag(s) V' with singular values s from 1 down to 1 / cond_x, so its
# cross-product matrix has lambda_min / lambda_max = cond_x^-2. The response
# has a small residual, so that QR itself is accurate to about
# 2^-52 cond_x and the difference measures the package's error. Every
# window is the last (and only full) window of its series, computed with all
# components; windows the package leaves NA are counted.
#
# Run from the top of the checkout: Rscript bench/pcr_accuracy.R
source(file.path("bench", "common.R"))

width <- 120
p <- 6
seeds <- 1:25
log10_cond_x <- seq(1, 5, by = 0.25)

design <- function(cond_x, seed, level) {
  set.seed(seed)
  # Orthonormal columns orthogonal to the constant, so the centred window is
  # exactly U diag(s) V' up to rounding.
  z <- qr.Q(qr(cbind(1, matrix(rnorm(width * p), width, p))))[, -1]
  v <- qr.Q(qr(matrix(rnorm(p * p), p, p)))
  s <- 10^seq(0, -log10(cond_x), length.out = p)
  x <- z %*% (s * t(v)) + matrix(level * rnorm(p), width, p, byrow = TRUE)
  beta <- rnorm(p)
  y <- drop(x %*% beta) + 1e-6 * rnorm(width)
  list(x = x, y = y)
}

rows <- list()
for (lc in log10_cond_x) for (level in c(0, 10)) {
  errors <- numeric(0)
  n_na <- 0
  for (seed in seeds) {
    d <- design(10^lc, seed, level)
    for (online in c(TRUE, FALSE)) {
      got <- roll_pcr(d$x, d$y, width, online = online)$coefficients[width, ]
      want <- qr.coef(qr(cbind(1, d$x)), d$y)
      if (anyNA(got)) {
        n_na <- n_na + 1
        next
      }
      errors <- c(errors, sqrt(sum((got[-1] - want[-1])^2) / sum(want[-1]^2)))
    }
  }
  rows[[length(rows) + 1]] <- data.frame(
    "lambda_min/lambda_max" = 10^(-2 * lc), "column level" = level,
    windows = 2 * length(seeds), "NA" = n_na,
    "median rel err" = if (length(errors)) stats::median(errors) else NA,
    "max rel err" = if (length(errors)) max(errors) else NA,
    "max err / (2^-52 lambda_max / lambda_min)" =
      if (length(errors)) max(errors) / (2^-52 * 10^(2 * lc)) else NA,
    check.names = FALSE)
}
out <- do.call(rbind, rows)
out <- out[order(out[["column level"]], -out[["lambda_min/lambda_max"]]), ]
print(format(out, digits = 3), row.names = FALSE)
