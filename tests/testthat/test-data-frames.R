# as.data.frame() of both results (long format) and the ggplot2 methods
# drawn from it.

test_that("as.data.frame() of an eigen analysis has one row per window and component", {
  x <- make_series(n = 25, p = 3, seed = 3)
  colnames(x) <- c("a", "b", "c")
  days <- as.Date("2020-06-01") + 0:24
  fit <- quintarel(xts::xts(x, days), 6)
  ref <- ref_quintarel(x, 6)
  d <- as.data.frame(fit)
  expect_identical(names(d), c("window", "time", "component", "value", "share"))
  expect_identical(nrow(d), 25L * 3L)
  expect_identical(levels(d$component), c("pc1", "pc2", "pc3"))
  expect_identical(d$window, rep(1:25, each = 3))
  expect_identical(as.numeric(d$time), as.numeric(rep(days, each = 3)))
  expect_s3_class(d$time, "Date")
  pick <- d$window == 17 & d$component == "pc2"
  expect_equal(d$value[pick], ref$values[17, 2], tolerance = 1e-8)
  expect_equal(d$share[pick], ref$values[17, 2] / sum(ref$values[17, ]),
               tolerance = 1e-8)
  expect_true(all(is.na(d$value[d$window <= 5])))

  v <- as.data.frame(fit, what = "vectors")
  expect_identical(names(v), c("window", "time", "component", "variable",
                               "loading"))
  expect_identical(nrow(v), 25L * 3L * 3L)
  expect_identical(levels(v$variable), c("a", "b", "c"))
  pick <- v$window == 17 & v$component == "pc1"
  expect_identical(as.character(v$variable[pick]), c("a", "b", "c"))
  expect_equal(abs(v$loading[pick]), abs(ref$vectors[, 1, 17]),
               tolerance = 1e-6)
  # Without a time index the time column is the row number.
  expect_identical(as.data.frame(quintarel(x, 6))$time, rep(1:25, each = 3))
})

test_that("as.data.frame() of a regression has one row per response, window and coefficient", {
  set.seed(2)
  x <- matrix(stats::rnorm(60), 30, 2, dimnames = list(NULL, c("p", "q")))
  y <- cbind(u = drop(x %*% c(1, 2)) + stats::rnorm(30),
             v = stats::rnorm(30))
  fit <- roll_pcr(x, y, 8)
  d <- as.data.frame(fit)
  expect_identical(names(d), c("response", "window", "time", "coefficient",
                               "estimate", "std.error", "t.value", "p.value"))
  expect_identical(nrow(d), 2L * 30L * 3L)
  expect_identical(levels(d$response), c("u", "v"))
  expect_identical(levels(d$coefficient), c("(Intercept)", "p", "q"))
  ref <- ref_roll_wls(x, y[, "v"], 8)
  pick <- d$response == "v" & d$window == 20
  expect_equal(d$estimate[pick], ref$coefficients[20, ], tolerance = 1e-6)

  r <- as.data.frame(fit, what = "r.squared")
  expect_identical(names(r), c("response", "window", "time", "r.squared"))
  expect_identical(nrow(r), 60L)
  expect_equal(r$r.squared[r$response == "v"], as.vector(ref$r.squared),
               tolerance = 1e-6)
  expect_identical(nrow(as.data.frame(roll_pcr(x, y[, "u"], 8))), 90L)
})

test_that("autoplot() methods are registered with ggplot2 and draw the long data", {
  skip_if_not_installed("ggplot2")
  x <- make_series(n = 30, p = 3, seed = 3)
  fit <- quintarel(x, 6)
  expect_false(is.null(utils::getS3method("autoplot", "quintarel",
                                          envir = asNamespace("ggplot2"),
                                          optional = TRUE)))
  cases <- list(
    list(what = "share", comps = NULL, rows = 25 * 3),
    list(what = "values", comps = 2:3, rows = 25 * 2),
    list(what = "vectors", comps = 1:2, rows = 25 * 2 * 3)
  )
  for (case in cases) {
    p <- ggplot2::autoplot(fit, what = case$what, comps = case$comps,
                           log = case$what == "values")
    expect_s3_class(p, "ggplot")
    built <- ggplot2::ggplot_build(p)
    # NA windows are left out of the lines.
    expect_identical(sum(!is.na(built$data[[1]]$y)), as.integer(case$rows),
                     label = case$what)
  }
  reg <- roll_pcr(x[, 1:2], x[, 3], 6)
  built <- ggplot2::ggplot_build(ggplot2::autoplot(reg))
  expect_identical(sum(!is.na(built$data[[1]]$y)), 25L * 2L)
  built <- ggplot2::ggplot_build(ggplot2::autoplot(reg, what = "r.squared"))
  expect_identical(sum(!is.na(built$data[[1]]$y)), 25L)
  expect_error(ggplot2::autoplot(fit, comps = 5),
               "'comps' must be component numbers from 1 to 3", fixed = TRUE)
})
