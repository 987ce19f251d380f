# References and fixtures for the tests of the result methods and of the
# inputs the wrappers accept.

# Rolling weighted least squares with intercept by lm.wfit(), window by
# window over complete rows: what roll_pcr() gives with all components.
# NA where the window has fewer than `min_obs` complete rows.
ref_roll_wls <- function(x, y, width, weights = rep(1, width),
                         min_obs = width) {
  x <- as.matrix(x)
  n <- nrow(x); p <- ncol(x)
  coef <- matrix(NA_real_, n, p + 1)
  rsq <- rep(NA_real_, n)
  for (i in seq_len(n)) {
    win <- ref_window(i, width, weights)
    keep <- stats::complete.cases(x[win$rows, , drop = FALSE], y[win$rows])
    if (sum(keep) < max(min_obs, p + 1)) next
    xw <- x[win$rows, , drop = FALSE][keep, , drop = FALSE]
    yw <- y[win$rows][keep]
    w <- win$w[keep]
    fit <- stats::lm.wfit(cbind(1, xw), yw, w)
    coef[i, ] <- fit$coefficients
    ybar <- sum(w * yw) / sum(w)
    rsq[i] <- 1 - sum(w * fit$residuals^2) / sum(w * (yw - ybar)^2)
  }
  list(coefficients = coef, r.squared = rsq)
}

# min, median, mean, max and last value of each column over the rows that
# are complete in `m`: the statistics the summaries report.
ref_stats <- function(m, rows = which(stats::complete.cases(m))) {
  m <- as.matrix(m)
  t(vapply(seq_len(ncol(m)), function(k) {
    v <- m[rows, k]
    v <- v[!is.na(v)]
    if (!length(v)) return(rep(NA_real_, 5))
    c(min(v), stats::median(v), mean(v), max(v), v[length(v)])
  }, numeric(5)))
}

# Runs a plotting expression on a PNG device in a temporary file; returns
# the expression's value and the size of the file written.
with_png <- function(expr) {
  file <- tempfile(fileext = ".png")
  grDevices::png(file, width = 600, height = 400)
  dev <- grDevices::dev.cur()
  on.exit({
    if (dev %in% grDevices::dev.list()) grDevices::dev.off(dev)
    unlink(file)
  })
  value <- expr
  grDevices::dev.off(dev)
  list(value = value, size = file.size(file))
}
