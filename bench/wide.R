# quintarel(n_comps = 3) on wide windows (width 250, p = 500, one market
# factor with drifting loadings over noise, equal weights) against the
# Gram-side floor (bench/gram_floor: per window, centre the rows, dsyrk to
# 250 x 250, dsyevr for the top three, map back), both on the same threads.
# Package and floor alternate in rounds; the best of each is kept. Run from
# the top of the checkout: `make bench-wide` (BENCH_N sets the rows;
# BENCH_BASELINE_LIB adds another build's time).
source(file.path("bench", "common.R"))
stopifnot(file.exists(file.path("bench", "gram_floor")))

n <- as.integer(bench_env("BENCH_N", "350"))
p <- 500L
width <- 250L
k <- 3L
rounds <- bench_rounds(3)
case <- bench_case(sprintf("x <- bench_x(%d, %d, 'market')", n, p),
                   sprintf("quintarel(x, %d, n_comps = %d)", width, k))
call <- local_call(case)
x <- case$env$x

floor_largest <- NA
tm <- alternate(c(list(floor = function() {
  f <- gram_floor_run(x, width, 1)
  floor_largest <<- f[["largest"]]
  c(wall = f[["wall"]])
}), package_sides(case, 1)), rounds)
invisible(bench_counters())
fit <- call()
engines <- bench_counters()$engines
pk <- tm$package[["wall"]]; fl <- tm$floor[["wall"]]
# The floor's largest value of the last window, against the package's.
agree <- abs(floor_largest - fit$values[n, 1]) / fit$values[n, 1]
used <- engines[engines > 0]
cat(sprintf(paste0("wide windows: n = %d, p = %d, width %d, market, k = %d, ",
                   "%s threads, %d windows; load average %s\n"), n, p, width, k,
            threads, n - width + 1L, load_average()))
cat(sprintf("  package %.3f s, Gram-side floor %.3f s, ratio %.3f (target <= 0.5)\n",
            pk, fl, pk / fl))
if (!is.null(tm$baseline))
  cat(sprintf("  baseline (%s) %.3f s, new / old %.2f\n", baseline_lib,
              tm$baseline[["wall"]], pk / tm$baseline[["wall"]]))
cat(sprintf("  engines: %s; largest value of the last window vs the floor's, relative: %.1e\n",
            paste(names(used), used, sep = " ", collapse = ", "), agree))
