# Times the eigen stage that derives each window from the previous one
# (equal weights, online moments) against the LAPACK floor (bench/floor),
# and quintarel(n_comps = 3) against the full floor and against dsyevr for
# the three largest pairs. Floor and package alternate in rounds and the best
# of each is kept, as in bench/bench.R. Run from the top of the checkout:
# `make bench-updates` (BENCH_P=10,50 for the cases of those orders only).
.libPaths(c("build/lib", .libPaths()))
threads <- Sys.getenv("BENCH_THREADS", "2")
Sys.setenv(RCPP_PARALLEL_NUM_THREADS = threads)
suppressPackageStartupMessages(library(quintarel))
reps <- 3L
rounds <- 4L
floor_bin <- file.path("bench", "floor")
stopifnot(file.exists(floor_bin))

# Independent standard normals, as the floor's matrices; or three strong
# factors with drifting loadings plus noise, the data where the leading
# components are well separated.
make_x <- function(n, p, kind, seed = 1) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p)
  if (kind == "factor") {
    loadings <- matrix(rnorm(p * 3), p, 3)
    f <- matrix(rnorm(n * 3), n, 3) %*% diag(c(2, 1.5, 1))
    drift <- apply(matrix(rnorm(n * 3 * p, sd = 0.002), n), 2, cumsum)
    for (j in 1:3)
      x <- x + f[, j] * sweep(drift[, (j - 1) * p + seq_len(p)], 2,
                              loadings[, j], "+")
  }
  x
}

source(file.path("bench", "floor.R"))
floor_time <- function(mode, n_windows, p, width) {
  floor_run(mode, n_windows, p, width, reps, threads)$wall
}
best_time <- function(f) {
  min(vapply(seq_len(reps), function(r) {
    invisible(gc())
    system.time(f())[["elapsed"]]
  }, numeric(1)))
}

cases <- data.frame(
  n = c(20000, 20000, 3000, 3000, 1000, 1000, 800, 800),
  p = c(10, 10, 50, 50, 100, 100, 300, 300),
  width = c(250, 250, 250, 250, 500, 500, 250, 250),
  n_comps = c(NA, NA, NA, NA, NA, NA, 3, 3),
  kind = c("noise", "factor", "noise", "factor", "noise", "factor", "factor", "noise"),
  target = c(0.8, 0.8, 0.6, 0.6, 0.6, 0.6, 0.1, NA),
  target_top = c(NA, NA, NA, NA, NA, NA, 0.5, NA),
  stringsAsFactors = FALSE
)
# BENCH_P=10,50 runs the cases of those orders only.
only <- Sys.getenv("BENCH_P", "")
if (nzchar(only)) cases <- cases[cases$p %in% as.integer(strsplit(only, ",")[[1]]), ]

cat(sprintf("eigen updates benchmark: %s threads, best of %d runs in %d alternating rounds\n",
            threads, reps * rounds, rounds))
cat(sprintf("load average at start: %s\n\n",
            paste(scan("/proc/loadavg", what = "", n = 3, quiet = TRUE), collapse = " ")))
invisible(quintarel(matrix(rnorm(60), 20, 3), 5))

rows <- list()
for (k in seq_len(nrow(cases))) {
  cs <- cases[k, ]
  x <- make_x(cs$n, cs$p, cs$kind)
  n_windows <- cs$n - cs$width + 1
  comps <- if (is.na(cs$n_comps)) NULL else cs$n_comps
  call <- function() quintarel(x, cs$width, n_comps = comps)
  fl <- top <- pk <- Inf
  for (r in seq_len(rounds)) {
    fl <- min(fl, floor_time("eigen", n_windows, cs$p, cs$width))
    if (!is.null(comps)) top <- min(top, floor_time("top3", n_windows, cs$p, cs$width))
    pk <- min(pk, best_time(call))
  }
  rows[[k]] <- data.frame(
    call = if (is.null(comps)) "quintarel()" else sprintf("quintarel(n_comps = %d)", comps),
    data = cs$kind, n = cs$n, p = cs$p, width = cs$width,
    package = round(pk, 3), floor = round(fl, 3),
    ratio = round(pk / fl, 3), target = cs$target,
    top3_floor = if (is.finite(top)) round(top, 3) else NA,
    ratio_top3 = if (is.finite(top)) round(pk / top, 3) else NA,
    target_top3 = cs$target_top)
  cat(".")
}
cat("\n\n")
print(do.call(rbind, rows), row.names = FALSE)
cat("\nratio: package / floor (the fastest of LAPACK dsyev, dsyevd and dsyevr on every window); ratio_top3: package / dsyevr top-3 on every window.\n")
