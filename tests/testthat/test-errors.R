# Argument checks and conversion errors, as R sees them: message, classes and
# the call that raised them.

call_quintarel <- function(x = matrix(rnorm(30), 10, 3), width = 5,
                           weights = rep(1, 5), center = TRUE, scale = FALSE,
                           order = FALSE, min_obs = 5, complete_obs = TRUE,
                           propagate_na = FALSE, online = TRUE,
                           n_comps = NULL) {
  .Call(quintarel:::`_quintarel_quintarel`, x, width, weights, center, scale,
        order, min_obs, complete_obs, propagate_na, online, NA_integer_,
        n_comps)
}

test_that("argument checks give their messages in argument order", {
  x10 <- matrix(rnorm(30), 10, 3)
  cases <- list(
    list(args = list(width = 0), arg = "width",
         msg = "value of 'width' must be greater than or equal to one"),
    list(args = list(width = -3L), arg = "width",
         msg = "value of 'width' must be greater than or equal to one"),
    list(args = list(width = NA_integer_), arg = "width",
         msg = "value of 'width' must be greater than or equal to one"),
    list(args = list(weights = rep(1, 4)), arg = "weights",
         msg = "length of 'weights' must be greater than or equal to the number of rows in 'x' or 'width'"),
    list(args = list(weights = c(1, 1, -1, 1, 1)), arg = "weights",
         msg = "'weights' must be finite and not negative"),
    list(args = list(min_obs = 0), arg = "min_obs",
         msg = "value of 'min_obs' must be greater than or equal to one"),
    # several wrong arguments: only the first is reported
    list(args = list(width = 0, weights = numeric(0), min_obs = 0), arg = "width",
         msg = "value of 'width' must be greater than or equal to one"),
    list(args = list(weights = 1, min_obs = 0), arg = "weights",
         msg = "length of 'weights' must be greater than or equal to the number of rows in 'x' or 'width'")
  )
  for (case in cases) {
    err <- tryCatch(do.call(call_quintarel, c(list(x = x10), case$args)),
                    error = identity)
    expect_identical(class(err), c("quintarel_argument_error", "quintarel_error",
                                   "error", "condition"))
    expect_identical(err$argument, case$arg)
    expect_identical(conditionMessage(err), case$msg)
  }
})

test_that("weights shorter than width are enough for fewer rows", {
  x3 <- matrix(rnorm(9), 3, 3)
  expect_silent(call_quintarel(x3, width = 5, weights = rep(1, 3), min_obs = 2))
  expect_error(call_quintarel(matrix(rnorm(30), 10, 3), width = 5, weights = rep(1, 3)),
               "length of 'weights'", fixed = TRUE)
})

test_that("arguments of the wrong kind are refused by name", {
  cases <- list(
    list(args = list(width = c(5, 6)), arg = "width",
         msg = "'width' must be a single number, not a vector of length 2"),
    list(args = list(width = NULL), arg = "width",
         msg = "'width' must be a single number, not NULL"),
    list(args = list(width = "5"), arg = "width",
         msg = "'width' must be a single number, not of type 'character'"),
    list(args = list(weights = c("a", "b")), arg = "weights",
         msg = "'weights' must be numeric, not of type 'character'"),
    list(args = list(x = list(1, 2)), arg = "x",
         msg = "'x' must be numeric, not of type 'list'"),
    list(args = list(x = matrix(letters[1:6], 3)), arg = "x",
         msg = "'x' must be numeric, not of type 'character'"),
    list(args = list(center = NA), arg = "center",
         msg = "'center' must be TRUE or FALSE"),
    list(args = list(order = c(TRUE, FALSE)), arg = "order",
         msg = "'order' must be TRUE or FALSE"),
    list(args = list(online = "yes"), arg = "online",
         msg = "'online' must be TRUE or FALSE")
  )
  for (case in cases) {
    err <- tryCatch(do.call(call_quintarel, case$args), error = identity)
    expect_s3_class(err, "quintarel_argument_error")
    expect_identical(err$argument, case$arg)
    expect_identical(conditionMessage(err), case$msg)
  }
})

test_that("scalars are coerced as R does", {
  x <- make_series(n = 15, p = 2, seed = 7)
  base <- call_quintarel(x, width = 7L, weights = rep(1, 7), min_obs = 7L)
  # 7.9 truncates to 7; 1 is TRUE; integer weights are doubles
  expect_identical(call_quintarel(x, width = 7.9, weights = rep(1L, 7), min_obs = 7,
                                  center = 1), base)
})

test_that("the scale of the weights does not matter", {
  x <- make_series(n = 40, p = 3, seed = 11)
  w <- 0.9^(9:0)
  base <- call_quintarel(x, width = 10, weights = w, min_obs = 10)
  for (s in c(1e-200, 3, 1e200)) for (online in c(TRUE, FALSE)) {
    got <- call_quintarel(x, width = 10, weights = w * s, min_obs = 10,
                          online = online)
    expect_equal(got$values, base$values, tolerance = 1e-12,
                 label = paste("scale", s, "online", online))
    want <- ref_quintarel(x, 10, w)$values
    expect_equal(unname(unclass(got$values)), want, tolerance = 1e-10)
  }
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

test_that("mistakes made through the R functions name the argument", {
  x <- make_series(n = 20, p = 3, seed = 3)
  cases <- list(
    list(call = quote(quintarel(x, width = NA)), arg = "width"),
    list(call = quote(quintarel(x, width = -5)), arg = "width"),
    list(call = quote(quintarel(matrix(letters[1:6], 3), width = 2)), arg = "x"),
    list(call = quote(roll_pcr(x[, 1:2], x[, 3], width = 5, n_comps = 0)),
         arg = "n_comps"),
    list(call = quote(roll_pcr(x[, 1:2], x[, 3], width = 5, n_comps = -1)),
         arg = "n_comps"),
    list(call = quote(quintarel(x, width = 5, weights = c(1, 2, -1, 1, 1))),
         arg = "weights")
  )
  for (case in cases) {
    err <- tryCatch(eval(case$call), error = identity)
    expect_s3_class(err, "quintarel_argument_error")
    expect_identical(err$argument, case$arg, label = deparse(case$call))
    expect_match(conditionMessage(err), paste0("'", case$arg, "'"), fixed = TRUE)
  }
})

test_that("an expanding window needs no weights as long as its width", {
  x <- make_series(n = 40, p = 2, seed = 4)
  got <- quintarel(x, width = 1e9, min_obs = 2)
  want <- quintarel(x, width = 40, min_obs = 2)
  expect_identical(got$values, want$values)
})
