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
               "'newdata' has 5 rows and 3 columns: it needs 36 rows (one per window) and 3 columns",
               fixed = TRUE)
  # A result stripped of its means cannot be centred.
  bare <- f$fit
  bare$center <- NULL
  expect_error(scores(bare), "the result has no 'center' element",
               fixed = TRUE)
  # Without centring the rows are scored as they are.
  raw <- quintarel(f$x, 10, f$w, center = FALSE)
  expect_equal(unname(scores(raw)[36, ]),
               unname(drop(f$x[36, ] %*% raw$vectors[, , 36])),
               tolerance = 1e-12)
})

test_that("'at' picks a window by position or time, and bad picks are classed errors naming the argument", {
  f <- scores_fixture()
  days <- as.Date("2021-01-04") + 0:35
  fx <- quintarel(xts::xts(f$x, days), 10, f$w)
  ft <- quintarel(stats::ts(f$x, start = c(2000, 1), frequency = 12), 10, f$w)
  new <- f$x[1:4, ]
  # Position 20 is the window of 2021-01-23, of time 2001 + 7/12 in the ts
  # result, and the last window on or before a time between two windows.
  want <- scores(fx, newdata = new, at = 20)
  for (same in list(scores(fx, newdata = new, at = days[20]),
                    scores(fx, newdata = new, at = "2021-01-23"),
                    scores(fx, newdata = new, at = days[20] + 0.5),
                    scores(ft, newdata = new, at = c(2001, 8))))
    expect_identical(unname(same), unname(want))
  expect_identical(rownames(scores(f$fit, newdata = new, at = 20)),
                   rownames(new))
  # Without newdata, the window's own rows, named by their dates.
  own <- scores(fx, at = 20)
  expect_identical(as.numeric(zoo::index(own)), as.numeric(days[11:20]))

  cases <- list(
    list(quote(scores(fx, newdata = new, at = 37)), "at"),
    list(quote(scores(fx, newdata = new, at = 2.5)), "at"),
    list(quote(scores(fx, newdata = new, at = "2020-12-31")), "at"),
    list(quote(scores(f$fit, newdata = new, at = as.Date("2021-01-05"))), "at"),
    list(quote(scores(fx, newdata = new[, 1:2], at = 20)), "newdata"),
    list(quote(scores(fx, newdata = new)), "newdata"),
    list(quote(scores(fx, comps = 0)), "comps"),
    list(quote(predict(roll_pcr(f$x[, 1:2], f$x[, 3], 10), at = 20)), "newdata"),
    list(quote(fx[c(5, 3), ]), "i"),
    list(quote(ft[c(12, 14), ]), "i"),
    list(quote(coef(roll_pcr(f$x[, 1:2], f$x[, 3], 10), lag = -1)), "lag")
  )
  for (case in cases) {
    e <- tryCatch(eval(case[[1]]), error = identity)
    expect_s3_class(e, "quintarel_argument_error")
    expect_identical(e$argument, case[[2]], label = deparse(case[[1]]))
  }
  expect_error(scores(fx, newdata = new), "'newdata' has 4 rows and 3 columns",
               fixed = TRUE)
})

test_that("scores() and predict() refuse rows they cannot use, naming 'newdata' and the method", {
  f <- scores_fixture()
  g <- roll_pcr(f$x[, 1:2], f$x[, 3], 10, weights = f$w)
  no_data <- function(object) {
    attr(object, "data") <- NULL
    object
  }
  cases <- list(
    list(run = function() scores(no_data(f$fit)), call = "scores",
         message = "the result does not hold its data: give 'newdata'"),
    list(run = function() scores(no_data(f$fit), at = 20), call = "scores",
         message = "the result does not hold its data: give 'newdata'"),
    list(run = function() fitted(no_data(g)), call = "fitted",
         message = "the result does not hold its data: give 'newdata'"),
    list(run = function() predict(g, newdata = f$x[, 1]), call = "predict",
         message = "'newdata' has 36 rows and 1 columns: it needs 36 rows (one per window) and 2 columns; predict(at =) takes any number of rows"),
    list(run = function() scores(f$fit, newdata = f$x[1:4, 1:2], at = 20),
         call = "scores",
         message = "'newdata' has 2 columns, the data of the result 3"),
    list(run = function() predict(g, newdata = f$x[1:4, ], at = 20),
         call = "predict",
         message = "'newdata' has 3 columns, the data of the result 2"))
  for (case in cases) {
    err <- tryCatch(case$run(), error = identity)
    expect_s3_class(err, "quintarel_argument_error")
    expect_identical(err$argument, "newdata")
    expect_identical(conditionMessage(err), case$message)
    expect_match(deparse(conditionCall(err))[1], case$call, fixed = TRUE)
  }
})
