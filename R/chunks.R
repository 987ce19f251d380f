# Long series in time chunks, each computed as a future.
#
# A window depends only on its own rows and on the weights by age, so the
# windows can be cut into contiguous chunks, each computed on its own from
# its rows and the width - 1 rows that its first window reaches back to.
# The parent sends each chunk (and nothing else of the data) to a future,
# keeps at most one future per worker outstanding, receives the chunks'
# results one at a time in chunk order and writes each into the assembled
# result, in place.
#
# The online sums start again in every chunk, so a chunked result can differ
# from one call in the last bits; everything else (which windows are NA,
# labels, time attributes, the order of the eigenvectors) is the same.

# The attributes by which a time series carries its time index: every result
# matrix gets exactly those of its source, in this order, both from the
# routines (which read this vector) and in the assembly of chunks. "tsp"
# travels with "class" so that a base R time series (ts, mts) gives a result
# that is still a valid time series on the same time grid, not an object of
# class "ts" without its time parameters.
time_attributes <- c("index", ".indexCLASS", ".indexTZ", "tclass", "tzone",
                     "tsp", "class")

# Gives a result matrix the dimnames of `value$dimnames` and exactly the time
# attributes of `value$source` (see time_source()), as one call of the
# library does. A replacement function, so that the (large) matrix is changed
# in place.
`time_attributes<-` <- function(x, value) {
  dimnames(x) <- value$dimnames
  for (a in time_attributes) attr(x, a) <- attr(value$source, a, exact = TRUE)
  x
}

# The object whose time attributes the results carry, or NULL: the data (x,
# or y when x is a plain vector beside a matrix y), when it is a time series
# or has no class. Any other class (a table, AsIs) is not the results' class
# and is dropped.
time_source <- function(x, y = NULL) {
  source <- if (is.null(y) || is.matrix(x) || !is.matrix(y)) x else y
  if (!is.object(source) || has_time_index(source)) source
}

# The checked number of chunks; errors name `call`, the user's.
check_chunks <- function(chunks, call) {
  ok <- is.numeric(chunks) && !is.object(chunks) && length(chunks) == 1 &&
    !is.na(chunks) && is.finite(chunks) && chunks >= 1 &&
    chunks == floor(chunks)
  if (!ok)
    stop_argument("chunks", "'chunks' must be a whole number of at least 1, not %s",
                  shown(chunks), call = call)
  if (chunks > 1 && !requireNamespace("future", quietly = TRUE))
    stop_argument("chunks", "'chunks' above 1 needs the package 'future'",
                  call = call)
  chunks
}

# The checked `chunk_timeout` and `sink` of a chunked call, with the call
# its errors name.
check_chunking <- function(chunk_timeout, sink, k, call) {
  if (is.null(sink) && identical(chunk_timeout, Inf))
    return(list(timeout = Inf, sink = NULL, call = call))
  ok <- is.numeric(chunk_timeout) && !is.object(chunk_timeout) &&
    length(chunk_timeout) == 1 && !is.na(chunk_timeout) && chunk_timeout > 0
  if (!ok)
    stop_argument("chunk_timeout", "'chunk_timeout' must be a positive number of seconds (Inf: none), not %s",
                  shown(chunk_timeout), call = call)
  if (!is.null(sink) && !is.function(sink))
    stop_argument("sink", "'sink' must be NULL or a function of a chunk's result and its rows, not %s",
                  shown(sink), call = call)
  if (!is.null(sink) && k == 1)
    stop_argument("sink", "'sink' takes the results of chunks: it needs 'chunks' above 1",
                  call = call)
  list(timeout = chunk_timeout, sink = sink, call = call)
}

# How many chunks the rows of `x` are cut into: at most one a row (and
# chunk_plan() takes at most one a computed window). Errors name `call`,
# the user's. Whether the input can be computed at all, within
# its size limits, is for the library's checks to say, on the whole input:
# see the calls in quintarel() and roll_pcr().
chunk_count <- function(chunks, x, call) {
  if (identical(chunks, 1)) return(1)
  min(check_chunks(chunks, call), max(1, NROW(x)))
}

# Rows `rows` of a vector or matrix, without its attributes other than dim
# and its column names: the chunks go to the library as plain data, and
# the labels and time attributes of the whole input are put on the
# assembled result (a chunk's row names would only travel both ways).
take_rows <- function(x, rows) {
  if (is.null(dim(x))) return(.subset(x, rows))
  out <- .subset(x, rows, seq_len(ncol(x)), drop = FALSE)
  if (!is.null(rownames(out))) rownames(out) <- NULL
  out
}

# The arguments of a chunk's job: the call's, with the weights per row cut
# to the rows it reads.
chunk_rows_of <- function(args, read) {
  if (!is.null(args$obs_weights))
    args$obs_weights <- args$obs_weights[read]
  args
}

# The chunks as a list, one element a chunk: `pos`, the positions in the
# result of its computed windows, a contiguous run of nearly equal count
# for every chunk (at most one chunk a window); `read` to `end`, the rows it
# reads, from width - 1 rows before its first window's row; `at`, the rows
# of its windows among those (NULL: every row read). `rows` holds the rows
# of the computed windows (NULL: every row of n). A chunk computes exactly
# the windows it keeps: with the order carried across the cuts by the
# parent (see C_place_chunk) it needs no window of the chunk before.
chunk_plan <- function(n, chunks, width, rows = NULL) {
  m <- if (is.null(rows)) n else length(rows)
  k <- min(chunks, m)
  last <- (seq_len(k) * m) %/% k
  first <- c(1, last[-k] + 1)
  lapply(seq_len(k), function(i) {
    pos <- first[i]:last[i]
    ends <- if (is.null(rows)) pos else rows[pos]
    read <- max(1, ends[1] - width + 1)
    list(read = read, end = ends[length(ends)], pos = pos,
         at = if (is.null(rows) && ends[1] == read) NULL else ends - read + 1)
  })
}

# What a chunk's worker may use: the cores it is given where it runs
# (parallelly::availableCores() on the worker reads the allocation of a
# scheduler's job, the limit of a container, and the one core of a
# multisession worker), shared with the other workers of the plan on the
# same host. The plan's hosts are known where its workers are listed (a
# number of local workers, host names, or a cluster object); a scheduler's
# jobs are each given their own allocation and share nothing.
worker_share <- function() {
  list(node = Sys.info()[["nodename"]], hosts = plan_hosts(future::plan("next")))
}

# The host of every worker of `strategy`, "localhost" for this machine's, or
# NULL where they are not listed.
plan_hosts <- function(strategy) {
  if (inherits(strategy, "batchtools")) return(NULL)
  workers <- tryCatch(eval(formals(strategy)$workers, environment(strategy)),
                      error = function(e) NULL)
  hosts <- if (inherits(workers, "cluster"))
             vapply(workers, function(w) as.character(w$host %||% "localhost")[1],
                    character(1))
           else if (is.character(workers)) workers
           else if (is.numeric(workers) && length(workers) == 1 &&
                    is.finite(workers)) rep("localhost", workers)
  if (is.null(hosts)) return(NULL)
  local <- hosts %in% c("localhost", "127.0.0.1", "::1",
                        Sys.info()[["nodename"]])
  hosts[local] <- "localhost"
  hosts
}

# The cores of this session, as the package uses them by default. The future
# package needs parallelly, so it is there whenever chunks are.
session_cores <- function() {
  n <- default_threads()
  if (is.na(n)) as.integer(parallelly::availableCores()) else n
}

# On the worker: its cores, divided among the plan's workers on its host.
chunk_threads <- function(share) {
  threads <- session_cores()
  node <- Sys.info()[["nodename"]]
  here <- if (identical(node, share$node)) "localhost" else node
  together <- sum(share$hosts == here)
  if (together > 1) threads <- threads %/% together
  as.integer(max(1, threads))
}

# Futures for chunks 1..k under the current plan, handed out in chunk order.
# A future's result reaches the parent when its value is asked for, so the
# parent holds one chunk's result at a time. At most as many futures are
# outstanding as the plan has workers: each holds its chunk's rows until it
# is collected, and a worker takes its next chunk as soon as its last is
# collected, without the parent waiting for a free worker. A plan that
# computes in the calling session starts a chunk only when its value is asked
# for, so that it never holds two chunks' results. Asked for chunk 0, it only
# sends the chunks that may be outstanding, where the plan computes them
# elsewhere, so that the workers compute while the caller allocates the
# result.
#
# A chunk that fails, or has not answered `timeout` seconds after it was
# sent, ends the call with a "quintarel_chunk_error" (see chunk_failure());
# the chunks still outstanding are cancelled where the backend can (a
# scheduler's jobs) and dropped otherwise. `describe(i)` says which rows
# chunk i holds.
chunk_futures <- function(k, launch, collect = TRUE, timeout = Inf,
                          describe = function(i) "", call = NULL) {
  workers <- future::nbrOfWorkers()
  ahead <- if (is.finite(workers)) min(k, max(1, workers)) else k
  eager <- !inherits(future::plan("next"), "uniprocess")
  futures <- vector("list", k)
  sent <- rep(NA_real_, k)
  launched <- 0
  start_next <- function() {
    launched <<- launched + 1
    sent[launched] <<- proc.time()[["elapsed"]]
    futures[[launched]] <<- launch(launched)
  }
  fail <- function(i, condition) {
    worker <- future_worker(futures[[i]])
    cancel_futures(futures)
    futures <<- vector("list", k)
    stop(chunk_failure(i, k, describe(i), worker, condition, call))
  }
  function(i) {
    if (i == 0) {
      if (eager) while (launched < ahead) start_next()
      return(invisible(NULL))
    }
    tryCatch(while (launched < min(k, i - 1 + ahead)) start_next(),
             error = function(e) fail(launched, e))
    # The rows of the chunks just sent are garbage only once their launch
    # has returned.
    if (collect) release_memory()
    if (is.finite(timeout)) {
      while (!future::resolved(futures[[i]])) {
        if (proc.time()[["elapsed"]] - sent[i] > timeout)
          fail(i, simpleError(sprintf(
            "no answer within 'chunk_timeout' (%s seconds)", format(timeout))))
        Sys.sleep(0.05)
      }
    }
    value <- tryCatch(future::value(futures[[i]]), error = function(e) fail(i, e))
    futures[i] <<- list(NULL)
    if (eager && launched < k)
      tryCatch(start_next(), error = function(e) fail(launched, e))
    value
  }
}

# The error that ends a chunked call: which chunk failed, its rows (and
# times), the worker where the backend says, and why, with the original
# condition as its `parent`.
chunk_failure <- function(i, k, rows, worker, parent, call = NULL) {
  why <- conditionMessage(parent)
  message <- sprintf("chunk %d of %d%s failed%s: %s", i, k,
                     if (nzchar(rows)) paste0(" (", rows, ")") else "",
                     if (is.null(worker)) "" else paste(" on", worker), why)
  if (inherits(parent, "FutureError"))
    message <- paste0(message, "\nThe plan's workers may be lost with it: ",
                      "set the plan again before the next call (for example ",
                      "plan(multisession) again, or a new cluster for ",
                      "plan(cluster))")
  structure(class = c("quintarel_chunk_error", "quintarel_error", "error",
                      "condition"),
            list(message = message, call = call, chunk = i, rows = rows,
                 worker = worker, parent = parent))
}

# Where a future runs, as far as its backend tells: a cluster's node and
# host, or a scheduler's job.
future_worker <- function(f) {
  if (is.null(f)) return(NULL)
  tryCatch({
    if (inherits(f, "BatchtoolsFuture")) {
      id <- f$config$jobid
      if (is.null(id)) NULL else paste("job", paste(format(unlist(id)), collapse = " "))
    } else if (!is.null(f$node) && !is.null(f$workers)) {
      host <- f$workers[[f$node]]$host
      sprintf("worker %d%s", f$node,
              if (is.null(host)) "" else paste0(" (", as.character(host)[1], ")"))
    }
  }, error = function(e) NULL)
}

# Ends the futures of a failed call: a scheduler's jobs are killed and
# their registries removed (each batchtools future has a registry of its
# own, which would otherwise stay on disk and report the killed job when the
# future is collected), and every future dropped, so that no chunk's result
# is waited for. A worker of a cluster finishes its chunk and is then free
# again.
cancel_futures <- function(futures) {
  for (f in futures) {
    if (is.null(f) || !inherits(f, "BatchtoolsFuture")) next
    reg <- f$config$reg
    if (is.null(reg)) next
    try(suppressMessages({
      batchtools::killJobs(reg = reg)
      batchtools::removeRegistry(wait = 0, reg = reg)
    }), silent = TRUE)
  }
  invisible(NULL)
}

# "rows 201 to 400 (2021-03-01 to 2021-07-30)" for rows `rows` of `time`.
chunk_rows <- function(rows, time) {
  out <- sprintf("rows %d to %d", rows[1], rows[length(rows)])
  index <- tryCatch(if (has_time_index(time)) stats::time(time), error = function(e) NULL)
  if (length(index) >= rows[length(rows)])
    out <- sprintf("%s, %s to %s", out, format(index[rows[1]]),
                   format(index[rows[length(rows)]]))
  out
}

# A future computing job(args) with exactly these globals, so that nothing
# of the calling frame (the whole input) is sent along. A launched future
# keeps its globals, the chunk's rows, until it is dropped, and so does this
# frame, which the future keeps as its environment; they have been sent (or
# evaluated), so they are let go: for a regression, whose input is as large
# as its result, they would otherwise double what the parent holds besides
# the result.
#
# The job is named, not sent: a function of the package would take its
# namespace along, which the worker loads on receiving it, before anything
# could tell it where the package is. The worker first puts the library this
# session loaded the package from before its own (a package installed in a
# library of one's own, or by a build, is found there by workers that share
# the file system), then loads the package.
launch_job <- function(job, args) {
  lib <- dirname(getNamespaceInfo("quintarel", "path"))
  expr <- quote({
    if (dir.exists(lib)) .libPaths(unique(c(lib, .libPaths())))
    do.call(get(job, envir = asNamespace("quintarel")), args)
  })
  globals <- list(job = job, args = args, lib = lib)
  strategy <- future::plan("next")
  # future() hands the backend nothing but its own arguments: a scheduler's
  # settings for this future are given by making it with the plan's backend.
  f <- if (inherits(strategy, "batchtools"))
         do.call(strategy, c(list(expr, substitute = FALSE, globals = globals,
                                  packages = NULL, seed = NULL, lazy = FALSE,
                                  registry = chunk_registry(strategy)),
                             chunk_submission(strategy)), quote = TRUE)
       else future::future(expr, substitute = FALSE, globals = globals,
                           packages = NULL, seed = NULL)
  if (!identical(f$state, "created")) {
    f$globals <- NULL
    rm(args, globals)
  }
  f
}

# The registry settings of a chunk's job under a future.batchtools plan
# `strategy`. Its rows and its result pass through files, which batchtools
# compresses unless told otherwise: the numbers of a chunk hardly compress,
# and gzip costs several times the writing and reading of the file itself,
# on the job and here. They are written as they are, unless the plan's own
# registry settings say how.
chunk_registry <- function(strategy) {
  registry <- tryCatch(eval(formals(strategy)$registry, environment(strategy)),
                       error = function(e) NULL)
  if (!is.list(registry)) registry <- list()
  if (is.null(registry$compress)) registry$compress <- FALSE
  registry
}

# The submission settings of a chunk's job under a scheduler's plan of
# future.batchtools (strategy). batchtools sleeps `scheduler.latency`
# seconds (1 by default) after every submission, for the scheduler to list
# the job; each chunk is a submission of its own, so the chunks of a call
# would wait a second each before the next is sent. A scheduler lists a job
# once its submission has returned, so a tenth of that is asked unless the
# plan says how long.
chunk_submission <- function(strategy) {
  if (!inherits(strategy, "batchtools_template") ||
      "scheduler.latency" %in% names(formals(strategy))) return(list())
  list(scheduler.latency = 0.1)
}

# A progress signal per chunk, relayed from the workers, when progressr is
# installed (shown inside progressr::with_progress() or with global handlers),
# finished when the function that asks for it returns.
chunk_progress <- function(k) {
  if (!requireNamespace("progressr", quietly = TRUE)) return(NULL)
  progressr::progressor(steps = k, envir = parent.frame())
}

report_chunk <- function(progress, i, k) {
  if (!is.null(progress)) progress(sprintf("chunk %d of %d", i, k))
}

# A placed chunk's result, or a sent chunk's rows, are garbage, but R collects
# them only when the heap next grows past its threshold, by which time the
# next chunk has arrived: without a collection the parent would hold several
# chunks besides the result. A collection costs a pass over the whole heap,
# though, far more than it saves for a small chunk: below collect_bytes of
# rows and result per chunk, the garbage of a few chunks is left to R's own
# collections.
release_memory <- function() invisible(gc(verbose = FALSE))
collect_bytes <- 2^26
worth_collecting <- function(plan, cells) {
  max(vapply(plan, function(c) c$end - c$read + 1, numeric(1))) * cells * 8 >=
    collect_bytes
}

# One chunk of quintarel(): every element of the result for the chunk's
# windows, as the routine gives them (the parent writes their numbers into
# the assembled result, or labels them for the sink: an attribute changed
# here would copy the whole array, which the routine's lists share). The
# arguments were checked, and their warnings given, in the calling session.
eigen_chunk_job <- function(x, width, weights, center, scale, order,
                            min_obs, complete_obs, propagate_na, online,
                            share, progress, i, k, n_comps = NULL,
                            at = NULL, obs_weights = NULL) {
  threads <- chunk_threads(share)
  if (all_unweighted(obs_weights)) {
    x[] <- NA_real_
    obs_weights <- NULL
  }
  out <- suppressWarnings(.Call(C_roll_eigen, routine_settings(
    "eigen", x = x, width = width, weights = weights,
    obs_weights = obs_weights, center = center,
    scale = scale, order = order, min_obs = min_obs,
    complete_obs = complete_obs, propagate_na = propagate_na,
    online = online, threads = threads, n_comps = n_comps, at = at)))
  report_chunk(progress, i, k)
  c(out, list(threads = threads))
}

# One chunk of roll_cov(), as eigen_chunk_job's.
cov_chunk_job <- function(x, width, weights, center, scale, min_obs,
                          complete_obs, propagate_na, online, share,
                          progress, i, k, at = NULL, obs_weights = NULL) {
  threads <- chunk_threads(share)
  if (all_unweighted(obs_weights)) {
    x[] <- NA_real_
    obs_weights <- NULL
  }
  out <- suppressWarnings(.Call(C_roll_cov, routine_settings(
    "cov", x = x, width = width, weights = weights,
    obs_weights = obs_weights, center = center,
    scale = scale, min_obs = min_obs, complete_obs = complete_obs,
    propagate_na = propagate_na, online = online, threads = threads,
    at = at)))
  report_chunk(progress, i, k)
  c(out, list(threads = threads))
}

# Whether a chunk's weights per row are all zero. The whole input's were
# checked, so such a chunk is a stretch of rows in no window, and its
# windows are those of rows missing throughout, which the library computes
# (as NA) where it refuses weights that are all zero.
all_unweighted <- function(obs_weights) {
  !is.null(obs_weights) && !any(obs_weights > 0)
}

# One chunk of roll_pcr(): every output of its windows (coefficients,
# R-squared and the inference), one matrix per response, as
# eigen_chunk_job's.
pcr_chunk_job <- function(x, y, width, n_comps, weights, intercept,
                          center, scale, min_obs, complete_obs, propagate_na,
                          online, share, progress, i, k, at = NULL,
                          obs_weights = NULL) {
  threads <- chunk_threads(share)
  if (all_unweighted(obs_weights)) {
    x[] <- NA_real_
    obs_weights <- NULL
  }
  out <- suppressWarnings(.Call(C_roll_pcr, routine_settings(
    "pcr", x = x, y = y, width = width, n_comps = n_comps, weights = weights,
    obs_weights = obs_weights,
    intercept = intercept, center = center, scale = scale, min_obs = min_obs,
    complete_obs = complete_obs, propagate_na = propagate_na,
    online = online, threads = threads, at = at)))
  report_chunk(progress, i, k)
  c(out[pcr_outputs], list(threads = threads))
}

# The numbers of one window of each element of a result: a matrix row, a
# vector element, or a slice of a three-way array.
window_cells <- function(el) {
  d <- dim(el)
  if (length(d) == 3) prod(d[1:2]) else if (is.null(d)) 1 else d[2]
}

# The elements of a result for rows `rows` (every row, or a chunk's),
# labelled as one call labels them: the template's dimnames and the time
# attributes of those rows.
label_elements <- function(out, template, time, rows, n, row_names = NULL) {
  source <- if (is.null(time) || length(rows) == n) time else rows_of(time, rows)
  for (name in names(out)) {
    t <- template[[name]]
    if (is.list(t) && !is.data.frame(t)) {
      # One matrix per response, named as the template's.
      el <- out[[name]]
      names(el) <- names(t) <- seq_along(t)
      el <- label_elements(el, t, time, rows, n, row_names)
      names(el) <- names(template[[name]])
      out[[name]] <- el
      next
    }
    d <- dimnames(t)
    if (length(dim(t)) == 3) {
      dimnames(out[[name]]) <- d
    } else if (is.null(dim(t))) {
      attributes(out[[name]]) <- attributes(t)
    } else {
      if (!is.null(row_names)) d[1] <- list(row_names[rows])
      time_attributes(out[[name]]) <- list(dimnames = d, source = source)
    }
  }
  out
}

# Rows `rows` of a series with its time index (xts, zoo, ts), or of a plain
# matrix or vector with its names.
rows_of <- function(x, rows) {
  if (is.null(x)) return(NULL)
  if (inherits(x, "ts") && !inherits(x, "zoo")) {
    f <- stats::frequency(x)
    return(stats::ts(unclass(x)[rows, , drop = FALSE], frequency = f,
                     start = stats::tsp(x)[1] + (rows[1] - 1) / f))
  }
  if (is.null(dim(x))) x[rows] else x[rows, , drop = FALSE]
}

# quintarel() (and roll_cov(), with its job) in chunks. `template` is the
# result of the call that checked the whole input without computing a
# window: its labels are those of the whole result, `time` is the source of
# its time attributes; `picked` the rows of the windows at a step (NULL:
# every row). `chunking` holds the call's time-out, the call its errors name
# and its `sink` (NULL: assemble the result), with `piece`, which makes the
# result object of a chunk's numbers for the sink (see sink_piece()).
chunked_quintarel <- function(x, template, time, k, args, picked = NULL,
                              job = "eigen_chunk_job",
                              chunking = list(timeout = Inf)) {
  n <- NROW(x)
  p <- NCOL(x)
  # Reference loadings order each window on its own: a chunk needs nothing
  # of the one before.
  order <- !is.null(args$order) && !is_reference_order(args$order) &&
    !isFALSE(as.logical(args$order)[1])
  plan <- chunk_plan(n, k, args$width, picked)
  k <- length(plan)
  m <- if (is.null(picked)) n else length(picked)
  share <- worker_share()
  progress <- chunk_progress(k)
  launch <- function(i) {
    read <- plan[[i]]$read:plan[[i]]$end
    launch_job(job, c(
      list(x = take_rows(x, read), at = plan[[i]]$at),
      chunk_rows_of(args, read), list(share = share, progress = progress, i = i, k = k)))
  }
  per_window <- sum(vapply(template, window_cells, numeric(1)))
  collect <- worth_collecting(plan, p + per_window)
  next_chunk <- chunk_futures(
    k, launch, collect, chunking$timeout,
    function(i) chunk_rows(window_rows(plan[[i]]$pos, picked), time),
    chunking$call)
  next_chunk(0)

  sink <- chunking$sink
  # Every element of the result: the eigenvalues, eigenvectors and, as the
  # arguments ask, the window means and deviations, one row (or slice) per
  # window.
  out <- if (is.null(sink))
           .Call(C_chunk_arrays, lapply(template, result_shape, m))
  sunk <- vector("list", if (is.null(sink)) 0 else k)
  last <- NULL
  for (i in seq_len(k)) {
    piece <- next_chunk(i)
    piece$threads <- NULL
    pos <- plan[[i]]$pos
    if (is.null(sink)) {
      # Written where the result is; one call arranges the chunk to carry on
      # from the window before, as the chunk before left it.
      .Call(C_place_chunk, out, piece[names(out)], pos[1], order)
    } else {
      if (order) {
        if (!is.null(last))
          piece[c("values", "vectors")] <- .Call(
            C_carry_order, piece$values, piece$vectors, last)
        last <- last_window(piece$vectors)
      }
      rows <- window_rows(pos, picked)
      piece <- if (is.null(picked)) label_elements(piece, template, time, rows, n)
               else label_steps(label_windows(piece, template, x, rows), rows,
                                time, x)
      sunk[i] <- list(sink(chunking$piece(piece, rows, owned_rows(plan, i, n)),
                           rows))
    }
    rm(piece)
    if (collect) release_memory()
  }
  if (!is.null(sink)) return(sunk)
  # The labels are set here, on the only reference to the arrays: changed in
  # a function they were passed to, each would be copied whole. Windows at a
  # step are given their times afterwards (label_steps()).
  labels <- window_labels(x, picked)
  for (name in names(out)) {
    t <- template[[name]]
    # As one call: no dimnames where every dimension is unnamed.
    if (length(dim(t)) == 3) {
      dimnames(out[[name]]) <- c(dimnames(t)[1:2], list(labels$windows))
    } else if (is.null(dim(t))) {
      attributes(out[[name]]) <- attributes(t)
    } else {
      if (!is.null(labels$rows) || !is.null(colnames(t)))
        dimnames(out[[name]]) <- list(labels$rows, colnames(t))
      if (is.null(picked))
        for (a in time_attributes) attr(out[[name]], a) <- attr(time, a, exact = TRUE)
    }
  }
  out
}

# The extents of a result element of `m` windows, as the template's.
result_shape <- function(t, m) {
  d <- dim(t)
  if (length(d) == 3) c(d[1:2], m) else if (is.null(d)) m else c(m, d[2])
}

# The eigenvectors of the last window of an array of windows.
last_window <- function(vectors) {
  d <- dim(vectors)
  vectors[seq.int((d[3] - 1) * d[1] * d[2] + 1, length.out = d[1] * d[2])]
}

# A chunk's elements for the sink, for its windows at a step ending at rows
# `rows` of x, labelled as the assembled result's (before label_steps()).
# A piece is one chunk's size: its copies, where a label is set on an array
# the routine's list shares, are not the whole result's.
label_windows <- function(out, template, x, rows) {
  labels <- window_labels(x, rows)
  for (name in names(out)) {
    t <- template[[name]]
    if (length(dim(t)) == 3) {
      dimnames(out[[name]]) <- c(dimnames(t)[1:2], list(labels$windows))
    } else if (is.null(dim(t))) {
      attributes(out[[name]]) <- attributes(t)
    } else {
      dimnames(out[[name]]) <- if (!is.null(labels$rows) || !is.null(colnames(t)))
                                 list(labels$rows, colnames(t))
    }
  }
  out
}

# The rows of x whose data a sink's piece of chunk i carries: from the row
# after the chunk before's last window to its own last window's (the last
# chunk to the last row), so that the pieces' data are the rows of x, each
# once.
owned_rows <- function(plan, i, n) {
  from <- if (i == 1) 1 else plan[[i - 1]]$end + 1
  from:(if (i == length(plan)) n else plan[[i]]$end)
}

# The result object a sink receives for a chunk's windows ending at rows
# `rows` of x: its labelled elements `out`, made an object by `finish(out,
# steps, data)` with the data of the rows `owned` (see owned_rows()) and
# the windows' rows among them (NULL: one window each); `label(out, data)`
# names a piece of every window by the rows of its data.
sink_piece <- function(out, rows, owned, x, finish, label = row_labels) {
  data <- rows_of(x, owned)
  if (identical(as.integer(rows), as.integer(owned)))
    return(finish(label(out, data), NULL, data))
  finish(out, rows - owned[1] + 1, data)
}

# The rows of x at which the windows at positions `pos` end.
window_rows <- function(pos, picked) if (is.null(picked)) pos else picked[pos]

# roll_pcr() in chunks; `template`, `time`, `picked` and `chunking` as for
# chunked_quintarel(). Every output, as the routine gives it and as this
# returns it, is a list of one matrix per response; `chunking$piece` makes
# the result object of a chunk's for the sink.
chunked_roll_pcr <- function(x, y, template, time, k, args, picked = NULL,
                             chunking = list(timeout = Inf)) {
  n <- NROW(x)
  plan <- chunk_plan(n, k, args$width, picked)
  k <- length(plan)
  m <- if (is.null(picked)) n else length(picked)
  share <- worker_share()
  progress <- chunk_progress(k)
  launch <- function(i) {
    read <- plan[[i]]$read:plan[[i]]$end
    launch_job("pcr_chunk_job", c(
      list(x = take_rows(x, read), y = take_rows(y, read), at = plan[[i]]$at),
      chunk_rows_of(args, read), list(share = share, progress = progress, i = i, k = k)))
  }
  # Every output of the result, one matrix per response (pcr_outputs).
  templates <- template[pcr_outputs]
  n_y <- length(templates[[1]])
  per_window <- sum(vapply(templates, function(t)
    sum(vapply(t, ncol, numeric(1))), numeric(1)))
  collect <- worth_collecting(plan, NCOL(x) + NCOL(y) + per_window)
  next_chunk <- chunk_futures(
    k, launch, collect, chunking$timeout,
    function(i) chunk_rows(window_rows(plan[[i]]$pos, picked), time),
    chunking$call)
  next_chunk(0)
  sink <- chunking$sink
  # Made in a loop, not by lapply(): an array referenced from the value of a
  # closure's call counts as shared, and labelling it would copy it.
  out <- NULL
  if (is.null(sink))
    for (name in names(templates))
      out[[name]] <- .Call(C_chunk_arrays, lapply(templates[[name]], result_shape, m))
  sunk <- vector("list", if (is.null(sink)) 0 else k)
  for (i in seq_len(k)) {
    piece <- next_chunk(i)
    piece$threads <- NULL
    pos <- plan[[i]]$pos
    if (is.null(sink)) {
      for (name in names(out))
        .Call(C_place_chunk, out[[name]], piece[[name]], pos[1], FALSE)
    } else {
      rows <- window_rows(pos, picked)
      piece <- if (is.null(picked))
                 label_elements(piece[pcr_outputs], templates, time, rows, n,
                                dimnames(x)[[1]])
               else label_steps(label_responses(piece[pcr_outputs], templates),
                                rows, time, x)
      sunk[i] <- list(sink(chunking$piece(piece, rows, owned_rows(plan, i, n)),
                           rows))
    }
    rm(piece)
    if (collect) release_memory()
  }
  if (!is.null(sink)) return(sunk)
  # Labelled here, on the only reference to the matrices (see
  # chunked_quintarel()); the rows of a selection are given with its times.
  row_names <- if (is.null(picked)) dimnames(x)[[1]]
  for (name in names(out)) {
    for (j in seq_len(n_y)) {
      columns <- colnames(templates[[name]][[j]])
      if (!is.null(row_names) || !is.null(columns))
        dimnames(out[[name]][[j]]) <- list(row_names, columns)
      if (is.null(picked))
        for (a in time_attributes) attr(out[[name]][[j]], a) <- attr(time, a, exact = TRUE)
    }
    names(out[[name]]) <- names(templates[[name]])
  }
  out
}

# A chunk's outputs of roll_pcr() for the sink, for its windows at a step,
# labelled as the assembled result's (before label_steps()): the
# responses' names and the columns.
label_responses <- function(out, templates) {
  for (name in names(out)) {
    for (j in seq_along(out[[name]])) {
      columns <- colnames(templates[[name]][[j]])
      dimnames(out[[name]][[j]]) <- if (!is.null(columns)) list(NULL, columns)
    }
    names(out[[name]]) <- names(templates[[name]])
  }
  out
}
