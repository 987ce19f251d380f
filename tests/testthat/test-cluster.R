# Chunks on a real scheduler and on other network hosts: the result of one
# call, the threads a job was given, and faults that end the whole call.

skip_if_no_cluster()
# The registries of the Slurm jobs go to a temporary folder and are removed
# with their futures, failed ones included.
old_cache <- options(future.cache.path = file.path(tempdir(), "future"),
                     future.delete = TRUE)

engines <- list(slurm = slurm_plan(2), "network hosts" = net_plan)

for (engine in names(engines)) with_plan(engines[[engine]], {
  d <- chunk_data()

  test_that(paste("chunked results equal one call on", engine), {
    expect_cases_chunked(quintarel, eigen_cases(d)[c(
      "exponential weights, ordered", "pairwise, correlation, ordered",
      "boundary in a run of NA windows", "xts", "leading components, ordered")], 3)
    expect_cases_chunked(roll_pcr, pcr_cases(d)[c(
      "missing values, exponential weights, two components",
      "two responses, xts")], 3)
    pieces <- quintarel(d$xts, 20, order = TRUE, min_obs = 10, chunks = 3,
                        sink = function(result, rows) result)
    expect_same_as_one_call(join_chunks(pieces),
                            quintarel(d$xts, 20, order = TRUE, min_obs = 10))
  })

  test_that(paste("a chunk uses the threads its worker was given on", engine), {
    got <- cores_of_job(d)
    if (engine == "slurm") expect_identical(as.numeric(got$given), 2)
    expect_identical(as.numeric(got$job), as.numeric(got$given))
  })
})

test_that("Slurm chunks are sent without batchtools' wait after each, and uncompressed", {
  d <- chunk_data()
  want <- unclass(quintarel(d$x, 20)$values)
  # The plan's own latency is kept.
  for (case in list(list(args = list(), latency = 0.1),
                    list(args = list(scheduler.latency = 0.5), latency = 0.5))) {
    with_plan(function() do.call(future::plan, c(list(
      future.batchtools::batchtools_slurm,
      template = Sys.getenv("QUINTAREL_SLURM_TEMPLATE"),
      resources = list(ncpus = 1, memory = 500)), case$args)), {
      f <- quintarel:::launch_job("eigen_chunk_job", list(
        x = d$x, width = 20L, weights = NULL, center = TRUE, scale = FALSE,
        order = FALSE, min_obs = 20L, complete_obs = TRUE,
        propagate_na = FALSE, online = TRUE,
        share = quintarel:::worker_share(), progress = NULL, i = 1, k = 1))
      expect_identical(f$config$reg$cluster.functions$scheduler.latency,
                       case$latency)
      expect_identical(f$config$reg$compress, FALSE)
      expect_equal(future::value(f)$values, want, ignore_attr = TRUE,
                   tolerance = 1e-12)
    })
  }
})

test_that("a cancelled Slurm job ends the call and the other jobs with it", {
  with_plan(slurm_plan(1), {
    x <- slow_series()
    # Once every chunk is submitted, the first one's job is cancelled.
    killer <- later(4, "scancel $(squeue -h -o %i | sort -n | head -1)")
    on.exit(killer$kill())
    e <- tryCatch(quintarel(x, 250, chunks = 4), error = identity)
    expect_s3_class(e, "quintarel_chunk_error")
    expect_match(conditionMessage(e), "^chunk 1 of 4 \\(rows 1 to 10000\\) failed")
    expect_true(eventually(function() length(slurm_jobs()) == 0),
                label = "no job is left in Slurm's queue")
  })
})

test_that("a killed worker, a failing chunk and a cut link end the call", {
  with_plan(function() net_plan(one_thread = TRUE), {
    x <- slow_series()
    host <- net_hosts()[1]
    # The R worker of the first network host is killed while it computes.
    killer <- later(3, sprintf(
      "for p in $(ip netns pids %s); do [ \"$(cat /proc/$p/comm)\" = R ] && kill -9 $p; done",
      sub("-out$", "", net_links()[1])))
    e <- tryCatch(quintarel(x, 250, chunks = 2), error = identity)
    killer$kill()
    expect_s3_class(e, "quintarel_chunk_error")
    expect_s3_class(e$parent, "FutureError")
    expect_match(conditionMessage(e), sprintf("failed on worker 1 \\(%s\\)", host))
    expect_match(conditionMessage(e), "set the plan again before the next call")
  })
  # A chunk that fails on its worker: the workers' address space cannot
  # hold a chunk's result (1.15 GB of eigenvectors).
  with_plan(function() {
    cl <- net_cluster(rscript = c("prlimit", "--as=1000000000", "Rscript"))
    future::plan(future::cluster, workers = cl)
    cl
  }, {
    x <- slow_series(80000, 60)
    e <- tryCatch(quintarel(x, 100, chunks = 2), error = identity)
    expect_s3_class(e, "quintarel_chunk_error")
    # Where R or the library's allocation fails first depends on the heap.
    expect_match(conditionMessage(e), sprintf(
      "^chunk [12] of 2 \\(rows [0-9]+ to [0-9]+\\) failed on worker [12] \\((%s)\\): (cannot allocate|out of memory)",
      paste(net_hosts(), collapse = "|")))
  })
  with_plan(function() net_plan(one_thread = TRUE), {
    x <- slow_series()
    link <- net_links()[2]
    cutter <- later(2, sprintf("ip link set %s down", link))
    on.exit({
      cutter$kill()
      system2("ip", c("link", "set", link, "up"))
      # The worker behind the cut link still computes the chunk nobody
      # waits for.
      kill_host_workers(link)
    })
    started <- Sys.time()
    e <- tryCatch(quintarel(x, 250, chunks = 2, chunk_timeout = 8),
                  error = identity)
    expect_s3_class(e, "quintarel_chunk_error")
    expect_match(conditionMessage(e), "^chunk 2 of 2 .* no answer within 'chunk_timeout' \\(8 seconds\\)")
  })
})

# The futures' finalizers ask Slurm about their jobs: run them while it is up.
invisible(gc())
options(old_cache)
