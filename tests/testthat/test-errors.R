# Argument checks and conversion errors, as R sees them: message, classes and
# the call that raised them.

call_quintarel <- function(x = matrix(rnorm(30), 10, 3), width = 5,
                           weights = rep(1, 5), center = TRUE, scale = FALSE,
                           order = FALSE, min_obs = 5, complete_obs = TRUE,
                           propagate_na = FALSE, online = TRUE) {
  .Call(quintarel:::`_quintarel_quintarel`, x, width, weights, center, scale,
        order, min_obs, complete_obs, propagate_na, online)
}

test_that("argument checks give their messages in argument order", {
  x10 <- matrix(rnorm(30), 10, 3)
  cases <- list(
    list(args = list(width = 0), msg = "value of 'width' must be greater than or equal to one"),
    list(args = list(width = -3L), msg = "value of 'width' must be greater than or equal to one"),
    list(args = list(width = NA_integer_), msg = "value of 'width' must be greater than or equal to one"),
    list(args = list(weights = rep(1, 4)),
         msg = "length of 'weights' must be greater than or equal to the number of rows in 'x' or 'width'"),
    list(args = list(min_obs = 0), msg = "value of 'min_obs' must be greater than or equal to one"),
    # several wrong arguments: only the first is reported
    list(args = list(width = 0, weights = numeric(0), min_obs = 0),
         msg = "value of 'width' must be greater than or equal to one"),
    list(args = list(weights = 1, min_obs = 0),
         msg = "length of 'weights' must be greater than or equal to the number of rows in 'x' or 'width'")
  )
  for (case in cases) {
    err <- tryCatch(do.call(call_quintarel, c(list(x = x10), case$args)),
                    error = identity)
    expect_s3_class(err, "Rcpp::exception")
    expect_identical(class(err), c("Rcpp::exception", "C++Error", "error", "condition"))
    expect_identical(conditionMessage(err), case$msg)
  }
})

test_that("weights shorter than width are enough for fewer rows", {
  x3 <- matrix(rnorm(9), 3, 3)
  expect_silent(call_quintarel(x3, width = 5, weights = rep(1, 3), min_obs = 2))
  expect_error(call_quintarel(matrix(rnorm(30), 10, 3), width = 5, weights = rep(1, 3)),
               "length of 'weights'", fixed = TRUE)
})

test_that("conversion errors name the extent or the types", {
  cases <- list(
    list(args = list(width = c(5, 6)), msg = "Expecting a single value: [extent=2].",
         class = "Rcpp::not_compatible"),
    list(args = list(width = NULL), msg = "Expecting a single value: [extent=0].",
         class = "Rcpp::not_compatible"),
    list(args = list(width = "5"),
         msg = "Not compatible with requested type: [type=character; target=integer].",
         class = "Rcpp::not_compatible"),
    list(args = list(weights = c("a", "b")),
         msg = "Not compatible with requested type: [type=character; target=double].",
         class = "Rcpp::not_compatible"),
    list(args = list(x = list(1, 2)),
         msg = "Not compatible with requested type: [type=list; target=double].",
         class = "Rcpp::not_compatible")
  )
  for (case in cases) {
    err <- tryCatch(do.call(call_quintarel, case$args), error = identity)
    expect_identical(conditionMessage(err), case$msg)
    expect_identical(class(err)[1], case$class)
    expect_true(inherits(err, "error"))
  }
})

test_that("scalars are coerced as R does", {
  x <- make_series(n = 15, p = 2, seed = 7)
  base <- call_quintarel(x, width = 7L, weights = rep(1, 7), min_obs = 7L)
  # 7.9 truncates to 7; NA as a logical counts as TRUE; integer weights are doubles
  expect_identical(call_quintarel(x, width = 7.9, weights = rep(1L, 7), min_obs = 7,
                                  center = NA), base)
})

test_that("the error call is the R call and a call after a failure works", {
  err <- tryCatch(quintarel(matrix(1:6, 3), width = 0), error = identity)
  expect_identical(conditionMessage(err),
                   "value of 'width' must be greater than or equal to one")
  expect_true(is.call(conditionCall(err)))
  expect_identical(conditionCall(err)[[1]], as.name("quintarel"))
  x <- make_series(n = 20, p = 2, seed = 8)
  expect_equal(unname(unclass(quintarel(x, 5)$values)),
               ref_quintarel(x, 5)$values, tolerance = 1e-10)
})

test_that("the online-weights warning comes before a min_obs error", {
  x <- matrix(rnorm(30), 10, 3)
  expect_warning(
    expect_error(call_quintarel(x, weights = c(5, 4, 3, 2, 1), min_obs = 0),
                 "value of 'min_obs'"),
    "'online' is only supported for equal or exponential decay 'weights'",
    fixed = TRUE)
})
