# Two threads against one: each case is run in turn on 1 and 2 threads
# (RCPP_PARALLEL_NUM_THREADS, read at every call), `rounds` times, and the
# ratio of the medians of the wall-clock times is printed.
#
# On a machine shared with other jobs the wall-clock ratio is depressed:
# each thread waits its turn for a core. The kernel counts, per thread, the
# time it ran and the time it waited runnable (/proc/self/task/*/schedstat,
# Linux): `main_ratio` is R's thread's running time on 1 thread over that on
# 2. R's thread starts every stage and is the last to leave it, and it does
# not sleep while the helpers work (`main_sleep`, the wall-clock time it
# neither ran nor waited for a core, stays near 0), so its running time is
# the call's wall-clock time on an idle machine; `helper_share` is the
# helpers' part of all running time (0.5: an even split). Where R's thread
# does sleep (`main_sleep_2` well above 0: it waits for a chain another
# thread runs, as in the leading components' case) its running time is no
# such estimate, and main_ratio overstates the speed-up. `est_ratio` then
# counts R's sleep at the rate the helpers made progress meanwhile: R's
# thread's running time plus its sleep times the helpers' running time over
# their running and waiting time, on 2 threads, against R's running time on
# 1 (equal to main_ratio where R's thread never sleeps).
#
# R collects its garbage when the result is allocated if its vector heap
# is below the result's size, a full collection of the session's heap (26
# to 36 ms here, serial, whatever the threads). One gc() before a call
# leaves the heap grown after a call that collected, so that only every
# other call collected, and with the alternating order the 2-thread side
# got one such call more than the other in an odd number of rounds, and
# its median with it. Two gc() calls bring the heap back to its floor
# before every call, so every call collects once on either side: `gc_2`
# is that collection's median time in the 2-thread calls and
# `ratio_without_gc` the wall-clock ratio of the calls without it.
#
# Usage, from the top of the checkout (after `make install`):
#   Rscript bench/threads.R
# BENCH_ROUNDS sets the alternating rounds (default 5); BENCH_QUICK=1 runs
# smaller sizes, for checking the script; BENCH_CASES (e.g. "2,3") runs only
# those cases, by their number in the table.
source(file.path("bench", "common.R"))
options(width = 200)
rounds <- bench_rounds(5)
sz <- function(n) if (quick) max(n %/% 10, 600) else n

cases <- list(
  list(name = "quintarel p = 10, n = 20000, width 250", n = sz(20000), p = 10,
       call = function(x, y) quintarel(x, 250)),
  list(name = "quintarel p = 100, n = 1000, width 500", n = 1000, p = 100,
       call = function(x, y) quintarel(x, 500)),
  list(name = "quintarel n_comps = 3, p = 300, n = 800, width 500",
       n = if (quick) 600 else 800, p = 300,
       call = function(x, y) quintarel(x, 500, n_comps = 3)),
  list(name = "roll_pcr p = 10, n = 20000, width 250", n = sz(20000), p = 10,
       call = function(x, y) roll_pcr(x, y, 250)),
  # No target: what one call gains from its threads bounds what time chunks
  # on the same cores can gain over it (bench/chunks.R).
  list(name = "quintarel n_comps = 3, p = 10, n = 20000, width 250",
       n = sz(20000), p = 10, target = NA,
       call = function(x, y) quintarel(x, 250, n_comps = 3))
)

if (length(bench_list("BENCH_CASES")))
  cases <- cases[as.integer(bench_list("BENCH_CASES"))]

# Seconds each thread of this process has run and waited runnable, by
# thread id; zeros where schedstat is missing.
sched_times <- function() {
  tids <- list.files("/proc/self/task")
  vapply(tids, function(t) {
    s <- tryCatch(scan(sprintf("/proc/self/task/%s/schedstat", t),
                       quiet = TRUE), error = function(e) c(0, 0, 0))
    s[1:2] / 1e9
  }, numeric(2))
}

one_run <- function(case, x, y, threads) {
  Sys.setenv(RCPP_PARALLEL_NUM_THREADS = threads)
  invisible(gc())
  invisible(gc())
  g <- gc.time()[3]
  a <- sched_times()
  t <- system.time(res <- case$call(x, y), gcFirst = FALSE)[["elapsed"]]
  b <- sched_times()
  collected <- gc.time()[3] - g
  d <- b[, colnames(b) %in% colnames(a), drop = FALSE] -
    a[, colnames(b)[colnames(b) %in% colnames(a)], drop = FALSE]
  main <- as.character(Sys.getpid())
  helpers <- colnames(d) != main
  run_h <- sum(d[1, helpers])
  busy_h <- run_h + sum(d[2, helpers])
  sleep <- t - sum(d[, main])
  setNames(c(t, collected, d[1, main], sleep, run_h,
             d[1, main] + if (busy_h > 0) sleep * run_h / busy_h else 0),
           c("wall", "gc", "main_run", "main_sleep", "helpers_run", "estimate"))
}

rows <- lapply(cases, function(case) {
  x <- bench_x(case$n, case$p)
  y <- bench_y(x)
  one_run(case, x, y, 2)  # warm-up: pages, the thread pool
  tm <- attr(alternate(list("1" = function() one_run(case, x, y, 1),
                            "2" = function() one_run(case, x, y, 2)), rounds),
             "rounds")
  t1 <- tm[["1"]]; t2 <- tm[["2"]]
  data.frame(case = case$name,
             wall_1 = median(t1[, "wall"]), wall_2 = median(t2[, "wall"]),
             wall_ratio = median(t1[, "wall"]) / median(t2[, "wall"]),
             gc_2 = median(t2[, "gc"]),
             ratio_without_gc = median(t1[, "wall"] - t1[, "gc"]) /
               median(t2[, "wall"] - t2[, "gc"]),
             main_ratio = median(t1[, "main_run"]) / median(t2[, "main_run"]),
             main_sleep_2 = median(t2[, "main_sleep"]),
             est_ratio = median(t1[, "estimate"]) / median(t2[, "estimate"]),
             helper_share = median(t2[, "helpers_run"] /
                                   (t2[, "helpers_run"] + t2[, "main_run"])),
             target = if (is.null(case$target)) 1.6 else case$target)
})
res <- do.call(rbind, rows)
cat(sprintf("Two threads over one, %d alternating rounds (medians; seconds)\n",
            rounds))
print(format(res, digits = 3), row.names = FALSE)
Sys.unsetenv("RCPP_PARALLEL_NUM_THREADS")
