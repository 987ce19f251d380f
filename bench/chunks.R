# Times quintarel() and roll_pcr() on a long series in 1, 2 and 4 time chunks
# under plan(multisession, workers = 2), and measures the memory of the
# calling session and of one chunk's worker. Prints the speed-up over one
# call (chunks = 1, computed in the calling session on all its cores).
#
# Usage, from the top of the checkout (after `make install`):
#   MALLOC_MMAP_THRESHOLD_=65536 Rscript bench/chunks.R [N] [P] [WIDTH]
# (default N = 1e6, P = 10, WIDTH = 250). Besides the chunk counts, each
# call is timed as one chunk on one worker ("1 worker": the whole call in a
# future, on the worker's one thread, its rows sent there and its result
# back): the baseline of the same resources per process as the chunks'
# workers, against which `vs_one_worker` sets each row. The malloc setting returns large
# freed blocks to the system at once, so that a peak measured after an
# earlier call is not hidden in memory kept from it. BENCH_ROUNDS sets the
# number of alternating rounds over the chunk counts (default 2); the best
# of each is kept. BENCH_CALLS (e.g. "2") times only those calls, by their
# number in the list below.
#
# CPU time is printed beside wall-clock time: on a machine shared with other
# jobs, several processes get a larger share of the cores than one, which
# flatters the chunked calls' wall-clock time. The CPU time counts this
# session and its workers (their time while computing a chunk).
#
# Memory is the kernel's resident-set high-water mark (VmHWM), reset before
# each call by writing 5 to /proc/self/clear_refs (Linux only): the parent's
# rise during the call, and a worker's rise while it computes one chunk, next
# to the chunk's input, which the worker holds before.
source(file.path("bench", "common.R"))
threads_as_given()  # chunks = 1 runs on the session's cores
suppressPackageStartupMessages(library(future))

args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args) >= 1) as.numeric(args[1]) else 1e6
p <- if (length(args) >= 2) as.integer(args[2]) else 10L
width <- if (length(args) >= 3) as.integer(args[3]) else 250L
rounds <- bench_rounds(2)  # alternating; best kept
chunk_counts <- c(1, 2, 4)
workers <- 2L
mb <- function(bytes) bytes / 2^20

status_bytes <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"),
               value = TRUE)
  as.numeric(sub("^[^0-9]*([0-9]+).*$", "\\1", line)) * 1024
}

# CPU seconds (user and system) the worker processes have used so far.
ticks <- as.numeric(system("getconf CLK_TCK", intern = TRUE))
workers_cpu <- function(pids) {
  sum(vapply(pids, function(pid) {
    # The fields after the parenthesised command name; utime and stime are
    # the 14th and 15th of the whole line.
    stat <- readLines(sprintf("/proc/%d/stat", pid))
    fields <- strsplit(sub("^.*\\) ", "", stat), " ")[[1]]
    sum(as.numeric(fields[12:13])) / ticks
  }, 0))
}

# Wall-clock and CPU seconds of f() (this session and its workers) and the
# rise of this session's resident set.
measure <- function(f) {
  invisible(gc(full = TRUE))
  before <- status_bytes("VmRSS")
  writeLines("5", "/proc/self/clear_refs")
  cpu0 <- workers_cpu(pids)
  t <- system.time(res <- f())
  cpu <- t[["user.self"]] + t[["sys.self"]] + workers_cpu(pids) - cpu0
  peak <- status_bytes("VmHWM")
  size <- sum(vapply(result_arrays(res), function(a) 8 * length(a), 0))
  rm(res)
  c(seconds = t[["elapsed"]], cpu = cpu, rise = peak - before, result = size)
}

result_arrays <- function(res) {
  out <- list()
  for (el in unclass(res)) out <- c(out, if (is.list(el)) el else list(el))
  out
}

set.seed(1)
x <- matrix(rnorm(n * p), n, p)
y <- drop(x %*% rnorm(p)) + rnorm(n)
calls <- list(
  quintarel = function(k) quintarel(x, width, chunks = k),
  "quintarel(n_comps = 3)" = function(k) quintarel(x, width, chunks = k, n_comps = 3L),
  roll_pcr = function(k) roll_pcr(x, y, width, chunks = k))
if (length(bench_list("BENCH_CALLS"))) calls <- calls[as.integer(bench_list("BENCH_CALLS"))]

plan(multisession, workers = workers)
# Workers load the package and start their threads before the first timing.
invisible(quintarel(x[1:1000, ], width, chunks = workers))
# Each worker's process id, from futures that run at the same time.
pids <- unique(unlist(lapply(lapply(seq_len(workers), function(i)
  future({ Sys.sleep(1); Sys.getpid() }, seed = NULL)), value)))
stopifnot(length(pids) == workers)

cat(sprintf(paste("n = %.0f, p = %d, width = %d; multisession with %d",
                  "workers; %d cores in this session, %d threads for",
                  "chunks = 1\n\n"),
            n, p, width, workers, parallelly::availableCores(),
            quintarel:::session_cores()))
# The whole call on one worker, whose one thread computes it.
on_one_worker <- function(fun) {
  expr <- switch(fun,
    quintarel = quote(quintarel(x, width)),
    "quintarel(n_comps = 3)" = quote(quintarel(x, width, n_comps = 3L)),
    roll_pcr = quote(roll_pcr(x, y, width)))
  globals <- if (fun == "roll_pcr") list(x = x, y = y, width = width)
             else list(x = x, width = width)
  value(future(expr, substitute = FALSE, globals = globals,
               packages = "quintarel", seed = NULL))
}
settings <- c(as.character(chunk_counts), "1 worker")
rows <- list()
for (fun in names(calls)) {
  best <- matrix(Inf, length(settings), 4,
                 dimnames = list(settings,
                                 c("seconds", "cpu", "rise", "result")))
  for (r in seq_len(rounds)) for (i in seq_along(settings)) {
    m <- measure(function()
      if (i > length(chunk_counts)) on_one_worker(fun)
      else calls[[fun]](chunk_counts[i]))
    best[i, ] <- pmin(best[i, ], m)
  }
  for (i in seq_along(settings))
    rows[[length(rows) + 1]] <- data.frame(
      call = fun, chunks = settings[i], seconds = best[i, "seconds"],
      speedup = best[1, "seconds"] / best[i, "seconds"],
      vs_one_worker = best[length(settings), "seconds"] / best[i, "seconds"],
      cpu_seconds = best[i, "cpu"],
      result_MB = mb(best[i, "result"]), parent_rise_MB = mb(best[i, "rise"]),
      rise_over_result = best[i, "rise"] / best[i, "result"])
}
table <- do.call(rbind, rows)
print(format(table, digits = 3), row.names = FALSE)

# What one chunk's worker needs: the second chunk of 4 (with the width - 1
# rows before its first window), computed by the job the chunked calls send,
# in a worker.
cat("\nOne chunk of 4 in a worker (input held before; rise while computing,",
    "result kept):\n")
chunk <- quintarel:::chunk_plan(n, 4, width)[[2]]
rows_of_chunk <- chunk$read:chunk$end
share <- quintarel:::worker_share()
jobs <- list(
  quintarel = list(fn = quintarel:::eigen_chunk_job, args = list(
    x = x[rows_of_chunk, , drop = FALSE], at = chunk$at, width = width,
    weights = NULL, center = TRUE, scale = FALSE, order = FALSE,
    min_obs = width, complete_obs = TRUE, propagate_na = FALSE, online = TRUE,
    share = share, progress = NULL, i = 1, k = 1)),
  roll_pcr = list(fn = quintarel:::pcr_chunk_job, args = list(
    x = x[rows_of_chunk, , drop = FALSE], y = y[rows_of_chunk], at = chunk$at,
    width = width, n_comps = p, weights = NULL, intercept = TRUE,
    center = TRUE, scale = FALSE, min_obs = width, complete_obs = TRUE,
    propagate_na = FALSE, online = TRUE, share = share, progress = NULL,
    i = 1, k = 1)))
for (fun in names(jobs)) {
  job <- jobs[[fun]]
  f <- future({
    status <- function(field) {
      line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"),
                   value = TRUE)
      as.numeric(sub("^[^0-9]*([0-9]+).*$", "\\1", line)) * 1024
    }
    input <- 8 * (length(job$args$x) + length(job$args$y))
    invisible(gc(full = TRUE))
    before <- status("VmRSS")
    writeLines("5", "/proc/self/clear_refs")
    res <- do.call(job$fn, job$args)
    rise <- status("VmHWM") - before
    kept <- 8 * sum(vapply(res[setdiff(names(res), "threads")], function(el)
      if (is.list(el)) sum(lengths(el)) else length(el), 0))
    c(input = input, rise = rise, kept = kept)
  }, globals = list(job = job), seed = NULL)
  m <- value(f)
  cat(sprintf("  %-9s input %7.1f MB, rise %7.1f MB, chunk result %7.1f MB,",
              fun, mb(m[["input"]]), mb(m[["rise"]]), mb(m[["kept"]])),
      sprintf("rise / result %.2f\n", m[["rise"]] / m[["kept"]]))
}
plan(sequential)
