# print(), summary() and plot() of both result classes, and the list
# behaviour the classed results keep.

eigen_cases <- list(
  list(name = "covariance", width = 10, scale = FALSE, na_row = NA),
  list(name = "correlation", width = 15, scale = TRUE, na_row = NA),
  # A missing value leaves `width` windows short of min_obs = width.
  list(name = "missing row", width = 8, scale = FALSE, na_row = 20),
  list(name = "window longer than the data", width = 50, scale = FALSE,
       na_row = NA)
)

eigen_fixture <- function(case) {
  x <- make_series(n = 40, p = 3, seed = 7)
  colnames(x) <- c("a", "b", "c")
  if (!is.na(case$na_row)) x[case$na_row, 2] <- NA
  w <- 0.9^((case$width - 1):0)
  list(x = x, w = w,
       fit = quintarel(x, case$width, w, scale = case$scale),
       ref = ref_quintarel(x, case$width, w, scale = case$scale))
}

test_that("summary() of an eigen analysis reports the reference shares, counts and last window", {
  for (case in eigen_cases) {
    f <- eigen_fixture(case)
    s <- summary(f$fit)
    ok <- which(stats::complete.cases(f$ref$values))
    share <- f$ref$values / rowSums(f$ref$values)
    expect_s3_class(s, "summary.quintarel")
    expect_identical(c(s$n_rows, s$n_vars), c(40L, 3L), label = case$name)
    expect_identical(s$computed, length(ok), label = case$name)
    expect_identical(s$na, 40L - length(ok), label = case$name)
    expect_identical(s$variables, c("a", "b", "c"))
    expect_identical(dimnames(s$share),
                     list(c("pc1", "pc2", "pc3"),
                          c("min", "median", "mean", "max", "last")))
    expect_equal(unname(s$share), ref_stats(share, ok), tolerance = 1e-8,
                 label = case$name)
    if (length(ok) == 0) {
      expect_true(is.na(s$last))
      expect_null(s$values)
      expect_null(s$loadings)
      next
    }
    last <- max(ok)
    expect_identical(s$last, last, label = case$name)
    expect_identical(s$last_label, sprintf("row %d", last))
    expect_equal(unname(s$values), f$ref$values[last, ], tolerance = 1e-8)
    # Eigenvectors are defined up to sign.
    expect_equal(abs(unname(s$loadings)), abs(f$ref$vectors[, , last]),
                 tolerance = 1e-6, label = case$name)
    expect_identical(dimnames(s$loadings),
                     list(c("a", "b", "c"), c("pc1", "pc2", "pc3")))
  }
})

test_that("print() of an eigen analysis is short, states the counts and returns its argument", {
  for (case in eigen_cases) {
    f <- eigen_fixture(case)
    s <- summary(f$fit)
    out <- capture.output(res <- withVisible(print(f$fit)))
    expect_false(res$visible)
    expect_identical(res$value, f$fit)
    expect_match(out[1], "40 windows of 3 variables (a, b, c)", fixed = TRUE)
    expect_match(out[2], sprintf("Windows: %d computed, %d NA", s$computed,
                                 s$na), fixed = TRUE)
    if (s$computed > 0) {
      expect_match(out, sprintf("row %d", s$last), fixed = TRUE, all = FALSE)
      share <- f$ref$values[s$last, 1] / sum(f$ref$values[s$last, ])
      expect_match(out, sprintf("%.1f%%", 100 * share), fixed = TRUE,
                   all = FALSE)
    } else {
      expect_length(out, 2)
    }
    out_s <- capture.output(res_s <- withVisible(print(s)))
    expect_false(res_s$visible)
    expect_identical(any(grepl("Share of variance", out_s, fixed = TRUE)),
                     s$computed > 0, label = case$name)
  }
})

test_that("print() stays short for long series and many variables", {
  r <- diff(log(EuStockMarkets))
  out <- capture.output(print(quintarel(r, 250)))
  expect_lte(length(out), 8)
  expect_match(out[2], "Windows: 1610 computed, 249 NA", fixed = TRUE)
  # Time series keep their time: the last window is dated.
  expect_match(out[3], "row 1859, 1998.646", fixed = TRUE)

  wide <- make_series(n = 30, p = 12, seed = 2)
  colnames(wide) <- paste0("v", 1:12)
  out <- capture.output(print(quintarel(wide, 20)))
  expect_match(out, "... and 4 more components", fixed = TRUE, all = FALSE)
  expect_match(out[1], "(4 more)", fixed = TRUE)
  expect_lte(length(out), 8)
  expect_true(all(nchar(out) <= 120))
})

test_that("print() and summary() handle empty and one-column results", {
  empty <- quintarel(make_series(n = 3, p = 2)[0, , drop = FALSE], 5)
  out <- capture.output(print(empty))
  expect_match(out[2], "0 computed, 0 NA", fixed = TRUE)
  expect_identical(summary(empty)$computed, 0L)

  v <- make_series(n = 25, p = 1)[, 1]
  s <- summary(quintarel(v, 5))
  expect_identical(c(s$computed, s$na), c(21L, 4L))
  expect_equal(unname(s$share[1, ]), rep(1, 5))
  expect_identical(dimnames(s$loadings), list("x1", "pc1"))
  expect_output(print(quintarel(v, 5)), "Loadings of pc1: x1 +1.000",
                fixed = TRUE)
})

test_that("plot() of an eigen analysis draws the reference shares on the input's time axis", {
  x <- make_series(n = 40, p = 3, seed = 7)
  ref <- ref_quintarel(x, 10)
  share <- ref$values / rowSums(ref$values)
  inputs <- list(
    matrix = list(x = x, at = seq_len(40)),
    ts = list(x = stats::ts(x, start = c(2001, 1), frequency = 12),
              at = as.numeric(stats::time(stats::ts(x, start = c(2001, 1),
                                                    frequency = 12)))),
    xts = list(x = xts::xts(x, order.by = as.Date("2020-01-01") + 0:39),
               at = as.Date("2020-01-01") + 0:39),
    zoo = list(x = zoo::zoo(x, as.POSIXct("2020-01-01", tz = "UTC") +
                                 3600 * 0:39),
               at = as.POSIXct("2020-01-01", tz = "UTC") + 3600 * 0:39)
  )
  for (name in names(inputs)) {
    fit <- quintarel(inputs[[name]]$x, 10)
    drawn <- with_png(plot(fit))
    expect_gt(drawn$size, 0)
    # An xts index may carry its time class and zone as attributes.
    expect_identical(class(drawn$value$x), class(inputs[[name]]$at))
    expect_identical(as.numeric(drawn$value$x), as.numeric(inputs[[name]]$at),
                     label = name)
    expect_equal(unname(drawn$value$y), share, tolerance = 1e-8,
                 label = name)
    expect_identical(colnames(drawn$value$y), c("pc1", "pc2", "pc3"))
  }
})

test_that("plot() draws chosen components, cumulative shares, and refuses what it cannot draw", {
  x <- make_series(n = 40, p = 3, seed = 7)
  fit <- quintarel(x, 10)
  ref <- ref_quintarel(x, 10)
  share <- ref$values / rowSums(ref$values)

  two <- with_png(plot(fit, comps = c(3, 1), legend = "bottom"))$value
  expect_equal(unname(two$y), share[, c(3, 1)], tolerance = 1e-8)
  expect_identical(colnames(two$y), c("pc3", "pc1"))

  cum <- with_png(plot(fit, cumulative = TRUE, legend = NA))$value
  expect_equal(unname(cum$y), t(apply(share, 1, cumsum)), tolerance = 1e-8)
  expect_identical(colnames(cum$y), c("pc1", "pc1-pc2", "pc1-pc3"))
  expect_equal(cum$y[!is.na(cum$y[, 3]), 3], rep(1, 31), tolerance = 1e-12)

  for (bad in list(0, 4, 1.5, NA, "pc1"))
    expect_error(with_png(plot(fit, comps = bad)),
                 "'comps' must be component numbers from 1 to 3",
                 fixed = TRUE)
  expect_error(with_png(plot(quintarel(x, 50))),
               "every window is NA: nothing to plot", fixed = TRUE)
})

test_that("the legend goes where the lines are not", {
  at <- seq_len(30)
  cases <- list(
    list(y = cbind(rep(0.9, 30), rep(0.95, 30)), not = c("top", "topright", "topleft")),
    list(y = cbind(rep(0.05, 30), rep(0.1, 30)), not = c("bottom", "bottomright", "bottomleft")),
    # Lines rising from bottom left to top right leave the other diagonal.
    list(y = cbind(at / 30, at / 30), want = c("topleft", "bottomright"))
  )
  for (case in cases) {
    pos <- quintarel:::quiet_corner(at, case$y, ylim = c(0, 1))
    if (!is.null(case$not)) expect_false(pos %in% case$not)
    if (!is.null(case$want)) expect_true(pos %in% case$want)
  }
})

pcr_fixture <- function() {
  set.seed(11)
  x <- matrix(stats::rnorm(90), 45, 2, dimnames = list(NULL, c("p", "q")))
  y <- cbind(1 + x %*% c(0.5, -0.3) + stats::rnorm(45, sd = 0.5),
             -2 + x %*% c(0.1, 0.8) + stats::rnorm(45, sd = 0.2))
  colnames(y) <- c("a", "b")
  x[30, 1] <- NA   # leaves the windows that hold row 30 short
  list(x = x, y = y, w = 0.95^(11:0))
}

test_that("summary() of a regression reports the lm.wfit() reference for every response", {
  f <- pcr_fixture()
  for (k in 1:2) {
    y <- if (k == 1) f$y[, "a"] else f$y
    fit <- roll_pcr(f$x, y, 12, weights = f$w)
    s <- summary(fit)
    expect_s3_class(s, "summary.roll_pcr")
    expect_identical(c(s$n_rows, s$n_vars), c(45L, 2L))
    expect_identical(s$variables, c("p", "q"))
    expect_identical(names(s$responses), if (k == 1) "y" else c("a", "b"))
    for (name in names(s$responses)) {
      ref <- ref_roll_wls(f$x, if (k == 1) y else y[, name], 12, f$w)
      ok <- which(stats::complete.cases(ref$coefficients))
      r <- s$responses[[name]]
      expect_identical(c(r$computed, r$na), c(length(ok), 45L - length(ok)))
      expect_identical(r$last, max(ok))
      expect_identical(rownames(r$coefficients), c("(Intercept)", "p", "q"))
      expect_equal(unname(r$coefficients), ref_stats(ref$coefficients, ok),
                   tolerance = 1e-6, label = name)
      expect_equal(unname(r$r.squared), ref_stats(cbind(ref$r.squared), ok),
                   tolerance = 1e-6, label = name)
    }
  }
})

test_that("print() of a regression is short and shows the last window of each response", {
  f <- pcr_fixture()
  fit <- roll_pcr(f$x, f$y, 12, weights = f$w)
  ref <- ref_roll_wls(f$x, f$y[, "b"], 12, f$w)
  out <- capture.output(res <- withVisible(print(fit)))
  expect_false(res$visible)
  expect_identical(res$value, fit)
  expect_match(out[1], "45 windows, 2 explanatory variables (p, q), 2 responses (a, b)",
               fixed = TRUE)
  expect_length(out, 5)
  line_b <- out[grepl("^b ", out)]
  expect_length(line_b, 1)
  # Fields: name, computed, NA, "row", 45, three coefficients, R-squared.
  fields <- strsplit(trimws(line_b), " +")[[1]]
  computed <- sum(stats::complete.cases(ref$coefficients))
  expect_identical(fields[1:5], c("b", as.character(computed),
                                  as.character(45 - computed), "row", "45"))
  # The printed coefficients and R-squared are the reference's to 4 digits.
  expect_equal(as.numeric(fields[6:9]),
               c(ref$coefficients[45, ], ref$r.squared[45]),
               tolerance = 1e-3)
  expect_output(print(summary(fit)),
                sprintf("Response b: %d windows computed, %d NA", computed,
                        45 - computed), fixed = TRUE)
})

test_that("plot() of a regression draws the chosen response's paths and R-squared", {
  f <- pcr_fixture()
  fit <- roll_pcr(f$x, f$y, 12, weights = f$w)
  ref <- ref_roll_wls(f$x, f$y[, "b"], 12, f$w)
  for (response in list("b", 2)) {
    drawn <- with_png(plot(fit, response = response))
    expect_gt(drawn$size, 0)
    expect_identical(drawn$value$x, seq_len(45))
    expect_identical(colnames(drawn$value$coefficients), c("p", "q"))
    expect_equal(unname(drawn$value$coefficients), ref$coefficients[, 2:3],
                 tolerance = 1e-6)
    expect_equal(drawn$value$r.squared, as.vector(ref$r.squared), tolerance = 1e-6)
  }
  one <- with_png(plot(fit, which = "r.squared", coefs = c("(Intercept)", "q")))
  expect_equal(unname(one$value$coefficients),
               ref_roll_wls(f$x, f$y[, "a"], 12, f$w)$coefficients[, c(1, 3)],
               tolerance = 1e-6)
  # Plotting both panels leaves the caller's layout as it was.
  kept <- with_png({ plot(fit); graphics::par("mfrow") })
  expect_identical(kept$value, c(1L, 1L))

  single <- roll_pcr(stats::ts(f$x, start = 1990, frequency = 4),
                     f$y[, "a"], 12, weights = f$w)
  drawn <- with_png(plot(single))
  expect_equal(drawn$value$x, 1990 + (0:44) / 4)

  for (bad in list("c", 3, 0, c(1, 2)))
    expect_error(with_png(plot(fit, response = bad)),
                 "'response' must be one of 'a', 'b' or a number from 1 to 2",
                 fixed = TRUE)
  expect_error(with_png(plot(fit, coefs = "r")),
               "'coefs' must name or number columns of the coefficients ((Intercept), p, q)",
               fixed = TRUE)
  expect_error(with_png(plot(roll_pcr(f$x, f$y[, 1], 50))),
               "every window is NA: nothing to plot", fixed = TRUE)
})

test_that("classed results still behave as plain lists", {
  x <- make_series(n = 20, p = 2)
  fit <- quintarel(x, 5)
  plain <- unclass(fit)
  expect_identical(class(plain), "list")
  expect_identical(names(fit), c("values", "vectors", "center"))
  expect_identical(fit$values, plain$values)
  expect_identical(fit[["vectors"]], plain[["vectors"]])
  expect_identical(dim(fit$vectors), c(2L, 2L, 20L))
  expect_identical(fit["values"], list(values = plain$values))
  expect_identical(lapply(fit, dim), lapply(plain, dim))

  reg <- roll_pcr(x[, 1], cbind(u = x[, 2], v = -x[, 2]), 5)
  expect_s3_class(reg, "roll_pcr")
  expect_identical(names(reg$coefficients), c("u", "v"))
  expect_identical(dim(reg$r.squared$v), c(20L, 1L))
  expect_identical(reg[["coefficients"]][["u"]], unclass(reg)$coefficients$u)
})
