# Warnings are issued while the call holds buffers. When R turns one into an
# error (options(warn = 2)) or a handler leaves by a restart, the call must
# end cleanly: an R error or the handler's value, nothing kept alive, and the
# next call as before.

warning_cases <- function() {
  x <- make_series(40, 3, seed = 11)
  y <- drop(x %*% c(0.5, -1, 2)) + stats::rnorm(40, sd = 0.2)
  bumpy <- c(3, 1, 2, 5, 4, 1, 2, 3, 2, 1)  # neither equal nor exponential
  list(
    list(name = "eigen online", message = "'online' is only supported for equal or exponential decay 'weights'",
         run = function(...) eigen_call(x, 10L, bumpy, ...),
         same_as = function() eigen_call(x, 10L, bumpy, online = FALSE)),
    list(name = "eigen online, order", message = "'online' is only supported for equal or exponential decay 'weights'",
         run = function(...) eigen_call(x, 10L, bumpy, order = TRUE, scale = TRUE, ...),
         same_as = function() eigen_call(x, 10L, bumpy, order = TRUE, scale = TRUE, online = FALSE)),
    list(name = "pcr online", message = "'online' is only supported for equal or exponential decay 'weights'",
         run = function(...) pcr_call(x, y, 10L, 2L, bumpy, ...),
         same_as = function() pcr_call(x, y, 10L, 2L, bumpy, online = FALSE)),
    list(name = "pcr center", message = "'center = FALSE' is ignored: a fit with an intercept is centred (use 'intercept = FALSE' for a fit through the origin)",
         run = function(...) pcr_call(x, y, 10L, 2L, center = FALSE, ...),
         same_as = function() pcr_call(x, y, 10L, 2L)),
    list(name = "pcr complete_obs", message = "'complete_obs = FALSE' is not supported",
         run = function(...) pcr_call(x, y, 10L, 2L, complete_obs = FALSE, ...),
         same_as = function() pcr_call(x, y, 10L, 2L)),
    list(name = "pcr several responses", message = "'complete_obs = FALSE' is not supported",
         run = function(...) pcr_call(x, cbind(y, -y), 10L, 3L, complete_obs = FALSE, ...),
         same_as = function() pcr_call(x, cbind(y, -y), 10L, 3L))
  )
}

test_that("with options(warn = 2) each warning is an R error and the next call works", {
  for (case in warning_cases()) {
    want <- case$same_as()
    old <- options(warn = 2)
    err <- tryCatch(case$run(), error = identity)
    options(old)
    expect_s3_class(err, "error")
    expect_match(conditionMessage(err), case$message, fixed = TRUE,
                 label = case$name)
    expect_identical(case$same_as(), want, label = paste("after", case$name))
  }
})

test_that("a handler that leaves by a restart ends the call, and the next call works", {
  for (case in warning_cases()) {
    want <- case$same_as()
    caught <- tryCatch(case$run(), warning = function(w) conditionMessage(w))
    expect_identical(caught, case$message, label = case$name)
    # A restart of its own, through withCallingHandlers.
    restarted <- withRestarts(
      withCallingHandlers(case$run(),
                          warning = function(w) invokeRestart("give_up")),
      give_up = function() "gave up")
    expect_identical(restarted, "gave up", label = case$name)
    expect_identical(case$same_as(), want, label = paste("after", case$name))
  }
})

test_that("a muffled warning lets the call finish with the documented result", {
  for (case in warning_cases()) {
    got <- withCallingHandlers(case$run(),
                               warning = function(w) invokeRestart("muffleWarning"))
    expect_identical(got, case$same_as(), label = case$name)
  }
})

test_that("arguments R's coercion would warn about are refused, or taken, without a warning", {
  # Complex numbers lost their imaginary parts and counts beyond the int range
  # became NA, each with a warning of R's coercion. Now the checks refuse the
  # complex ones and take a huge width or min_obs as the largest int, so that
  # nothing warns even under options(warn = 2).
  x <- make_series(20, 2, seed = 4)
  y <- stats::rnorm(20)
  refused <- list(
    n_comps_imaginary = list(function() pcr_call(x, y, 5L, 1 + 1i), "n_comps"),
    weights_imaginary = list(function() eigen_call(x, 5L, rep(1 + 1i, 5)), "weights"),
    x_imaginary = list(function() eigen_call(x + 1i, 5L), "x"),
    y_imaginary = list(function() pcr_call(x, y + 1i, 5L), "y")
  )
  want <- eigen_call(x, 5L)
  old <- options(warn = 2)
  on.exit(options(old))
  for (name in names(refused)) {
    err <- tryCatch(refused[[name]][[1]](), error = identity)
    expect_s3_class(err, "quintarel_argument_error")
    expect_identical(err$argument, refused[[name]][[2]], label = name)
    expect_identical(eigen_call(x, 5L), want, label = paste("after", name))
  }
  expect_identical(eigen_call(x, 1e10, rep(1, 20), min_obs = 2L),
                   eigen_call(x, 20L, rep(1, 20), min_obs = 2L))
  expect_identical(eigen_call(x, 5L, min_obs = 1e10)$values[5, ],
                   c(pc1 = NA_real_, pc2 = NA_real_))
})

test_that("calls that leave by a non-local exit keep none of their buffers alive", {
  # Each call below holds R vectors of n doubles (copies of x, its results, a
  # freshly made weights vector) when it is left; repeated, any that stayed
  # protected would add up to many times n cells.
  n <- 20000
  x <- make_series(n, 2, seed = 2)
  bumpy <- function() c(stats::runif(n - 1), 1)
  flat <- function() rep(1, n)
  warn2 <- function(code) {
    old <- options(warn = 2); on.exit(options(old))
    try(code, silent = TRUE)
  }
  cases <- list(
    online_warning = function() warn2(eigen_call(x, n, bumpy())),
    online_warning_handler = function()
      tryCatch(eigen_call(x, n, bumpy()), warning = function(w) NULL),
    pcr_warning = function() warn2(pcr_call(x[, 1], x[, 2], 5L, weights = bumpy(),
                                            complete_obs = FALSE)),
    coercion_warning = function() warn2(eigen_call(x, 5L, bumpy(), min_obs = 1e10)),
    x_coercion_warning = function() warn2(eigen_call(x[, 1] + 1i, 5L, bumpy())),
    attribute_refused = function()
      try(eigen_call(factor(rep(c("a", "b"), n / 2)), 2L, flat()), silent = TRUE),
    attribute_refused_pcr = function()
      try(pcr_call(x[, 1], structure(factor(rep("a", n)), dim = c(n, 1L)), 3L,
                   weights = flat()), silent = TRUE),
    dimnames_refused = function()
      try(eigen_call(array(x, c(n, 2, 1), dimnames = list(NULL, c("a", "b"), NULL)),
                     2L, flat()), silent = TRUE)
  )
  for (name in names(cases)) {
    cases[[name]]()  # first use: symbols, code paths and caches of R itself
    before <- heap_cells()
    for (k in 1:10) cases[[name]]()
    grown <- heap_cells() - before
    expect_lt(grown, n, label = paste(name, "- cells still in use"))
  }
})
