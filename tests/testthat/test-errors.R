# Argument checks and conversion errors, as R sees them: message, classes and
# the call that raised them.

call_quintarel <- function(x = matrix(rnorm(30), 10, 3), width = 5,
                           weights = rep(1, 5), center = TRUE, scale = FALSE,
                           order = FALSE, min_obs = 5, complete_obs = TRUE,
                           propagate_na = FALSE, online = TRUE,
                           n_comps = NULL) {
  .Call(quintarel:::C_roll_eigen, routine_settings(
    "eigen", x = x, width = width, weights = weights, center = center,
    scale = scale, order = order, min_obs = min_obs,
    complete_obs = complete_obs, propagate_na = propagate_na,
    online = online, n_comps = n_comps))
}

test_that("argument checks give their messages in argument order", {
  x10 <- matrix(rnorm(30), 10, 3)
  cases <- list(
    list(args = list(width = 0), arg = "width",
         msg = "value of 'width' must be greater than or equal to one"),
    list(args = list(width = -3L), arg = "width",
         msg = "value of 'width' must be greater than or equal to one"),
    list(args = list(width = NA_integer_), arg = "width",
         msg = "'width' must be a whole number, not NA"),
    list(args = list(weights = rep(1, 4)), arg = "weights",
         msg = "length of 'weights' must be greater than or equal to the number of rows in 'x' or 'width': 'weights' has 4 elements, the longest window has 5 rows"),
    list(args = list(weights = c(1, 1, -1, 1, 1)), arg = "weights",
         msg = "'weights' must be finite and not negative"),
    list(args = list(min_obs = 0), arg = "min_obs",
         msg = "value of 'min_obs' must be greater than or equal to one"),
    # several wrong arguments: only the first is reported
    list(args = list(width = 0, weights = numeric(0), min_obs = 0), arg = "width",
         msg = "value of 'width' must be greater than or equal to one"),
    list(args = list(weights = 1, min_obs = 0), arg = "weights",
         msg = "length of 'weights' must be greater than or equal to the number of rows in 'x' or 'width': 'weights' has 1 element, the longest window has 5 rows")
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
  # a whole double is a count; 1 is TRUE; integer weights are doubles
  expect_identical(call_quintarel(x, width = 7, weights = rep(1L, 7), min_obs = 7,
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

test_that("errors and warnings of the caller's own argument expressions name the user's call", {
  x <- make_series(n = 20, p = 2, seed = 8)
  y <- x[, 1] + x[, 2]
  calls <- list(
    list(quote(quintarel(x)), "argument \"width\" is missing, with no default"),
    list(quote(roll_pcr(x, y)), "argument \"width\" is missing, with no default"),
    list(quote(quintarel(x, 5, weights = no_such_weights)),
         "object 'no_such_weights' not found"),
    list(quote(roll_pcr(x, y, 5, n_comps = no_such_count)),
         "object 'no_such_count' not found"),
    list(quote(roll_pcr(x, y, 5, online = stop("not now"))), "not now"))
  for (case in calls) {
    err <- tryCatch(eval(case[[1]]), error = identity)
    expect_identical(conditionMessage(err), case[[2]], label = deparse(case[[1]]))
    expect_identical(conditionCall(err), case[[1]], label = deparse(case[[1]]))
  }
  # R's coercion of an argument warns for the user's call too, before the
  # check that refuses the value.
  got <- tryCatch(quintarel(x, 5, min_obs = as.integer("a")), warning = identity)
  expect_identical(conditionMessage(got), "NAs introduced by coercion")
  expect_identical(conditionCall(got),
                   quote(quintarel(x, 5, min_obs = as.integer("a"))))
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

# Every mistake a user can make through the R functions, with the argument
# the error names and a fragment of its message. The functions are called as
# users call them, so that the error's call is the user's call too.
bad_input_cases <- function() {
  x <- make_series(n = 30, p = 3, seed = 6)
  colnames(x) <- c("a", "b", "c")
  y <- x[, 1] - x[, 2]
  df <- as.data.frame(x)
  days <- as.Date("2024-01-01") + 0:29
  fit <- quintarel(x, 10)
  reg <- roll_pcr(x, y, 10, n_comps = 2)
  # The calls are evaluated in this frame, where their data live.
  cases <- list(
    # counts: whole numbers of at least 1, not logical, not complex
    list(quote(quintarel(x, width = 10.5)), "width", "'width' must be a whole number, not 10.5"),
    list(quote(quintarel(x, width = TRUE)), "width", "not of type 'logical'"),
    list(quote(quintarel(x, width = NA)), "width", "'width' must be a whole number, not NA"),
    list(quote(quintarel(x, width = 10 + 0i)), "width", "not of type 'complex'"),
    list(quote(quintarel(x, width = -Inf)), "width", "greater than or equal to one"),
    list(quote(quintarel(x, 10, min_obs = 2.5)), "min_obs", "'min_obs' must be a whole number, not 2.5"),
    list(quote(quintarel(x, 10, n_comps = 1.5)), "n_comps", "'n_comps' must be a whole number, not 1.5"),
    list(quote(quintarel(x, 10, n_comps = 4)), "n_comps", "'n_comps' is 4, 'x' has 3 columns"),
    list(quote(quintarel(x, 10, n_comps = Inf)), "n_comps", "'n_comps' is Inf, 'x' has 3 columns"),
    list(quote(roll_pcr(x, y, 10, n_comps = 2.7)), "n_comps", "'n_comps' must be a whole number, not 2.7"),
    list(quote(roll_pcr(x, y, 10.5)), "width", "'width' must be a whole number, not 10.5"),
    list(quote(quintarel(x, 10, chunks = 2.5)), "chunks", "'chunks' must be a whole number of at least 1, not 2.5"),
    list(quote(quintarel(x, 10, chunks = 0)), "chunks", "not 0"),
    list(quote(quintarel(x, 10, chunks = "2")), "chunks", "not \"2\""),
    list(quote(roll_pcr(x, y, 10, chunks = NA)), "chunks", "not NA"),
    # data whose numbers are not the values of a quantity
    list(quote(quintarel(complex(real = 1:30, imaginary = 1), 5)), "x", "'x' must be numeric, not of type 'complex'"),
    list(quote(quintarel(array(rnorm(60), c(10, 3, 2)), 5)), "x", "not an array of 3 dimensions"),
    list(quote(quintarel(factor(rep(1:3, 10)), 5)), "x", "not of class 'factor'"),
    list(quote(quintarel(days, 5)), "x", "not of class 'Date'"),
    list(quote(quintarel(as.POSIXct(days), 5)), "x", "not of class 'POSIXct'"),
    list(quote(quintarel(as.difftime(1:30, units = "days"), 5)), "x", "not of class 'difftime'"),
    list(quote(roll_pcr(x, factor(y > 0), 10)), "y", "'y' must be numeric, not of class 'factor'"),
    list(quote(quintarel(x, 5, weights = factor(1:5))), "weights", "'weights' must be numeric, not of class 'factor'"),
    list(quote(quintarel(x, 5, weights = rep(1 + 0i, 5))), "weights", "not of type 'complex'"),
    # sizes
    list(quote(roll_pcr(x, y[-1], 10)), "y", "'y' has 29 rows, 'x' has 30"),
    list(quote(quintarel(x, 10, weights = rep(1, 9))), "weights", "'weights' has 9 elements, the longest window has 10 rows"),
    list(quote(quintarel(x, 5, weights = rep(0, 5))), "weights", "'weights' are all zero in their last 5 elements"),
    list(quote(quintarel(x, 5, weights = c(1, 1, rep(0, 5)))), "weights", "all zero in their last 5 elements"),
    # data frames
    list(quote(quintarel(transform(df, s = "k"), 5)), "x", "column 's' of 'x' is not numeric"),
    list(quote(quintarel(transform(df, g = factor("f")), 5)), "x", "column 'g' of 'x' is not numeric"),
    list(quote(quintarel(data.frame(d1 = days, d2 = days, df), 5)), "x", "columns 'd1', 'd2' of 'x' are dates"),
    list(quote(quintarel(data.frame(d = rev(days), df), 5)), "x", "the date column of 'x' must be in increasing order"),
    list(quote(roll_pcr(x, data.frame(y = y, s = "k"), 5)), "y", "column 's' of 'y' is not numeric"),
    # exponential weights (their other mistakes are in test-exp-weights.R)
    list(quote(exp_weights(250, 0.99)), "...", "give 'half_life' or 'decay' by name"),
    # methods
    list(quote(scores(fit, comps = 4)), "comps", "'comps' must be component numbers from 1 to 3"),
    list(quote(scores(fit, comps = 1.5)), "comps", "component numbers from 1 to 3"),
    list(quote(scores(fit, newdata = x[1:29, ])), "newdata", "'newdata' has 29 rows and 3 columns: it needs 30 rows (one per window)"),
    list(quote(scores(fit, lag = -1)), "lag", "'lag' must be a whole number of at least 0"),
    list(quote(plot(fit, comps = 0)), "comps", "component numbers from 1 to 3"),
    list(quote(fitted(reg, newdata = x[, 1:2])), "newdata", "'newdata' has 30 rows and 2 columns: it needs 30 rows"),
    list(quote(fitted(reg, newdata = transform(df, s = "k"))), "newdata", "column 's' of 'newdata' is not numeric"),
    list(quote(plot(reg, response = 2)), "response", "'response' must be one of"),
    list(quote(plot(reg, coefs = "z")), "coefs", "'coefs' must name or number columns"),
    list(quote(window(fit, start = c(1, 2, 3))), "start", "'start' must be one time"),
    list(quote(window(fit, end = "a")), "end", "'end' must be a row number")
  )
  list(cases = cases, env = environment())
}

test_that("bad inputs get an argument error that names the argument and the user's call", {
  table <- bad_input_cases()
  for (case in table$cases) {
    call <- case[[1]]
    label <- deparse(call)
    err <- tryCatch(eval(call, table$env), error = identity)
    expect_identical(class(err), c("quintarel_argument_error", "quintarel_error",
                                   "error", "condition"), label = label)
    expect_identical(err$argument, case[[2]], label = label)
    expect_match(conditionMessage(err), case[[3]], fixed = TRUE, label = label)
    # The call is the function the user called (or the method it dispatched
    # to), not a helper of the package.
    called <- sub("\\..*$", "", as.character(conditionCall(err)[[1]]))
    expect_identical(called, as.character(call[[1]]), label = label)
  }
})
