# Long series in time chunks, each computed as a future.
#
# A window depends only on its own rows and on the weights by age, so the
# rows can be cut into contiguous chunks, each computed on its own once it is
# extended backwards by the width - 1 rows that its first windows reach back
# to. The parent sends each chunk (and nothing else of the data) to a future,
# keeps at most one future per worker outstanding, receives the chunks' results
# one at a time in chunk order and writes each into the assembled result.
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

# How many chunks the rows of `x` are cut into: at most one a row. Errors
# name `call`, the user's. Whether the input can be computed at all, within
# its size limits, is for the library's checks to say, on the whole input:
# see the calls in quintarel() and roll_pcr().
chunk_count <- function(chunks, x, call) {
  min(check_chunks(chunks, call), max(1, NROW(x)))
}

# Rows `rows` of a vector or matrix, without its attributes other than dim
# and dimnames: the chunks go to the library as plain data, and the time
# attributes of the whole input are put on the assembled result.
take_rows <- function(x, rows) {
  if (is.null(dim(x))) return(.subset(x, rows))
  .subset(x, rows, seq_len(ncol(x)), drop = FALSE)
}

# The arguments of a chunk's job: the call's, with the weights per row cut
# to the rows it reads.
chunk_rows_of <- function(args, read) {
  if (!is.null(args$obs_weights))
    args$obs_weights <- args$obs_weights[read]
  args
}

# Contiguous chunks of nearly equal size: chunk i computes the windows of rows
# start[i] to end[i], reads its rows from read[i] and keeps its windows from
# the keep[i]-th on.
chunk_table <- function(n, chunks, lead) {
  end <- (seq_len(chunks) * n) %/% chunks
  start <- c(1, end[-chunks] + 1)
  read <- pmax(1, start - lead)
  data.frame(read = read, start = start, end = end, keep = start - read + 1)
}

# The chunks as a list, one element a chunk: `read` and `end`, the rows it
# reads; `at`, the rows of its computed windows among them (NULL: every
# window from its start on); `keep`, its first computed window kept;
# `pos`, the positions of the kept windows in the result. Without `rows`
# (every window computed) these are chunk_table()'s chunks, which compute
# `lead` windows before their own. With `rows`, each chunk computes the
# windows of `rows` ending in its rows, reading back `width - 1` rows from
# the first, and `before` more computed windows before its own (the one
# the ordering carries on from); chunks without a window are left out.
chunk_plan <- function(n, chunks, lead, width, rows = NULL, before = 0) {
  table <- chunk_table(n, chunks, lead)
  if (is.null(rows))
    return(lapply(seq_len(nrow(table)), function(i) list(
      read = table$read[i], end = table$end[i], at = NULL,
      keep = table$keep[i], pos = table$start[i]:table$end[i])))
  plan <- lapply(seq_len(nrow(table)), function(i) {
    pos <- which(rows >= table$start[i] & rows <= table$end[i])
    if (!length(pos)) return(NULL)
    first <- max(1, pos[1] - before)
    picked <- rows[first:pos[length(pos)]]
    read <- max(1, picked[1] - width + 1)
    list(read = read, end = picked[length(picked)], at = picked - read + 1,
         keep = pos[1] - first + 1, pos = pos)
  })
  plan[!vapply(plan, is.null, logical(1))]
}

# What a chunk's worker may use: the cores its plan gives it (see
# given_cores()), and when it runs on the calling machine at most its share
# of that machine's cores. Multisession workers are given one core each, and a
# scheduler's job what it reserved; workers started by hand on the calling
# machine (a local PSOCK cluster) are told nothing and would each take every
# core.
worker_share <- function() {
  workers <- future::nbrOfWorkers()
  share <- if (is.finite(workers)) max(1, session_cores() %/% workers) else NA
  list(node = Sys.info()[["nodename"]], share = share)
}

# The cores of this session, as the package uses them by default. The future
# package needs parallelly, so it is there whenever chunks are.
session_cores <- function() {
  n <- default_threads()
  if (is.na(n)) as.integer(parallelly::availableCores()) else n
}

chunk_threads <- function(share) {
  threads <- session_cores()
  if (!is.na(share$share) && identical(Sys.info()[["nodename"]], share$node))
    threads <- min(threads, share$share)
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
chunk_futures <- function(k, launch, collect = TRUE) {
  workers <- future::nbrOfWorkers()
  ahead <- if (is.finite(workers)) min(k, max(1, workers)) else k
  eager <- !inherits(future::plan("next"), "uniprocess")
  futures <- vector("list", k)
  launched <- 0
  start_next <- function() {
    launched <<- launched + 1
    futures[[launched]] <<- launch(launched)
  }
  function(i) {
    if (i == 0) {
      if (eager) while (launched < ahead) start_next()
      return(invisible(NULL))
    }
    while (launched < min(k, i - 1 + ahead)) start_next()
    # The rows of the chunks just sent are garbage only once their launch
    # has returned.
    if (collect) release_memory()
    value <- future::value(futures[[i]])
    futures[i] <<- list(NULL)
    if (eager && launched < k) start_next()
    value
  }
}

# A future computing job(args) with exactly these globals, so that nothing
# of the calling frame (the whole input) is sent along. A launched future
# keeps its globals, the chunk's rows, until it is dropped, and so does this
# frame, which the future keeps as its environment; they have been sent (or
# evaluated), so they are let go: for a regression, whose input is as large
# as its result, they would otherwise double what the parent holds besides
# the result.
launch_job <- function(job, args) {
  f <- future::future(quote(do.call(job, args)), substitute = FALSE,
                      globals = list(job = job, args = args),
                      packages = "quintarel", seed = NULL)
  if (!identical(f$state, "created")) {
    f$globals <- NULL
    rm(args)
  }
  f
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
# windows, without the extension's, as plain numbers. The arguments were
# checked, and their warnings given, in the calling session.
eigen_chunk_job <- function(x, keep, width, weights, center, scale, order,
                            min_obs, complete_obs, propagate_na, online,
                            share, progress, i, k, n_comps = NULL,
                            at = NULL, obs_weights = NULL) {
  threads <- chunk_threads(share)
  out <- suppressWarnings(.Call(C_roll_eigen, routine_settings(
    "eigen", x = x, width = width, weights = weights,
    obs_weights = obs_weights, center = center,
    scale = scale, order = order, min_obs = min_obs,
    complete_obs = complete_obs, propagate_na = propagate_na,
    online = online, threads = threads, n_comps = n_comps, at = at)))
  attr(out, "rows") <- NULL
  plain_chunk(out, keep, progress, i, k, threads)
}

# One chunk of roll_cov(), as eigen_chunk_job's.
cov_chunk_job <- function(x, keep, width, weights, center, scale, min_obs,
                          complete_obs, propagate_na, online, share,
                          progress, i, k, at = NULL, obs_weights = NULL) {
  threads <- chunk_threads(share)
  out <- suppressWarnings(.Call(C_roll_cov, routine_settings(
    "cov", x = x, width = width, weights = weights,
    obs_weights = obs_weights, center = center,
    scale = scale, min_obs = min_obs, complete_obs = complete_obs,
    propagate_na = propagate_na, online = online, threads = threads,
    at = at)))
  attr(out, "decisions") <- NULL
  attr(out, "rows") <- NULL
  plain_chunk(out, keep, progress, i, k, threads)
}

# A chunk's elements from its keep-th window on, as plain numbers.
plain_chunk <- function(out, keep, progress, i, k, threads) {
  for (name in names(out)) {
    el <- out[[name]]
    out[name] <- list(NULL)
    d <- dim(el)
    if (keep > 1) {
      # The slices of the windows kept are one contiguous run of the array:
      # taken as a vector range, without the index arithmetic of an array
      # subset.
      el <- if (length(d) == 3)
              array(el[seq.int((keep - 1) * d[1] * d[2] + 1, length(el))],
                    c(d[1:2], d[3] - keep + 1))
            else if (is.null(d)) el[keep:length(el)]
            else el[keep:d[1], , drop = FALSE]
    }
    attributes(el) <- list(dim = dim(el))
    out[[name]] <- el
  }
  report_chunk(progress, i, k)
  c(out, list(threads = threads))
}

# One chunk of roll_pcr(): every output of its windows (coefficients,
# R-squared and the inference), one matrix per response, as plain numbers.
pcr_chunk_job <- function(x, y, keep, width, n_comps, weights, intercept,
                          center, scale, min_obs, complete_obs, propagate_na,
                          online, share, progress, i, k, at = NULL,
                          obs_weights = NULL) {
  threads <- chunk_threads(share)
  out <- suppressWarnings(.Call(C_roll_pcr, routine_settings(
    "pcr", x = x, y = y, width = width, n_comps = n_comps, weights = weights,
    obs_weights = obs_weights,
    intercept = intercept, center = center, scale = scale, min_obs = min_obs,
    complete_obs = complete_obs, propagate_na = propagate_na,
    online = online, threads = threads, at = at)))
  attr(out, "decisions") <- NULL
  plain <- function(m) {
    if (keep > 1) m <- m[keep:nrow(m), , drop = FALSE]
    attributes(m) <- list(dim = dim(m))
    m
  }
  out <- lapply(out[pcr_outputs], function(per_response)
    lapply(unname(per_response), plain))
  report_chunk(progress, i, k)
  c(out, list(threads = threads))
}

# The numbers of one window of each element of a result: a matrix row, a
# vector element, or a slice of a three-way array.
window_cells <- function(el) {
  d <- dim(el)
  if (length(d) == 3) prod(d[1:2]) else if (is.null(d)) 1 else d[2]
}

# quintarel() in chunks. `template` is the result of the call that checked
# the whole input without computing a window: its labels are those of the
# whole result, `time` is the source of its time attributes.
chunked_quintarel <- function(x, template, time, k, args, picked = NULL,
                              job = eigen_chunk_job) {
  n <- NROW(x)
  p <- NCOL(x)
  # Reference loadings order each window on its own: a chunk needs nothing
  # of the one before.
  order <- !is.null(args$order) && !is_reference_order(args$order) &&
    !isFALSE(as.logical(args$order)[1])
  # With order = TRUE a chunk also computes the window just before its first:
  # it holds exactly the rows of that window in one call, so the chunk's
  # ordering starts again at its first window exactly when one call's does
  # (after an NA window), and otherwise continues from a window of the same
  # vectors.
  plan <- chunk_plan(n, k, args$width - 1 + order, args$width, picked, order)
  k <- length(plan)
  m <- if (is.null(picked)) n else length(picked)
  share <- worker_share()
  progress <- chunk_progress(k)
  launch <- function(i) {
    read <- plan[[i]]$read:plan[[i]]$end
    launch_job(job, c(
      list(x = take_rows(x, read), keep = plan[[i]]$keep, at = plan[[i]]$at),
      chunk_rows_of(args, read), list(share = share, progress = progress, i = i, k = k)))
  }
  per_window <- sum(vapply(template, window_cells, numeric(1)))
  collect <- worth_collecting(plan, p + per_window)
  next_chunk <- chunk_futures(k, launch, collect)
  next_chunk(0)

  # Every element of the result: the eigenvalues, eigenvectors and, as the
  # arguments ask, the window means and deviations, one row (or slice) per
  # window.
  # Every element is written by exactly one chunk, so the memory is only
  # zeroed (by the system, without a pass of R's), never filled.
  out <- lapply(template, function(t) {
    el <- double(m * window_cells(t))
    dim(el) <- if (length(dim(t)) == 3) c(dim(t)[1:2], m)
               else if (!is.null(dim(t))) c(m, ncol(t))
    el
  })
  # p variables by k components (k = p unless n_comps asks for fewer), or
  # p by p covariances.
  cube <- which(vapply(template, function(t) length(dim(t)) == 3,
                       logical(1)))[1]
  pk <- dim(template[[cube]])[1:2]
  for (i in seq_len(k)) {
    piece <- next_chunk(i)
    rows <- plan[[i]]$pos
    if (order && rows[1] > 1) {
      # One call arranges the chunk's first window against the window
      # before, as the previous chunk left it, and the rest follow.
      piece[c("values", "vectors")] <- .Call(
        C_carry_order, piece$values, piece$vectors,
        out$vectors[seq.int((rows[1] - 2) * prod(pk) + 1,
                            length.out = prod(pk))])
    }
    for (name in names(out)) {
      if (length(dim(out[[name]])) == 3)
        out[[name]][seq.int((rows[1] - 1) * prod(pk) + 1,
                            length.out = length(piece[[name]]))] <- piece[[name]]
      else if (is.null(dim(out[[name]]))) out[[name]][rows] <- piece[[name]]
      else out[[name]][rows, ] <- piece[[name]]
    }
    rm(piece)
    if (collect) release_memory()
  }
  for (name in names(out)) {
    if (length(dim(out[[name]])) == 3) {
      dimnames(out[[name]]) <- dimnames(template[[name]])
    } else if (is.null(dim(out[[name]]))) {
      attributes(out[[name]]) <- attributes(template[[name]])
    } else {
      time_attributes(out[[name]]) <- list(
        dimnames = dimnames(template[[name]]),
        source = if (is.null(picked)) time)
    }
  }
  out
}

# roll_pcr() in chunks; `template` and `time` as for chunked_quintarel().
# Every output, as the routine gives it and as this returns it, is a list of
# one matrix per response.
chunked_roll_pcr <- function(x, y, template, time, k, args, picked = NULL) {
  n <- NROW(x)
  plan <- chunk_plan(n, k, args$width - 1, args$width, picked)
  k <- length(plan)
  m <- if (is.null(picked)) n else length(picked)
  share <- worker_share()
  progress <- chunk_progress(k)
  launch <- function(i) {
    read <- plan[[i]]$read:plan[[i]]$end
    launch_job(pcr_chunk_job, c(
      list(x = take_rows(x, read), y = take_rows(y, read),
           keep = plan[[i]]$keep, at = plan[[i]]$at),
      chunk_rows_of(args, read), list(share = share, progress = progress, i = i, k = k)))
  }
  # Every output of the result, one matrix per response (pcr_outputs).
  templates <- template[pcr_outputs]
  n_y <- length(templates[[1]])
  per_window <- sum(vapply(templates, function(t)
    sum(vapply(t, ncol, numeric(1))), numeric(1)))
  collect <- worth_collecting(plan, NCOL(x) + NCOL(y) + per_window)
  next_chunk <- chunk_futures(k, launch, collect)
  next_chunk(0)
  out <- lapply(templates, function(t)
    lapply(t, function(tm) matrix(NA_real_, m, ncol(tm))))
  for (i in seq_len(k)) {
    piece <- next_chunk(i)
    rows <- plan[[i]]$pos
    for (name in names(out))
      for (j in seq_len(n_y))
        out[[name]][[j]][rows, ] <- piece[[name]][[j]]
    rm(piece)
    if (collect) release_memory()
  }

  # As one call: the row names of x (those of a selection are given with
  # its times).
  full_rows <- function(d) {
    d[1] <- list(if (is.null(picked)) dimnames(x)[[1]])
    d
  }
  for (name in names(out)) for (j in seq_len(n_y))
    time_attributes(out[[name]][[j]]) <- list(
      dimnames = full_rows(dimnames(templates[[name]][[j]])),
      source = if (is.null(picked)) time)
  out
}
