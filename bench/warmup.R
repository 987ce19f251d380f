# The fixed cost of windows that can never be computed: p = 300, width 500
# and n = 540, so 499 of the 540 windows hold fewer than min_obs = width rows
# and are NA, and 41 are computed. Times the package (online) against the
# floor (bench/floor: LAPACK alone on the 41 computed windows),
# both on BENCH_THREADS threads (default 2), in alternating rounds.
#
# Usage: make bench/floor; Rscript bench/warmup.R [library]
# (the library holding the build to time; BENCH_LIB does the same, and
# BENCH_BASELINE_LIB adds another build's times).
args <- commandArgs(trailingOnly = TRUE)
if (length(args)) Sys.setenv(BENCH_LIB = args[1])
source(file.path("bench", "common.R"))

n <- 540
p <- 300
width <- 500
rounds <- bench_rounds(3)
case <- bench_case(sprintf("x <- bench_x(%d, %d)", n, p),
                   sprintf("quintarel(x, %d)", width))
invisible(quintarel(matrix(rnorm(60), 20, 3), 5))  # starts the threads

tm <- alternate(c(list(floor = floor_side("eigen", n - width + 1, p, width)),
                  package_sides(case)), rounds)
fl <- tm$floor
res <- do.call(rbind, tm)
res <- cbind(res, wall_ratio = res[, "wall"] / fl[["wall"]],
             cpu_ratio = res[, "cpu"] / fl[["cpu"]])
cat(sprintf("n = %d, p = %d, width = %d, %s threads; load average %s\n", n, p,
            width, threads, load_average()))
print(round(res, 3))
