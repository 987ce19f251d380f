# roll_cov() against quintarel()'s moments stage on the same data and
# threads, and against the per-window cov.wt() loop a user would write; then
# quintarel() with step = 21 against the same call without a step (20,000 x
# 100, full decomposition). Sides alternate in rounds; the best of each is
# kept. Run from the top of the checkout: `Rscript bench/roll_cov.R` (also in
# `make bench`; BENCH_QUICK=1 for small sizes).
#
# The moments stage is the driver's own clock (bench_counters()$
# moments_seconds, moments/driver.h): per block of windows, the wall time
# from the start of its first moments part (a row segment) to the end of its
# last, summed over the blocks. In quintarel() those parts run first in the
# stage that also runs the previous block's decompositions, so every thread
# takes moments parts until none is left; the clock is the passes on the
# call's threads, with the first touch of the result cube they write. It
# leaves out what is not a moments pass: R's allocation of the result (at
# this size a full collection of R's heap), the set-up of each block, the
# rows before the first window that can hold min_obs rows, and the sink's
# own work. roll_cov()'s own clock (the same passes, in its own blocks) is
# printed beside it: roll_cov() minus that clock is what roll_cov() costs
# besides the passes.
source(file.path("bench", "common.R"))
bench_header("roll_cov() and step")

rounds <- bench_rounds(3)
width <- 250L
n <- if (quick) 2000L else 10000L
cat(sprintf("roll_cov(x, %d), n = %d, equal weights, %s threads\n", width, n,
            threads))
rows <- list()
for (p in c(10L, 50L)) {
  x <- bench_x(n, p, "factor")
  moments_stage <- function() {
    invisible(bench_counters())
    invisible(quintarel(x, width))
    c(wall = bench_counters()$moments_seconds)
  }
  # The call's wall time and its own moments clock, in the same run.
  cov_call <- function() {
    invisible(bench_counters())
    t <- time_best(function() roll_cov(x, width), 1)
    c(t, own_moments = bench_counters()$moments_seconds)
  }
  # The loop's cost per window, from the windows of the last 500 rows.
  loop_windows <- 500L
  loop <- function() {
    out <- array(NA_real_, c(p, p, n))
    t <- system.time(for (i in (n - loop_windows + 1):n)
      out[, , i] <- stats::cov.wt(x[(i - width + 1):i, ])$cov)
    c(wall = t[["elapsed"]] * n / loop_windows)
  }
  tm <- alternate(list(
    roll_cov = cov_call,
    moments = moments_stage,
    loop = loop), rounds)
  fit <- roll_cov(x, width)
  ref <- stats::cov.wt(x[(n - width + 1):n, ])$cov
  rows[[length(rows) + 1]] <- data.frame(
    p = p,
    "roll_cov s" = sprintf("%.3f", tm$roll_cov[["wall"]]),
    "its moments s" = sprintf("%.3f", tm$roll_cov[["own_moments"]]),
    "moments stage s" = sprintf("%.3f", tm$moments[["wall"]]),
    "roll_cov / moments" = sprintf("%.2f (<= 1)",
                                   tm$roll_cov[["wall"]] / tm$moments[["wall"]]),
    "cov.wt loop s" = sprintf("%.2f", tm$loop[["wall"]]),
    "loop / roll_cov" = sprintf("%.0f (>= 30)",
                                tm$loop[["wall"]] / tm$roll_cov[["wall"]]),
    "last window vs cov.wt" = sprintf("%.1e", max(abs(fit$matrices[, , n] - ref)) /
                                                max(abs(ref))),
    check.names = FALSE)
}
print(do.call(rbind, rows), row.names = FALSE)

n_step <- if (quick) 3000L else 20000L
p_step <- if (quick) 40L else 100L
x <- bench_x(n_step, p_step, "factor")
cat(sprintf("\nquintarel(x, %d) on %d x %d, step = 21 against no step, %s threads; load average %s\n",
            width, n_step, p_step, threads, load_average()))
tm <- alternate(list(
  every = function() time_best(function() quintarel(x, width), 1),
  step = function() time_best(function() quintarel(x, width, step = 21), 1),
  step_moments = function() {
    invisible(bench_counters())
    invisible(quintarel(x, width, step = 21))
    c(wall = bench_counters()$moments_seconds)
  }), rounds)
cat(sprintf("  no step %.3f s, step = 21 %.3f s (its moments passes %.3f s), ratio %.3f (target <= 0.1)\n",
            tm$every[["wall"]], tm$step[["wall"]], tm$step_moments[["wall"]],
            tm$step[["wall"]] / tm$every[["wall"]]))
cat(sprintf("load average at end: %s\n", load_average()))
