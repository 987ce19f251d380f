# The fixed cost of windows that can never be computed: p = 300, width 500
# and n = 540, so 499 of the 540 windows hold fewer than min_obs = width rows
# and are NA, and 41 are computed. Times the package (online) against the
# floor (bench/floor: LAPACK alone on the 41 computed windows),
# both on BENCH_THREADS threads (default 2), in alternating rounds.
#
# Usage: make bench/floor; Rscript bench/warmup.R [library]
args <- commandArgs(trailingOnly = TRUE)
.libPaths(c(if (length(args)) args[1] else "build/lib", .libPaths()))
threads <- Sys.getenv("BENCH_THREADS", "2")
Sys.setenv(RCPP_PARALLEL_NUM_THREADS = threads)
suppressPackageStartupMessages(library(quintarel))

n <- 540
p <- 300
width <- 500
reps <- 3L
rounds <- 3L
set.seed(1)
x <- matrix(rnorm(n * p), n, p)
invisible(quintarel(x[1:20, 1:3], 5))  # starts the threads

best <- function(f) {
  wall <- cpu <- numeric(reps)
  for (r in seq_len(reps)) {
    invisible(gc())
    t <- system.time(f())
    wall[r] <- t[["elapsed"]]
    cpu[r] <- t[["user.self"]] + t[["sys.self"]]
  }
  c(wall = min(wall), cpu = min(cpu))
}
source(file.path("bench", "floor.R"))
run_floor <- function() {
  f <- floor_run("eigen", n - width + 1, p, width, reps, threads)
  c(wall = f$wall, cpu = f$cpu)
}

fl <- on <- c(wall = Inf, cpu = Inf)
for (round in seq_len(rounds)) {
  fl <- pmin(fl, run_floor())
  on <- pmin(on, best(function() quintarel(x, width)))
}
res <- rbind(floor = fl, package = on)
res <- cbind(res, wall_ratio = res[, "wall"] / fl[["wall"]],
             cpu_ratio = res[, "cpu"] / fl[["cpu"]])
cat(sprintf("n = %d, p = %d, width = %d, %s threads; load average %s\n", n, p,
            width, threads,
            paste(scan("/proc/loadavg", what = "", n = 3, quiet = TRUE),
                  collapse = " ")))
print(round(res, 3))
