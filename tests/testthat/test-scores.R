# scores() of a rolling eigen analysis against cov.wt() + eigen() window by
# window.

scores_fixture <- function(scale = FALSE, na_row = NA) {
  x <- make_series(n = 36, p = 3, seed = 21)
  colnames(x) <- c("a", "b", "c")
  if (!is.na(na_row)) x[na_row, 2] <- NA
  w <- 0.9^(9:0)
  list(x = x, w = w, fit = quintarel(x, 10, w, scale = scale))
}

test_that("scores() are each window's newest row in its own components", {
  cases <- list(
    list(name = "covariance", scale = FALSE, na_row = NA),
    list(name = "correlation", scale = TRUE, na_row = NA),
    # A missing value makes its own row's scores NA and its windows NA.
    list(name = "missing value", scale = FALSE, na_row = 20)
  )
  for (case in cases) {
    f <- scores_fixture(case$scale, case$na_row)
    got <- scores(f$fit)
    ref <- ref_scores(f$x, f$fit, 10, f$w, scale = case$scale)
    expect_identical(dim(got), c(36L, 3L))
    expect_identical(colnames(got), c("pc1", "pc2", "pc3"))
    expect_equal(unname(got), ref, tolerance = 1e-6, label = case$name)
    expect_identical(is.na(got[, 1]), is.na(ref[, 1]), label = case$name)
    # lag = 1: row i in the components of window i - 1
    lagged <- scores(f$fit, lag = 1)
    expect_equal(unname(lagged),
                 ref_scores(f$x, f$fit, 10, f$w, scale = case$scale, lag = 1),
                 tolerance = 1e-6, label = case$name)
  }
})

test_that("scores() take chosen components, new data, and keep the time index", {
  f <- scores_fixture()
  all <- scores(f$fit)
  expect_identical(scores(f$fit, comps = c(3, 1)), all[, c(3, 1)])

  set.seed(4)
  new <- f$x + matrix(stats::rnorm(length(f$x), sd = 0.1), nrow(f$x))
  expect_equal(unname(scores(f$fit, newdata = new)),
               ref_scores(f$x, f$fit, 10, f$w, newdata = new),
               tolerance = 1e-6)

  days <- as.Date("2021-01-04") + 0:35
  fx <- quintarel(xts::xts(f$x, days), 10, f$w)
  s <- scores(fx)
  expect_s3_class(s, "xts")
  expect_identical(zoo::index(s), zoo::index(fx$values))
  expect_identical(as.numeric(zoo::index(s)), as.numeric(days))
  expect_equal(unname(as.matrix(s)), unname(all), tolerance = 1e-12)

  ft <- quintarel(stats::ts(f$x, start = c(2000, 1), frequency = 12), 10, f$w)
  expect_identical(stats::tsp(scores(ft)), stats::tsp(ft$values))
})

test_that("scores() refuse what they cannot score", {
  f <- scores_fixture()
  expect_error(scores(f$fit, comps = 4),
               "'comps' must be component numbers from 1 to 3", fixed = TRUE)
  expect_error(scores(f$fit, lag = -1),
               "'lag' must be a whole number of at least 0", fixed = TRUE)
  expect_error(scores(f$fit, newdata = f$x[1:5, ]),
               "'newdata' must have 36 rows (one per window) and 3 columns",
               fixed = TRUE)
  # A result stripped of its means cannot be centred.
  bare <- f$fit
  bare$center <- NULL
  expect_error(scores(bare), "the result has no 'center' element",
               fixed = TRUE)
  # Without centring the rows are scored as they are.
  raw <- quintarel(f$x, 10, f$w, center = FALSE)
  expect_equal(unname(scores(raw)[36, ]), drop(f$x[36, ] %*% raw$vectors[, , 36]),
               tolerance = 1e-12)
})
