# fitted(), residuals(), predict() and coef() of a rolling regression, in
# sample and out of sample, against lm.wfit() window by window.

fitted_fixture <- function() {
  set.seed(31)
  x <- matrix(stats::rnorm(120), 40, 3, dimnames = list(NULL, c("p", "q", "r")))
  y <- cbind(0.5 + x %*% c(1, -0.5, 0.2) + stats::rnorm(40, sd = 0.3),
             -1 + x %*% c(0.1, 0.9, 0) + stats::rnorm(40, sd = 0.2))
  colnames(y) <- c("u", "v")
  x[25, 2] <- NA   # its windows are NA; its own row has no fitted value
  list(x = x, y = y, w = 0.93^(11:0))
}

test_that("fitted() and residuals() in sample are lm.wfit()'s for each window's newest row", {
  f <- fitted_fixture()
  for (k in 1:2) {
    y <- if (k == 1) f$y[, "u"] else f$y
    fit <- roll_pcr(f$x, y, 12, weights = f$w)
    got_fit <- fitted(fit)
    got_res <- residuals(fit)
    names <- if (k == 1) "y" else c("u", "v")
    expect_identical(dimnames(got_fit), list(NULL, names))
    expect_identical(dim(got_res), c(40L, length(names)))
    for (j in seq_along(names)) {
      ref <- ref_fitted(f$x, as.matrix(y)[, j], 12, f$w)
      expect_equal(got_fit[, j], ref$fitted, tolerance = 1e-6,
                   label = names[j])
      expect_equal(got_res[, j], ref$residuals, tolerance = 1e-6,
                   label = names[j])
    }
  }
})

test_that("lagged predictions use the coefficients of the window before", {
  f <- fitted_fixture()
  fit <- roll_pcr(f$x, f$y, 12, weights = f$w)
  for (lag in 1:2) {
    for (name in c("u", "v")) {
      ref <- ref_fitted(f$x, f$y[, name], 12, f$w, lag = lag)
      expect_equal(fitted(fit, lag = lag)[, name], ref$fitted,
                   tolerance = 1e-6)
      expect_equal(residuals(fit, lag = lag)[, name], ref$residuals,
                   tolerance = 1e-6)
    }
  }
  # predict() is out of sample by default
  expect_identical(predict(fit), fitted(fit, lag = 1))
  expect_identical(predict(fit, lag = 0), fitted(fit))
  expect_true(all(is.na(fitted(fit, lag = 1)[1:12, ])))
})

test_that("predictions of new data and principal-component fits", {
  f <- fitted_fixture()
  x <- f$x
  x[25, 2] <- 0.3
  fit <- roll_pcr(x, f$y[, "u"], 12, n_comps = 2, weights = f$w)
  ref <- ref_roll_pcr(x, f$y[, "u"], 12, 2, weights = f$w)
  set.seed(5)
  new <- x + stats::rnorm(length(x), sd = 0.5)
  want <- c(NA, rowSums(cbind(1, new[-1, ]) * ref$coefficients[-40, ]))
  expect_equal(predict(fit, newdata = new)[, 1], want, tolerance = 1e-6)
  expect_equal(fitted(fit)[, 1],
               rowSums(cbind(1, x) * ref$coefficients), tolerance = 1e-6)
  expect_error(predict(fit, newdata = new[, 1:2]),
               "'newdata' has 40 rows and 2 columns: it needs 40 rows (one per window) and 3 columns",
               fixed = TRUE)
})

test_that("fitted values keep the time index, and coef() returns the coefficients", {
  f <- fitted_fixture()
  days <- as.POSIXct("2022-03-01", tz = "UTC") + 86400 * 0:39
  fit <- roll_pcr(xts::xts(f$x, days), f$y, 12, weights = f$w)
  got <- residuals(fit, lag = 1)
  expect_s3_class(got, "xts")
  expect_identical(zoo::index(got), zoo::index(fit$coefficients$u))
  ts_fit <- roll_pcr(stats::ts(f$x, start = 1990, frequency = 4), f$y[, "u"],
                     12, weights = f$w)
  expect_identical(stats::tsp(fitted(ts_fit)), stats::tsp(ts_fit$coefficients))

  plain_fit <- roll_pcr(f$x, f$y, 12, weights = f$w)
  expect_identical(coef(plain_fit), plain_fit$coefficients)
  expect_identical(coef(plain_fit, response = "v"), plain_fit$coefficients$v)
  expect_identical(coef(plain_fit, response = 1), plain_fit$coefficients$u)
  expect_error(coef(plain_fit, response = "w"),
               "'response' must be one of 'u', 'v' or a number from 1 to 2",
               fixed = TRUE)
  expect_error(fitted(plain_fit, lag = 0.5),
               "'lag' must be a whole number of at least 0", fixed = TRUE)
})
