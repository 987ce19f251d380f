# The library's boundary towards R: what is registered, and that no failure
# leaves state behind for the next call.

test_that("exactly the three routines, the chunks' assembly and the two diagnostics are registered, and nothing is found by name", {
  dll <- getLoadedDLLs()$quintarel
  expect_false(unclass(dll)$dynamicLookup)

  routines <- getDLLRegisteredRoutines(dll)
  expect_equal(lengths(routines),
               c(.C = 0L, .Call = 8L, .Fortran = 0L, .External = 0L))
  calls <- routines$.Call
  expect_setequal(names(calls), c("C_roll_eigen", "C_roll_pcr",
                                  "C_roll_cov", "C_carry_order",
                                  "C_chunk_arrays", "C_place_chunk",
                                  "C_counters", "C_top_pairs"))
  expect_equal(calls[["C_roll_eigen"]]$numParameters, 1L)
  expect_equal(calls[["C_roll_pcr"]]$numParameters, 1L)
  expect_equal(calls[["C_roll_cov"]]$numParameters, 1L)
  expect_equal(calls[["C_carry_order"]]$numParameters, 3L)
  expect_equal(calls[["C_chunk_arrays"]]$numParameters, 1L)
  expect_equal(calls[["C_place_chunk"]]$numParameters, 4L)
  expect_equal(calls[["C_counters"]]$numParameters, 1L)
  expect_equal(calls[["C_top_pairs"]]$numParameters, 2L)

  # With dynamic lookup off, exported symbols that are not in the table
  # (the initialiser itself) cannot be reached from R.
  expect_true(is.loaded("C_roll_eigen", PACKAGE = "quintarel"))
  expect_false(is.loaded("R_init_quintarel", PACKAGE = "quintarel"))
})

test_that("R refuses calls with the wrong number of arguments", {
  x <- make_series(10, 2)
  settings <- routine_settings("eigen", x = x, width = 3L)
  expect_error(.Call(quintarel:::C_roll_eigen), "expecting 1")
  expect_error(.Call(quintarel:::C_roll_pcr, settings, settings), "expecting 1")
})

test_that("a settings list with a setting missing, misspelled, doubled or unread is refused before any argument is checked", {
  x <- make_series(10, 2)
  # width = 0 is an argument error, which the list's fault must precede.
  eigen <- routine_settings("eigen", x = x, width = 0L)
  pcr <- routine_settings("pcr", x = x, y = x[, 1], width = 0L, n_comps = 1L)
  cov <- routine_settings("cov", x = x, width = 0L)
  renamed <- function(l, from, to) {
    names(l)[names(l) == from] <- to
    l
  }
  cases <- list(
    list(routine = quintarel:::C_roll_eigen, settings = eigen[names(eigen) != "scale"],
         msg = "setting 'scale' is missing"),
    list(routine = quintarel:::C_roll_eigen,
         settings = renamed(eigen, "online", "onlien"),
         msg = "setting 'online' is missing"),
    list(routine = quintarel:::C_roll_pcr, settings = c(pcr, list(order = TRUE)),
         msg = "setting 'order' is not read by this routine"),
    list(routine = quintarel:::C_roll_pcr, settings = c(pcr, pcr["weights"]),
         msg = "setting 'weights' is given twice"),
    list(routine = quintarel:::C_roll_eigen, settings = pcr,
         msg = "setting 'order' is missing"),
    list(routine = quintarel:::C_roll_pcr, settings = unname(pcr),
         msg = "the settings must be a named list"),
    list(routine = quintarel:::C_roll_eigen, settings = x,
         msg = "the settings must be a named list"),
    list(routine = quintarel:::C_roll_cov, settings = eigen,
         msg = "setting 'order' is not read by this routine"),
    list(routine = quintarel:::C_roll_cov, settings = cov[names(cov) != "at"],
         msg = "setting 'at' is missing"))
  for (case in cases) {
    err <- tryCatch(.Call(case$routine, case$settings), error = identity)
    expect_s3_class(err, "error")
    expect_false(inherits(err, "quintarel_argument_error"))
    expect_match(conditionMessage(err), case$msg, fixed = TRUE)
  }
  # The lists as built are read, and their width refused, by name.
  for (call in list(function() .Call(quintarel:::C_roll_eigen, eigen),
                    function() .Call(quintarel:::C_roll_pcr, pcr),
                    function() .Call(quintarel:::C_roll_cov, cov)))
    expect_identical(tryCatch(call(), error = identity)$argument, "width")

  # The builder refuses a setting its routine does not read, R a misspelled
  # one or a missing one.
  expect_error(routine_settings("eigen", x = x, width = 3L, intercept = FALSE),
               "routine 'eigen' takes no setting 'intercept'")
  expect_error(routine_settings("pcr", x = x, y = x, width = 3L, widht = 3L),
               "unused argument")
  expect_error(routine_settings("cov", x = x, width = 3L, order = TRUE),
               "routine 'cov' takes no setting 'order'")
  expect_error(routine_settings("spectra", x = x, width = 3L),
               "no routine 'spectra'")
  expect_error(routine_settings("eigen", x = x),
               "argument \"width\" is missing, with no default", fixed = TRUE)
})

test_that("a call after any kind of failure works normally", {
  x <- make_series(30, 3, seed = 5)
  y <- drop(x %*% c(1, -1, 0.5)) + stats::rnorm(30, sd = 0.1)
  w <- 0.9^(9:0)
  eigen_ok <- function() eigen_call(x, 10L, w, order = TRUE)
  pcr_ok <- function() pcr_call(x, y, 10L, 2L, w)
  want_eigen <- eigen_ok()
  want_pcr <- pcr_ok()

  failures <- list(
    conversion = function() eigen_call(x, "3"),
    extent = function() pcr_call(x, y, c(3L, 4L)),
    argument_check = function() eigen_call(x, 3L, min_obs = 0L),
    pcr_check = function() pcr_call(x, y[-1], 10L),
    size_limit = function() eigen_call(matrix(0, 1, 70000), 2L),
    warning_as_error = function() {
      old <- options(warn = 2); on.exit(options(old))
      pcr_call(x, y, 10L, complete_obs = FALSE)
    },
    handler_exit = function() {
      r <- tryCatch(eigen_call(x, 10L, rev(w)), warning = function(w) "caught")
      if (identical(r, "caught")) stop("left by the handler") else r
    },
    attribute_refused = function() eigen_call(factor(c("a", "b", "a")), 2L),
    response_conversion = function() pcr_call(x, list(y), 10L)
  )
  for (name in names(failures)) {
    expect_error(failures[[name]](), label = name)
    expect_identical(eigen_ok(), want_eigen, label = paste("eigen after", name))
    expect_identical(pcr_ok(), want_pcr, label = paste("pcr after", name))
  }
})

test_that("argument errors from the routines are classed and name the argument", {
  x <- make_series(10, 2)
  check <- tryCatch(eigen_call(x, 0L), error = identity)
  expect_s3_class(check, c("quintarel_argument_error", "quintarel_error", "error",
                           "condition"), exact = TRUE)
  expect_identical(check$argument, "width")
  expect_identical(conditionMessage(check),
                   "value of 'width' must be greater than or equal to one")

  conversion <- tryCatch(eigen_call(x, "3"), error = identity)
  expect_s3_class(conversion, "quintarel_argument_error")
  expect_identical(conversion$argument, "width")
})

test_that("the ordering across time chunks refuses pieces it cannot read", {
  # A piece of 4 windows of 3 x 2 vectors, and the window before it.
  values <- matrix(1, 4, 2)
  vectors <- array(0, c(3, 2, 4))
  start <- matrix(0, 3, 2)
  carry <- function(values, vectors, start)
    .Call(quintarel:::C_carry_order, values, vectors, start)
  cases <- list(
    list(args = list(1:8, vectors, start), argument = "values"),
    list(args = list(matrix(1, 3, 2), vectors, start), argument = "values"),
    list(args = list(matrix(1, 4, 3), vectors, start), argument = "values"),
    list(args = list(values, matrix(0, 6, 4), start), argument = "vectors"),
    list(args = list(values, array(0L, c(3, 2, 4)), start), argument = "vectors"),
    list(args = list(values, vectors, numeric(5)), argument = "start"),
    list(args = list(values, vectors, NULL), argument = "start"))
  for (case in cases) {
    err <- tryCatch(do.call(carry, case$args), error = identity)
    expect_s3_class(err, "quintarel_argument_error")
    expect_identical(err$argument, case$argument)
  }
  expect_named(carry(values, vectors, start), c("values", "vectors"))
})
