# Times the eigen stage that derives each window from the previous one
# (equal weights, online moments) against the LAPACK floor (bench/floor),
# then quintarel(n_comps = k) on four kinds of data against the package's
# full decomposition, the full floor and dsyevr for the three largest pairs,
# with the engines the router chose. Floor and package alternate in rounds and the best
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

# Independent standard normals, as the floor's matrices ("noise"); three
# strong factors with drifting loadings plus noise ("factor"), the data where
# the leading components are well separated; one market factor with drifting
# loadings about 1 over idiosyncratic noise ("market"); and the market with
# six sector factors of similar size, each on every sixth column
# ("sectors"): the spectra of equity returns.
make_x <- function(n, p, kind, seed = 1) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p)
  drifting <- function(base) {
    sweep(apply(matrix(rnorm(n * p, sd = 0.002), n), 2, cumsum), 2, base, "+")
  }
  if (kind %in% c("market", "sectors"))
    x <- 1.5 * x + rnorm(n) * drifting(rnorm(p, 1, 0.3))
  if (kind == "sectors")
    x <- x + matrix(rnorm(n * 6), n, 6)[, rep_len(1:6, p)] *
      drifting(rnorm(p, 0.8, 0.2))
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
floor_time <- function(mode, n_windows, p, width, runs = reps) {
  floor_run(mode, n_windows, p, width, runs, threads)$wall
}
best_time <- function(f, runs = reps) {
  min(vapply(seq_len(runs), function(r) {
    invisible(gc())
    system.time(f())[["elapsed"]]
  }, numeric(1)))
}

cases <- data.frame(
  n = c(20000, 20000, 3000, 3000, 1000, 1000),
  p = c(10, 10, 50, 50, 100, 100),
  width = c(250, 250, 250, 250, 500, 500),
  n_comps = NA,
  kind = c("noise", "factor", "noise", "factor", "noise", "factor"),
  target = c(0.8, 0.8, 0.6, 0.6, 0.6, 0.6),
  target_top = NA,
  stringsAsFactors = FALSE
)
# BENCH_P=10,50 runs the cases of those orders only.
only <- Sys.getenv("BENCH_P", "")
if (nzchar(only)) cases <- cases[cases$p %in% as.integer(strsplit(only, ",")[[1]]), ]
# BENCH_LEADING_ONLY=1 runs the leading-components table alone.
if (Sys.getenv("BENCH_LEADING_ONLY") == "1") cases <- cases[0, ]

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
if (length(rows)) print(do.call(rbind, rows), row.names = FALSE)
if (length(rows)) cat("\nratio: package / floor (the fastest of LAPACK dsyev, dsyevd and dsyevr on every window); ratio_top3: package / dsyevr top-3 on every window.\n")

# Leading components: every kind, order and k, width 250. The windows,
# rounds and runs per order keep the whole table to a few minutes: at
# p = 300 and 1000 a window of the full path costs tens of milliseconds to
# seconds, so those orders take few windows, one round and fewer runs, and
# at p = 1000 the full floor is dsyevd alone (the fastest of the three
# there) instead of the best of dsyev, dsyevd and dsyevr.
engine_counts <- function() .Call(quintarel:::`_quintarel_counters`, TRUE)$engines
windows_for <- c(`50` = 301, `100` = 301, `300` = 51, `1000` = 4)
rounds_for <- c(`50` = 2, `100` = 2, `300` = 1, `1000` = 1)
runs_for <- c(`50` = 3, `100` = 3, `300` = 2, `1000` = 1)
lead <- expand.grid(k = c(1, 3, 10), kind = c("factor", "market", "sectors", "noise"),
                    p = c(50, 100, 300, 1000), stringsAsFactors = FALSE)
if (nzchar(only)) lead <- lead[lead$p %in% as.integer(strsplit(only, ",")[[1]]), ]
kinds_only <- Sys.getenv("BENCH_KINDS", "")
if (nzchar(kinds_only)) lead <- lead[lead$kind %in% strsplit(kinds_only, ",")[[1]], ]
target_of <- function(kind, p, k) {
  if (k == 3 && kind == "sectors" && p == 100) return(c(full = 0.5, top3 = NA))
  if (k == 3 && kind == "market" && p >= 300) return(c(full = 1, top3 = 0.5))
  if (k == 3 && kind == "noise" && p == 300) return(c(full = 1, top3 = 0.7))
  if (kind == "factor" && p == 300) return(c(full = 1, floor = 0.1))
  c(full = 1, top3 = NA)
}
rows <- list()
started <- Sys.time()
for (key in unique(paste(lead$kind, lead$p))) {
  kind <- strsplit(key, " ")[[1]][1]
  p <- as.integer(strsplit(key, " ")[[1]][2])
  n_windows <- windows_for[[as.character(p)]]
  runs <- runs_for[[as.character(p)]]
  full_mode <- if (p >= 1000) "dsyevd" else "eigen"
  x <- make_x(250 + n_windows - 1, p, kind)
  full <- fl <- top <- Inf
  ks <- lead$k[lead$kind == kind & lead$p == p]
  pk <- setNames(rep(Inf, length(ks)), ks)
  chosen <- list()
  for (r in seq_len(rounds_for[[as.character(p)]])) {
    fl <- min(fl, floor_time(full_mode, n_windows, p, 250, runs))
    top <- min(top, floor_time("top3", n_windows, p, 250, runs))
    full <- min(full, best_time(function() quintarel(x, 250), runs))
    for (k in ks) {
      engine_counts()
      pk[[as.character(k)]] <- min(pk[[as.character(k)]],
                                   best_time(function() quintarel(x, 250, n_comps = k), runs))
      cn <- engine_counts()
      chosen[[as.character(k)]] <- paste(sprintf("%s %d", names(cn)[cn > 0],
                                                 round(cn[cn > 0] / runs)), collapse = ", ")
    }
  }
  for (k in ks) {
    t <- pk[[as.character(k)]]
    tg <- target_of(kind, p, k)
    rows[[length(rows) + 1]] <- data.frame(
      data = kind, p = p, k = k, windows = n_windows, seconds = round(t, 3),
      vs_full = round(t / full, 3), target_full = unname(tg["full"]),
      vs_top3_floor = round(t / top, 3), target_top3 = unname(tg["top3"]),
      vs_full_floor = round(t / fl, 3), target_floor = unname(tg["floor"]),
      engines = chosen[[as.character(k)]])
  }
  cat(".")
}
cat("\n\n")
print(do.call(rbind, rows), row.names = FALSE)
cat(sprintf("\nleading-components table: %.0f s\n", as.numeric(Sys.time() - started, units = "secs")))
cat("\nvs_full: n_comps = k / quintarel() with every pair (the package's full path); vs_top3_floor: / dsyevr top-3 on every window; vs_full_floor: / the fastest full LAPACK routine on every window. engines: windows per run by the engine that computed them.\n")
