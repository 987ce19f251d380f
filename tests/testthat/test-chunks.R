# Long series in time chunks computed as futures: the assembled result is
# the result of one call, under every plan.

skip_if_not_installed("future")
skip_if_not_installed("parallelly")

chunk_data <- function() {
  n <- 240
  x <- wandering_series(n, 3, seed = 5)
  colnames(x) <- c("a", "b", "c")
  holes <- x
  holes[c(20, 21, 130), 1] <- NA
  holes[c(21, 88, 170), 2] <- NaN
  # Every column missing over rows 75 to 95: with 3 chunks the boundary at
  # row 81 falls inside the run of NA windows.
  gap <- x
  gap[75:95, ] <- NA
  # An infinite value in row 141 makes windows 141 to 160 NA and nothing
  # else: the chunk starting at row 161 must start its ordering afresh, as
  # one call does, although its own first 19 rows before 161 are finite.
  inf <- x
  inf[141, 2] <- Inf
  set.seed(3)
  y <- drop(x %*% c(1, -0.5, 0.25)) + stats::rnorm(n, sd = 0.3)
  y_holes <- y
  y_holes[c(40, 41, 200)] <- NA
  idx <- as.Date("2001-01-01") + seq_len(n)
  list(x = x, holes = holes, gap = gap, inf = inf, y = y, y_holes = y_holes,
       xts = xts::xts(holes, idx),
       ts = stats::ts(holes, start = c(1990, 3), frequency = 12),
       named = structure(holes, dimnames = list(paste0("r", seq_len(n)),
                                                c("a", "b", "c"))))
}

eigen_cases <- function(d) {
  w <- 20
  exp_w <- 0.9^((w - 1):0)
  bumpy <- c(rep(1, 10), rep(2, 10))
  list(
    "equal weights" = list(x = d$x, width = w),
    "exponential weights, ordered" = list(x = d$x, width = w, weights = exp_w,
                                          order = TRUE),
    "complete rows, min_obs, ordered" = list(x = d$holes, width = w,
                                             min_obs = 10, order = TRUE),
    "pairwise, correlation, ordered" = list(x = d$holes, width = w,
                                            complete_obs = FALSE, scale = TRUE,
                                            min_obs = 12, order = TRUE),
    "propagate_na" = list(x = d$holes, width = w, weights = exp_w,
                          propagate_na = TRUE, order = TRUE, min_obs = 15),
    "offline weights, ordered" = list(x = d$holes, width = w,
                                      weights = bumpy, online = FALSE,
                                      order = TRUE, min_obs = 10),
    "boundary in a run of NA windows" = list(x = d$gap, width = w,
                                             order = TRUE),
    "boundary in a run of NA windows, min_obs" = list(x = d$gap, width = w,
                                                      order = TRUE,
                                                      min_obs = 5),
    "infinite value a window before a boundary" = list(x = d$inf, width = w,
                                                       order = TRUE,
                                                       min_obs = 10),
    "xts" = list(x = d$xts, width = w, weights = exp_w, order = TRUE,
                 min_obs = 10),
    "ts" = list(x = d$ts, width = w, order = TRUE, min_obs = 10),
    "one column" = list(x = d$holes[, 2], width = w, min_obs = 10),
    "leading components, ordered" = list(x = d$holes, width = w, n_comps = 2,
                                         order = TRUE, min_obs = 10),
    "one column, ordered" = list(x = d$inf[, 2], width = w, order = TRUE,
                                 min_obs = 10)
  )
}

pcr_cases <- function(d) {
  w <- 20
  exp_w <- 0.9^((w - 1):0)
  list(
    "equal weights" = list(x = d$x, y = d$y, width = w),
    "missing values, exponential weights, two components" =
      list(x = d$holes, y = d$y_holes, width = w, weights = exp_w,
           n_comps = 2, min_obs = 10),
    "two responses, xts" = list(x = d$xts, y = cbind(u = d$y, v = d$y_holes),
                                width = w, min_obs = 12),
    "row names, propagate_na" = list(x = d$named, y = d$y_holes, width = w,
                                     propagate_na = TRUE, min_obs = 10),
    "no intercept, correlation components" =
      list(x = d$holes, y = d$y_holes, width = w, intercept = FALSE,
           scale = TRUE, min_obs = 10),
    "vector x, ts responses" = list(x = d$holes[, 1],
                                    y = stats::ts(cbind(d$y, d$y_holes),
                                                  start = 1900),
                                    width = w, min_obs = 8),
    "boundary in a run of NA windows" = list(x = d$gap, y = d$y, width = w,
                                             min_obs = 5)
  )
}

# Each case in 3 chunks: with two workers, at most two are outstanding and
# the third waits for the first to be placed.
expect_cases_chunked <- function(fun, cases, chunks = 3) {
  for (name in names(cases)) {
    want <- do.call(fun, cases[[name]])
    for (k in chunks) {
      got <- do.call(fun, c(cases[[name]], list(chunks = k)))
      expect_same_as_one_call(got, want,
                              label = sprintf("%s in %d chunks", name, k))
    }
  }
}

# Each plan is started once for the tests that need it.
cores_of_job <- function(d) {
  share <- quintarel:::worker_share()
  f <- future::future(quintarel:::eigen_chunk_job(
    x = d$x, keep = 1, width = 20L, weights = rep(1, 20), center = TRUE,
    scale = FALSE, order = FALSE, min_obs = 20L, complete_obs = TRUE,
    propagate_na = FALSE, online = TRUE, share = share, progress = NULL,
    i = 1, k = 1), globals = list(d = d, share = share), seed = NULL)
  list(job = future::value(f)$threads,
       given = unname(future::value(future::future(
         parallelly::availableCores(), seed = NULL))))
}

count_progress <- function(code) {
  steps <- 0
  # Progress is off by default outside interactive sessions.
  old <- options(progressr.enable = TRUE)
  on.exit(options(old))
  progressr::with_progress(handlers = list(),
    withCallingHandlers(code, progression = function(p) {
      if (identical(p$type, "update")) steps <<- steps + p$amount
    }))
  steps
}

for (plan_name in names(chunk_plans())) with_plan(chunk_plans()[[plan_name]], {
  d <- chunk_data()

  test_that(paste("chunked results equal one call under the", plan_name,
                  "plan"), {
    # In this session the chunks are cheap: 7 of them as well, each shorter
    # than the 20 rows its first window reaches back to.
    chunks <- if (plan_name == "sequential") c(3, 7) else 3
    expect_cases_chunked(quintarel, eigen_cases(d), chunks)
    expect_cases_chunked(roll_pcr, pcr_cases(d), chunks)
  })

  test_that(paste("a chunk computes on the cores its worker is given under the",
                  plan_name, "plan"), {
    got <- cores_of_job(d)
    machine <- unname(parallelly::availableCores())
    switch(plan_name,
      # Computed in this session, a chunk has all of its cores.
      sequential = expect_equal(got$job, machine),
      # Multisession workers are started with one core each.
      multisession = {
        expect_equal(got$given, 1)
        expect_equal(got$job, got$given)
      },
      # Workers of a PSOCK cluster on this machine are not told their
      # cores: they share the machine's among them.
      cluster = {
        expect_equal(got$job, max(1, machine %/% 2))
        expect_lte(got$job, got$given)
      })
  })

  test_that(paste("progress is reported once per chunk under the", plan_name,
                  "plan"), {
    skip_if_not_installed("progressr")
    expect_equal(count_progress(quintarel(d$x, 20, chunks = 4)), 4)
    expect_equal(count_progress(roll_pcr(d$x, d$y, 20, chunks = 3)), 3)
  })
})

test_that("the fixtures make the ordering continue across chunk boundaries", {
  # Chunk 3 of 3 starts at row 161. Ordered on its own rows it leaves its
  # first window in another arrangement than one call does, so the chunked
  # result can only match by carrying the previous chunk's ordering over;
  # after the infinite value, one call starts afresh at row 161 and a
  # chunk reading from row 142 would not.
  d <- chunk_data()
  whole <- quintarel(d$x, 20, order = TRUE)
  alone <- quintarel(d$x[142:240, ], 20, order = TRUE)
  expect_false(isTRUE(all.equal(unname(alone$vectors[, , 20]),
                                unname(whole$vectors[, , 161]))))
  whole_inf <- quintarel(d$inf, 20, order = TRUE, min_obs = 10)
  raw_inf <- quintarel(d$inf, 20, min_obs = 10)
  alone_inf <- quintarel(d$inf[142:240, ], 20, order = TRUE, min_obs = 10)
  expect_equal(whole_inf$vectors[, , 161], raw_inf$vectors[, , 161])
  expect_false(isTRUE(all.equal(unname(alone_inf$vectors[, , 20]),
                                unname(whole_inf$vectors[, , 161]))))
})

test_that("argument errors and warnings are those of one call", {
  d <- chunk_data()
  condition_of <- function(code) {
    warnings <- character()
    err <- withCallingHandlers(
      tryCatch({ code; NULL }, error = function(e)
        list(message = conditionMessage(e),
             call = as.character(conditionCall(e)[[1]]))),
      warning = function(w) {
        warnings <<- c(warnings, conditionMessage(w))
        invokeRestart("muffleWarning")
      })
    list(error = err, warnings = warnings)
  }
  bad <- list(
    list(fun = "quintarel", args = list(x = d$x, width = 0)),
    list(fun = "quintarel", args = list(x = d$x, width = 20, weights = 1:5)),
    list(fun = "quintarel", args = list(x = d$x, width = 20, min_obs = 0)),
    list(fun = "quintarel", args = list(x = d$x[, 0], width = 20)),
    list(fun = "quintarel", args = list(x = d$x, width = 20,
                                        weights = c(1:19, 1), online = TRUE)),
    list(fun = "roll_pcr", args = list(x = d$x, y = d$y[-1], width = 20)),
    list(fun = "roll_pcr", args = list(x = d$x, y = d$y, width = 20,
                                       n_comps = 4)),
    list(fun = "roll_pcr", args = list(x = d$x, y = d$y, width = 20,
                                       center = FALSE, complete_obs = FALSE)),
    list(fun = "roll_pcr", args = list(x = d$x, y = d$y, width = 20,
                                       weights = c(2:20, 1), online = TRUE)))
  with_plan(function() future::plan(future::sequential), {
    for (case in bad) {
      call_with <- function(k) {
        args <- c(case$args, list(chunks = k))
        condition_of(eval(as.call(c(as.name(case$fun), args))))
      }
      one <- call_with(1)
      expect_true(!is.null(one$error) || length(one$warnings) > 0)
      expect_identical(call_with(3)[c("error", "warnings")],
                       one[c("error", "warnings")])
    }
    for (chunks in list(0, 2.5, NA, "2", c(2, 3), Inf)) {
      e <- condition_of(quintarel(d$x, 20, chunks = chunks))$error
      expect_match(e$message, "'chunks' must be a whole number of at least 1, not ",
                   fixed = TRUE)
      expect_identical(e$call, "quintarel")
      e <- condition_of(roll_pcr(d$x, d$y, 20, chunks = chunks))$error
      expect_identical(e$call, "roll_pcr")
    }
  })
})

test_that("more chunks than rows and a width beyond the rows", {
  d <- chunk_data()
  short <- d$holes[1:5, ]
  with_plan(function() future::plan(future::sequential), {
    expect_same_as_one_call(quintarel(short, 3, min_obs = 2, chunks = 9),
                            quintarel(short, 3, min_obs = 2))
    expect_same_as_one_call(
      quintarel(d$x, 300, min_obs = 10, order = TRUE, chunks = 4),
      quintarel(d$x, 300, min_obs = 10, order = TRUE))
  })
})
