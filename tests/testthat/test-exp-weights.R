# exp_weights(): exponential weights by half-life or decay, newest last.

test_that("exp_weights() gives 0.5^(age / half_life) and decay^age, newest last", {
  cases <- list(
    list(width = 10, half_life = 3),
    list(width = 1, half_life = 5),
    list(width = 250, half_life = 60),
    list(width = 7, half_life = Inf)
  )
  for (case in cases) {
    age <- (case$width - 1):0
    got <- exp_weights(case$width, half_life = case$half_life)
    expect_equal(got, 0.5^(age / case$half_life), tolerance = 1e-15)
    expect_identical(got[case$width], 1)
    expect_length(got, case$width)
  }
  expect_equal(exp_weights(250, decay = 0.99), 0.99^(249:0), tolerance = 1e-15)
  expect_identical(exp_weights(4, decay = 1), rep(1, 4))
  # A weight halves every half_life rows.
  w <- exp_weights(21, half_life = 10)
  expect_equal(w[c(1, 11)] / w[c(11, 21)], c(0.5, 0.5), tolerance = 1e-14)
})

test_that("exp_weights() errors name the argument", {
  cases <- list(
    list(args = list(0, half_life = 2), arg = "width", msg = "'width' must be a whole number of at least 1, not 0"),
    list(args = list(2.5, half_life = 2), arg = "width", msg = "'width' must be a whole number of at least 1, not 2.5"),
    list(args = list(NA, half_life = 2), arg = "width", msg = "'width' must be a whole number of at least 1, not NA"),
    list(args = list(5), arg = "half_life", msg = "give exactly one of 'half_life' and 'decay'"),
    list(args = list(5, half_life = 2, decay = 0.9), arg = "decay",
         msg = "give exactly one of 'half_life' and 'decay'"),
    # By position, 0.99 would be a half-life of 0.99 rows.
    list(args = list(250, 0.99), arg = "...", msg = "give 'half_life' or 'decay' by name"),
    list(args = list(5, half_life = 0), arg = "half_life", msg = "'half_life' must be a positive number, not 0"),
    list(args = list(5, half_life = -1), arg = "half_life", msg = "'half_life' must be a positive number"),
    list(args = list(5, half_life = "2"), arg = "half_life", msg = "'half_life' must be a positive number"),
    list(args = list(250, half_life = 0.99), arg = "half_life",
         msg = "'half_life' is in rows and must be at least 1, not 0.99"),
    list(args = list(5, decay = 0), arg = "decay", msg = "'decay' must be a number in (0, 1], not 0"),
    list(args = list(5, decay = 1.1), arg = "decay", msg = "'decay' must be a number in (0, 1]"),
    list(args = list(5, decay = c(0.5, 0.6)), arg = "decay", msg = "'decay' must be a number in (0, 1]")
  )
  for (case in cases) {
    err <- tryCatch(do.call(exp_weights, case$args), error = identity)
    expect_s3_class(err, "quintarel_argument_error")
    expect_identical(err$argument, case$arg)
    expect_match(conditionMessage(err), case$msg, fixed = TRUE)
  }
  # A half-life of exactly one row is the smallest accepted.
  expect_identical(exp_weights(3, half_life = 1), c(0.25, 0.5, 1))
})

test_that("exp_weights() drive quintarel() as the same weights written out", {
  x <- make_series(n = 50, p = 3, seed = 4)
  fit <- quintarel(x, 20, exp_weights(20, decay = 0.95))
  ref <- ref_quintarel(x, 20, 0.95^(19:0))
  expect_equal(unname(fit$values), ref$values, tolerance = 1e-8)
  w <- attr(fit, "settings")$weights
  expect_identical(w$kind, "exponential")
  expect_equal(w$decay, 0.95, tolerance = 1e-12)
  expect_equal(w$half_life, log(0.5) / log(0.95), tolerance = 1e-10)
})
