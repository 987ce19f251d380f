# Long calls report progress through progressr; short ones get no reporter,
# so they pay nothing. progressr stays silent unless the user has asked for
# reports, and in batch sessions unless progressr.enable is set.

progress_events <- function(f) {
  events <- list()
  withCallingHandlers(f(), progression = function(c) {
    events[[length(events) + 1]] <<- list(type = c$type, amount = c$amount)
  })
  events
}

test_that("no reporter is built for short or unknown durations", {
  reporter <- quintarel:::progress_reporter
  cases <- list(
    "a second" = list(total = 100, seconds = 1),
    "just under the limit" = list(total = 100, seconds = 2.99),
    "unknown duration" = list(total = 100, seconds = NA_real_),
    "no work" = list(total = 0, seconds = 100)
  )
  for (name in names(cases))
    expect_null(do.call(reporter, cases[[name]]), label = name)
})

test_that("a long call's reporter signals its units and finishes with the caller", {
  skip_if_not_installed("progressr")
  withr_opts <- options(progressr.enable = TRUE)
  on.exit(options(withr_opts))
  call <- function() {
    report <- quintarel:::progress_reporter(total = 10, seconds = 60)
    expect_true(is.function(report))
    report(3)
    report(7)
  }
  events <- progress_events(call)
  types <- vapply(events, `[[`, "", "type")
  expect_identical(types, c("initiate", "update", "update", "finish"))
  expect_identical(vapply(events[2:3], function(e) as.numeric(e$amount), 0), c(3, 7))
})

test_that("the expected duration grows with the work", {
  seconds <- quintarel:::expected_seconds
  expect_gt(seconds(1000, 100, 500), seconds(1000, 10, 500))
  expect_gt(seconds(1000, 10, 500, online = FALSE), seconds(1000, 10, 500))
  # The benchmark's p = 100 call takes about half a second on two threads:
  # no reporter; a call a hundred times as long gets one.
  expect_lt(seconds(501, 100, 500, threads = 2), 3)
  expect_gt(seconds(50100, 100, 500, threads = 2), 3)
})

test_that("the routines report every window to a progress function", {
  x <- make_series(300, 3, seed = 8)
  y <- drop(x %*% c(1, -1, 0.5))
  for (call in list(
    function(report) .Call(quintarel:::C_roll_eigen, routine_settings(
      "eigen", x = x, width = 20L, progress = report)),
    function(report) .Call(quintarel:::C_roll_pcr, routine_settings(
      "pcr", x = x, y = y, width = 20L, n_comps = 2L, progress = report)))) {
    done <- 0
    with_report <- call(function(units) done <<- done + units)
    expect_equal(done, nrow(x))
    expect_identical(with_report, call(NULL))
  }
  err <- tryCatch(.Call(quintarel:::C_roll_eigen, routine_settings(
    "eigen", x = x, width = 20L, progress = "yes")), error = identity)
  expect_s3_class(err, "quintarel_argument_error")
  expect_identical(err$argument, "progress")
})

test_that("a call of one block of windows reports before it ends", {
  # 250 windows of order 200 fall in one block of the decomposition, which
  # takes a second or so on one thread: the reports arrive during the call,
  # each window once.
  x <- make_series(250, 200, seed = 3)
  amounts <- numeric()
  with_envvars(c(RCPP_PARALLEL_NUM_THREADS = "1"),
    .Call(quintarel:::C_roll_eigen, routine_settings(
      "eigen", x = x, width = 2L,
      progress = function(units) amounts <<- c(amounts, units))))
  expect_gt(length(amounts), 1)
  expect_equal(sum(amounts), nrow(x))
})
