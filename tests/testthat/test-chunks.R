# Long series in time chunks computed as futures: the assembled result is
# the result of one call, under every plan.

skip_if_not_installed("future")
skip_if_not_installed("parallelly")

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
    # min_obs = 3: a window of two rows in three columns has a null space of
    # two dimensions, whose vectors no rounding pins down.
    expect_same_as_one_call(quintarel(short, 3, min_obs = 3, chunks = 9),
                            quintarel(short, 3, min_obs = 3))
    expect_same_as_one_call(
      quintarel(d$x, 300, min_obs = 10, order = TRUE, chunks = 4),
      quintarel(d$x, 300, min_obs = 10, order = TRUE))
  })
})

test_that("a sink takes each chunk's result, and join_chunks() makes one call of them", {
  d <- chunk_data()
  cases <- list(
    list(fun = quintarel, args = eigen_cases(d)[["exponential weights, ordered"]]),
    list(fun = quintarel, args = eigen_cases(d)[["xts"]]),
    list(fun = quintarel, args = eigen_cases(d)[["ts"]]),
    list(fun = quintarel, args = eigen_cases(d)[["leading components, ordered"]]),
    list(fun = roll_pcr, args = pcr_cases(d)[["two responses, xts"]]),
    list(fun = roll_pcr, args = pcr_cases(d)[["row names, propagate_na"]]),
    list(fun = roll_cov, args = list(x = d$xts, width = 20, min_obs = 10)),
    # Windows at a step or at given rows: each piece holds its chunk's
    # windows, and its data the rows from the last window before it on.
    list(fun = quintarel, args = c(eigen_cases(d)[["xts"]], list(step = 7))),
    list(fun = quintarel, args = c(eigen_cases(d)[["ts"]], list(step = 5))),
    list(fun = quintarel, args = c(eigen_cases(d)[["complete rows, min_obs, ordered"]],
                                   list(at = c(15, 16, 60, 61, 62, 200, 240)))),
    list(fun = roll_pcr, args = c(pcr_cases(d)[["row names, propagate_na"]],
                                  list(step = 9))),
    list(fun = roll_pcr, args = c(pcr_cases(d)[["two responses, xts"]],
                                  list(at = c(30, 100, 101, 239)))),
    list(fun = roll_cov, args = list(x = d$named, width = 20, min_obs = 10,
                                     step = 11)))
  with_plan(chunk_plans()$multisession, for (case in cases) {
    want <- do.call(case$fun, case$args)
    windows <- attr(want, "data")$rows %||% seq_len(NROW(case$args$x))
    seen <- list()
    pieces <- do.call(case$fun, c(case$args, list(chunks = 3, sink = function(result, rows) {
      seen[[length(seen) + 1]] <<- rows
      result
    })))
    expect_length(pieces, 3)
    # The sink sees the chunks in order, every computed window once.
    expect_identical(as.integer(unlist(seen)), as.integer(windows))
    # Each piece is the result of one call for its windows.
    for (i in seq_along(pieces)) {
      expect_s3_class(pieces[[i]], class(want))
      expect_equal(unclass(pieces[[i]])[[1]],
                   unclass(want[match(seen[[i]], windows), ])[[1]],
                   tolerance = 1e-12, ignore_attr = TRUE)
    }
    expect_same_as_one_call(join_chunks(pieces), want)
  })
})

test_that("the computed windows are cut into chunks of nearly equal count", {
  d <- chunk_data()
  seen_by <- function(fun, ...) {
    seen <- list()
    fun(..., sink = function(result, rows) seen[[length(seen) + 1]] <<- rows)
    seen
  }
  with_plan(chunk_plans()$sequential, {
    # Three windows bunched at the start and three at the end: cut by rows,
    # the middle chunks would have none.
    at <- c(3, 4, 5, 230, 235, 240)
    expect_equal(seen_by(quintarel, d$x, 20, at = at, min_obs = 2, chunks = 3),
                 list(c(3, 4), c(5, 230), c(235, 240)))
    # At most one chunk a window.
    expect_equal(seen_by(roll_pcr, d$x, d$y, 20, at = c(50, 51), chunks = 4),
                 list(50, 51))
    expect_length(seen_by(roll_cov, d$x, 20, step = 60, chunks = 10), 4)
  })
})

test_that("join_chunks() reads saved pieces one file at a time, and refuses others", {
  d <- chunk_data()
  args <- eigen_cases(d)[["complete rows, min_obs, ordered"]]
  dir <- tempfile()
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  files <- with_plan(chunk_plans()$sequential, do.call(quintarel, c(args, list(
    chunks = 4, sink = function(result, rows) {
      path <- file.path(dir, sprintf("%04d.rds", rows[1]))
      saveRDS(result, path)
      path
    }))))
  expect_same_as_one_call(join_chunks(unlist(files)), do.call(quintarel, args))
  for (bad in list(list(), list(1), list(quintarel(d$x, 20), roll_pcr(d$x, d$y, 20))))
    expect_error(join_chunks(bad), class = "quintarel_argument_error")
})

test_that("a failed chunk ends the call with an error that says which", {
  skip_if(Sys.which("prlimit") == "", "needs prlimit")
  # A worker whose address space cannot hold a chunk's result (1.15 GB of
  # eigenvectors): the allocation fails on the worker, not in this session,
  # whose result is not written before the chunks arrive.
  cl <- parallelly::makeClusterPSOCK(1, rscript_libs = .libPaths(),
    rscript = c("prlimit", "--as=1000000000", "Rscript"))
  on.exit(parallel::stopCluster(cl))
  with_plan(function() future::plan(future::cluster, workers = cl), {
    set.seed(1)
    x <- xts::xts(matrix(stats::rnorm(80000 * 60), 80000, 60),
                  as.Date("2001-01-01") + seq_len(80000))
    e <- tryCatch(quintarel(x, 100, chunks = 2), error = identity)
    expect_s3_class(e, "quintarel_chunk_error")
    # Which chunk's allocation fails first depends on the worker's heap; the
    # error names that one.
    expect_true(e$chunk %in% 1:2)
    expect_match(conditionMessage(e), paste0(
      "^chunk (1 of 2 \\(rows 1 to 40000, 2001-01-02 to 2110-07-09|",
      "2 of 2 \\(rows 40001 to 80000, 2110-07-10 to 2220-01-14)\\) ",
      "failed on worker 1 \\(localhost\\): (cannot allocate|out of memory)"))
    expect_s3_class(e$parent, "error")
    expect_identical(deparse(conditionCall(e)[[1]]), "quintarel")
    # The plan still computes the next call.
    expect_same_as_one_call(quintarel(d <- x[1:300, 1:3], 50, chunks = 2),
                            quintarel(d, 50))
  })
})

test_that("a chunk that has not answered within chunk_timeout ends the call", {
  with_plan(chunk_plans()$multisession, {
    set.seed(2)
    x <- matrix(stats::rnorm(30000 * 30), 30000, 30)
    e <- tryCatch(quintarel(x, 500, chunks = 2, chunk_timeout = 0.2),
                  error = identity)
    expect_s3_class(e, "quintarel_chunk_error")
    expect_match(conditionMessage(e), "no answer within 'chunk_timeout' \\(0.2 seconds\\)")
  })
  for (bad in list(0, -1, NA, "10", c(1, 2)))
    expect_error(quintarel(matrix(1:20, 10), 3, chunk_timeout = bad),
                 class = "quintarel_argument_error")
  expect_error(quintarel(matrix(1:20, 10), 3, sink = identity),
               "it needs 'chunks' above 1", class = "quintarel_argument_error")
  expect_error(roll_pcr(matrix(1:20, 10), 1:10, 3, chunks = 2, sink = "file"),
               class = "quintarel_argument_error")
  expect_error(roll_cov(matrix(1:20, 10), 3, chunks = 2, chunk_timeout = -1),
               class = "quintarel_argument_error")
  expect_error(roll_cov(matrix(1:20, 10), 3, sink = identity),
               "it needs 'chunks' above 1", class = "quintarel_argument_error")
})

test_that("a chunk shares its host's cores with the plan's other workers there", {
  here <- Sys.info()[["nodename"]]
  cores <- quintarel:::session_cores()
  cases <- list(
    list(hosts = NULL, threads = cores),
    list(hosts = rep("localhost", 2), threads = max(1, cores %/% 2)),
    list(hosts = c("localhost", "elsewhere", "elsewhere"), threads = cores),
    list(hosts = c("other", "other"), threads = cores))
  for (case in cases)
    expect_identical(quintarel:::chunk_threads(list(node = here, hosts = case$hosts)),
                     as.integer(case$threads), label = deparse(case$hosts))
  # Seen from a worker on another host: the workers listed by its name.
  expect_identical(quintarel:::chunk_threads(list(node = "parent", hosts = c(here, here, here))),
                   as.integer(max(1, cores %/% 3)))
  # The hosts of a plan's workers, read from its strategy without starting
  # them.
  strategies <- list(
    list(s = future::tweak(future::multisession, workers = 3),
         hosts = rep("localhost", 3)),
    list(s = future::tweak(future::cluster, workers = c("a", "a", here)),
         hosts = c("a", "a", "localhost")),
    list(s = future::sequential, hosts = NULL))
  for (case in strategies)
    expect_identical(quintarel:::plan_hosts(case$s), case$hosts)
})

test_that("workers find the package in the library this session loaded it from", {
  # Workers started without this session's library paths.
  cl <- parallelly::makeClusterPSOCK(2, rscript_startup = quote(invisible(.libPaths(.Library))))
  on.exit(parallel::stopCluster(cl))
  with_plan(function() future::plan(future::cluster, workers = cl), {
    lib <- dirname(getNamespaceInfo("quintarel", "path"))
    skip_if(lib %in% future::value(future::future(.libPaths())),
            "the package is in the workers' own library")
    d <- chunk_data()
    expect_same_as_one_call(quintarel(d$x, 20, chunks = 2), quintarel(d$x, 20))
  })
})

test_that("a scheduler's chunks are written uncompressed unless its plan says how", {
  skip_if_not_installed("future.batchtools")
  old <- options(future.cache.path = file.path(tempdir(), "future"),
                 future.delete = TRUE)
  on.exit(options(old))
  d <- chunk_data()
  want <- quintarel(d$holes, 20, order = TRUE, min_obs = 10)
  plans <- list(
    list(setup = function() future::plan(future.batchtools::batchtools_local),
         compress = FALSE),
    list(setup = function() future::plan(future.batchtools::batchtools_multicore,
                                         workers = 2, registry = list(compress = "xz")),
         compress = "xz"))
  for (case in plans) with_plan(case$setup, {
    f <- quintarel:::launch_job("eigen_chunk_job", list(
      x = d$x, width = 20L, weights = NULL, center = TRUE, scale = FALSE,
      order = FALSE, min_obs = 20L, complete_obs = TRUE, propagate_na = FALSE,
      online = TRUE, share = quintarel:::worker_share(), progress = NULL,
      i = 1, k = 1))
    expect_identical(f$config$reg$compress, case$compress)
    expect_equal(future::value(f)$values, unclass(quintarel(d$x, 20)$values),
                 ignore_attr = TRUE, tolerance = 1e-12)
    expect_same_as_one_call(quintarel(d$holes, 20, order = TRUE, min_obs = 10,
                                      chunks = 3), want)
  })
})
