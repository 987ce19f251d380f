# Hostile arguments: both routines, called through .Call with random mixes of
# wrong types and values, end in a result or an R error with a message, under
# every way R may handle their warnings, and an ordinary call afterwards gives
# the same result as before. Each pool starts with the values a caller would
# pass and goes on with hostile ones.

hostile_pools <- function() {
  ints <- list(valid = list(2L, 3L, 4),
               hostile = list(1L, 2.7, 0L, -1L, NA_integer_, NA_real_, NaN, Inf, -Inf,
                              .Machine$integer.max, -.Machine$integer.max, 1e10,
                              c(2L, 3L), integer(0), NULL, "3", list(3L), TRUE, NA,
                              2 + 0i, 2 + 1i, as.raw(2), factor("a"), sum))
  # Every valid x has at least one column; more components than columns is
  # one of the hostile values.
  comps <- list(valid = list(1L, 1), hostile = c(list(2L, 3L), ints$hostile))
  threads <- list(valid = list(NA_integer_, 1L, 2L, NULL), hostile = ints$hostile)
  eigen_comps <- list(valid = list(NULL, 1L, 2), hostile = ints$hostile)
  bools <- list(valid = list(TRUE, FALSE),
                hostile = list(NA, NA_integer_, 1, 0L, NaN, c(TRUE, FALSE),
                               logical(0), NULL, "TRUE", list(TRUE), 1 + 1i,
                               as.raw(0), globalenv()))
  weights <- list(valid = list(rep(1, 10), 0.9^(9:0), c(3, 1, 2, 5, 4, 1, 2, 3, 2, 1)),
                  hostile = list(numeric(0), NA, NaN, Inf, -1, rep(-1, 10),
                                 c(rep(1, 9), 0), c(0, 0, 1), rep(NaN, 10),
                                 rep(Inf, 10), c(-Inf, rep(1, 9)), rep(0, 10),
                                 c(1e308, 1e-308, 1e308, rep(1, 7)), 1:10,
                                 rep(TRUE, 10), rep(1 + 1i, 10), as.raw(1:10),
                                 letters, list(1, 2), NULL, rep(1, 500),
                                 matrix(1, 5, 2)))
  # make_series() sets the seed: its series are made here, once, before the
  # draws begin.
  narrow <- make_series(8, 2, seed = 3)
  wide <- make_series(10, 3, seed = 4)
  infinite <- make_series(8, 3, seed = 5)
  infinite[c(2, 9, 20)] <- c(Inf, -Inf, NaN)
  x <- list(valid = list(function() narrow, function() wide,
                         function() stats::rnorm(9)),
            hostile = list(
              function() matrix(1:12, 6, 2),
              function() matrix(c(TRUE, NA, FALSE, TRUE, TRUE, FALSE), 3, 2),
              function() infinite,
              function() matrix(c(Inf, -Inf), 6, 2),
              function() matrix(NA_real_, 5, 2),
              function() matrix(1:3, 1, 3),
              function() matrix(numeric(0), 0, 2),
              function() matrix(numeric(0), 5, 0),
              function() matrix(numeric(0), 0, 0),
              function() numeric(0),
              function() NA,
              function() array(as.numeric(1:12), c(2, 3, 2)),
              function() array(1:8, c(2, 2, 2), dimnames = list(c("a", "b"), NULL, NULL)),
              function() array(1:4, 4, dimnames = list(letters[1:4])),
              function() matrix(complex(real = 1:6, imaginary = 1), 3, 2),
              function() factor(c("a", "b", "a", "c")),
              function() matrix(letters[1:6], 3, 2),
              function() data.frame(a = 1:3, b = 4:6),
              function() list(1, 2, 3),
              function() matrix(list(1, 2, 3, 4), 2, 2),
              function() NULL,
              function() as.raw(1:5),
              function() sum,
              function() quote(a + b),
              function() ts(matrix(stats::rnorm(12), 6, 2), frequency = 4),
              function() structure(stats::rnorm(6), class = "weird"),
              function() matrix(0, 1, 70000),
              function() matrix(0, 0, 60000)))
  y <- list(valid = list(function(n) stats::rnorm(n),
                         function(n) matrix(stats::rnorm(2 * n), n, 2)),
            hostile = list(
              function(n) matrix(stats::rnorm(n), n, 1),
              function(n) matrix(numeric(0), n, 0),
              function(n) stats::rnorm(n + 1),
              function(n) rep(NA_real_, n),
              function(n) rep(c(Inf, 1), length.out = n),
              function(n) rep(1, n),
              function(n) seq_len(n),
              function(n) complex(real = seq_len(n), imaginary = 1),
              function(n) structure(factor(rep("a", n)), dim = c(n, 1L)),
              function(n) rep("a", n),
              function(n) as.list(seq_len(n)),
              function(n) NULL,
              function(n) array(1, c(n, 1, 1)),
              function(n) array(1, c(n, 2, 1), dimnames = list(NULL, c("p", "q"), NULL)),
              function(n) data.frame(a = seq_len(n))))
  list(ints = ints, comps = comps, bools = bools, weights = weights, x = x, y = y,
       threads = threads, eigen_comps = eigen_comps,
       step = list(valid = list(1, 1L, 2L, 3), hostile = ints$hostile),
       obs_weights = list(valid = list(NULL),
                          hostile = list(-1, "a", NA, c(1, 2), list(1), Inf,
                                         TRUE, 1 + 0i, sum)),
       at = list(valid = list(NULL, 5L, c(2L, 6L)),
                 hostile = list(0L, c(3L, 2L), c(2, 2), 2.5, 1e10, -1, NA,
                                c(1, NA), "a", TRUE, list(1), 2 + 0i,
                                as.Date("2020-01-02"), factor("a"), sum)),
       progress = list(valid = list(NULL, function(units) NULL),
                       hostile = list(1, "p", TRUE, list(), globalenv())),
       time = list(valid = list(NULL),
                   hostile = list(globalenv(), "p", list(), stats::ts(1:3),
                                  factor("a"))),
       # The labels of the windows come from the package's own R code,
       # never from a user's argument: the calls leave them out.
       labels = list(valid = list(NULL), hostile = list(NULL)))
}

# One value from a pool, from its hostile side or its valid side.
draw <- function(pool, hostile) {
  side <- if (hostile) pool$hostile else pool$valid
  side[[sample.int(length(side), 1)]]
}

# The arguments of one call in position order. Up to four of them, chosen at
# random, are hostile and the others valid, so that every hostile value also
# meets the checks and workers behind the first argument.
hostile_args <- function(pools, routine) {
  kinds <- if (routine == "roll_pcr") {
    c("x", "y", "ints", "comps", "weights", "obs_weights", "bools", "bools",
      "bools", "ints",
      "bools", "bools", "bools", "threads", "step", "at", "progress", "time",
      "bools")
  } else {
    c("x", "ints", "weights", "obs_weights", "bools", "bools", "bools", "ints",
      "bools",
      "bools", "bools", "threads", "eigen_comps", "step", "at", "progress",
      "time", "labels", "labels", "bools")
  }
  n_hostile <- sample(0:4, 1, prob = c(0.1, 0.4, 0.25, 0.15, 0.1))
  hostile <- seq_along(kinds) %in% sample.int(length(kinds), n_hostile)
  x <- draw(pools$x, hostile[1])()
  n <- if (is.matrix(x)) nrow(x) else length(x)
  args <- list(x)
  for (k in seq_along(kinds)[-1]) {
    value <- draw(pools[[kinds[k]]], hostile[k])
    if (kinds[k] == "y") value <- value(n)
    args[k] <- list(value)
  }
  args
}

# Runs one call with warnings handled in one of four ways; returns
# list(kind = "result" | "error" | "left", value or message). `args` are the
# routine's settings in their order, named here.
run_hostile <- function(routine, args, handling) {
  names(args) <- quintarel:::routine_setting_names[[routine$settings]]
  call <- function() .Call(routine$symbol,
                           do.call(routine_settings, c(list(routine$settings), args)))
  outcome <- switch(handling,
    muffle = function() withCallingHandlers(call(), warning = function(w)
      invokeRestart("muffleWarning")),
    leave = function() tryCatch(call(), warning = function(w)
      structure(list(message = conditionMessage(w)), class = "left")),
    as_error = function() {
      old <- options(warn = 2); on.exit(options(old))
      call()
    },
    default = function() suppressWarnings(call()))
  tryCatch({
    value <- outcome()
    if (inherits(value, "left")) list(kind = "left", message = value$message)
    else list(kind = "result", value = value)
  }, error = function(e) list(kind = "error", message = conditionMessage(e)))
}

test_that("hostile arguments end in a result or an R error with a message", {
  pools <- hostile_pools()
  routines <- list(
    quintarel = list(symbol = quintarel:::C_roll_eigen, settings = "eigen"),
    roll_pcr = list(symbol = quintarel:::C_roll_pcr, settings = "pcr"))
  names_of <- list(quintarel = c("values", "vectors", "center", "scale",
                                 "total"),
                   roll_pcr = quintarel:::pcr_outputs)
  x <- make_series(30, 3, seed = 9)
  y <- drop(x %*% c(1, 2, 3)) + stats::rnorm(30)
  ordinary <- list(
    quintarel = function() eigen_call(x, 10L, 0.9^(9:0), order = TRUE),
    roll_pcr = function() pcr_call(x, y, 10L, 2L, 0.9^(9:0)))
  want <- lapply(ordinary, function(f) f())
  set.seed(20240617)

  n_calls <- 500
  kinds <- character(0)
  faults <- character(0)
  for (k in seq_len(n_calls)) {
    routine <- names(routines)[1 + k %% 2]
    args <- hostile_args(pools, routine)
    handling <- sample(c("muffle", "leave", "as_error", "default"), 1)
    out <- run_hostile(routines[[routine]], args, handling)
    kinds <- c(kinds, out$kind)
    where <- function() sprintf("call %d (%s, %s): %s", k, routine, handling,
                                paste(deparse(args, nlines = 1), collapse = ""))
    if (out$kind == "result") {
      got_names <- names(out$value)
      if (!is.list(out$value) || !identical(got_names[1:2], names_of[[routine]][1:2]) ||
          !all(got_names %in% names_of[[routine]]))
        faults <- c(faults, paste("malformed result of", where()))
    } else if (!is.character(out$message) || length(out$message) != 1 ||
               !nzchar(out$message)) {
      faults <- c(faults, paste("no message from", where()))
    }
    if (out$kind != "result" && !identical(ordinary[[routine]](), want[[routine]]))
      faults <- c(faults, paste("ordinary call changed after", where()))
  }
  expect_identical(faults, character(0))
  expect_length(kinds, n_calls)
  # The draws reach all three endings, so the deeper paths were exercised.
  expect_true(all(c("result", "error", "left") %in% kinds))
  expect_gt(sum(kinds == "result"), n_calls / 10)
})

test_that("results of hostile but acceptable arguments have the shape of their input", {
  # Infinite, missing and degenerate data and weights reach the workers; their
  # windows give numbers or NA, in results of the input's shape.
  data <- list(
    infinite = { x <- make_series(12, 3); x[c(2, 15, 30)] <- c(Inf, -Inf, NaN); x },
    all_missing = matrix(NA_real_, 12, 3),
    constant = matrix(1, 12, 3),
    one_row = matrix(1:3, 1, 3),
    no_rows = matrix(numeric(0), 0, 3))
  # (Weights that are all zero over a window's rows are refused.)
  weights <- list(c(rep(0, 8), 1, 0, 0, 1), c(1e308, rep(1e-308, 11)),
                  c(rep(0, 11), 1))
  for (name in names(data)) for (w in weights) for (online in c(TRUE, FALSE)) {
    x <- data[[name]]
    n <- nrow(x)
    label <- paste(name, deparse(w[1:2]), online)
    got <- suppressWarnings(eigen_call(x, 4L, w, order = TRUE, min_obs = 2L,
                                       online = online))
    expect_identical(dim(got$values), c(n, 3L), label = label)
    expect_identical(dim(got$vectors), c(3L, 3L, n), label = label)
    fit <- suppressWarnings(pcr_call(x[, 1:2, drop = FALSE], x[, 3], 4L, 2L, w, min_obs = 2L,
                                     online = online))
    expect_identical(dim(fit$coefficients), c(n, 3L), label = label)
    expect_identical(dim(fit$r.squared), c(n, 1L), label = label)
  }
})

test_that("weights that are not finite and non-negative are refused by name", {
  x <- make_series(12, 3)
  for (w in list(rep(NaN, 12), rep(-1, 12), c(Inf, rep(1, 11)), c(NA, rep(1, 11)))) {
    for (call in list(function() eigen_call(x, 4L, w),
                      function() pcr_call(x[, 1:2], x[, 3], 4L, 2L, w))) {
      err <- tryCatch(call(), error = identity)
      expect_s3_class(err, "quintarel_argument_error")
      expect_identical(err$argument, "weights")
      expect_identical(conditionMessage(err),
                       "'weights' must be finite and not negative")
    }
  }
})
