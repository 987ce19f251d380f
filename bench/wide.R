# quintarel(n_comps = 3) on wide windows (width 250, p = 500, one market
# factor with drifting loadings over noise, equal weights) against the
# Gram-side floor (bench/gram_floor: per window, centre the rows, dsyrk to
# 250 x 250, dsyevr for the top three, map back), both on the same threads.
# Package and floor alternate in rounds; the best of each is kept. Run from
# the top of the checkout: `make bench-wide` (BENCH_N sets the rows).
.libPaths(c("build/lib", .libPaths()))
threads <- Sys.getenv("BENCH_THREADS", "2")
Sys.setenv(RCPP_PARALLEL_NUM_THREADS = threads)
suppressPackageStartupMessages(library(quintarel))
floor_bin <- file.path("bench", "gram_floor")
stopifnot(file.exists(floor_bin))

# As "market" in bench/updates.R: loadings about 1, drifting, over noise.
make_market <- function(n, p, seed = 1) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p)
  drift <- apply(matrix(rnorm(n * p, sd = 0.002), n), 2, cumsum)
  1.5 * x + rnorm(n) * sweep(drift, 2, rnorm(p, 1, 0.3), "+")
}

n <- as.integer(Sys.getenv("BENCH_N", "350"))
p <- 500L
width <- 250L
k <- 3L
rounds <- 3L
x <- make_market(n, p)
data_file <- tempfile(fileext = ".bin")
writeBin(as.vector(x), data_file)

gram_floor <- function() {
  out <- system2(floor_bin, c(data_file, n, p, width, 1, threads),
                 stdout = TRUE)
  fields <- as.numeric(strsplit(trimws(utils::tail(out, 1)), " +")[[1]])
  if (length(fields) != 3 || anyNA(fields) || fields[2] != 0)
    stop("gram_floor failed: ", paste(out, collapse = " "))
  fields
}

pk <- fl <- Inf
engines <- NULL
for (r in seq_len(rounds)) {
  f <- gram_floor()
  fl <- min(fl, f[1])
  .Call(quintarel:::`_quintarel_counters`, TRUE)
  t <- system.time(fit <- quintarel(x, width, n_comps = k))[["elapsed"]]
  engines <- .Call(quintarel:::`_quintarel_counters`, TRUE)$engines
  pk <- min(pk, t)
}
unlink(data_file)
# The floor's largest value of the last window, against the package's.
agree <- abs(f[3] - fit$values[n, 1]) / fit$values[n, 1]
used <- engines[engines > 0]
cat(sprintf(paste0("wide windows: n = %d, p = %d, width %d, market, k = %d, ",
                   "%s threads, %d windows\n"), n, p, width, k, threads,
            n - width + 1L))
cat(sprintf("  package %.3f s, Gram-side floor %.3f s, ratio %.3f (target <= 0.5)\n",
            pk, fl, pk / fl))
cat(sprintf("  engines: %s; largest value of the last window vs the floor's, relative: %.1e\n",
            paste(names(used), used, sep = " ", collapse = ", "), agree))
