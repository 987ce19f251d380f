# Many small calls in one process: memory (the resident set) and time per
# call must stay flat, or a long-running session that calls the package in a
# loop slows down and grows. Run from the top of the checkout:
#   Rscript bench/calls.R [calls]        (default 100000; each of the two
# calls below counts as one)
.libPaths(c("build/lib", .libPaths()))
suppressPackageStartupMessages(library(quintarel))

args <- commandArgs(trailingOnly = TRUE)
n_calls <- if (length(args) > 0) as.numeric(args[1]) else 1e5
batch <- 1000   # calls per measurement

rss_mb <- function() {
  status <- readLines("/proc/self/status")
  kb <- as.numeric(gsub("[^0-9]", "", grep("^VmRSS:", status, value = TRUE)))
  kb / 1024
}

set.seed(1)
x <- matrix(rnorm(60 * 3), 60, 3)
y <- rnorm(60)
w <- rep(1, 10)
one_pair <- function() {
  quintarel(x, width = 10)
  roll_pcr(x, y, width = 10, n_comps = 2)
}

# Time per call over one batch (half quintarel, half roll_pcr).
batch_ms <- function() {
  t <- system.time(for (i in seq_len(batch / 2)) one_pair())[["elapsed"]]
  1000 * t / batch
}

invisible(gc())
invisible(batch_ms())          # warm up: first-call probes, the pool
invisible(gc())
rss0 <- rss_mb()
t_start <- batch_ms()
done <- batch
n_batches <- max(1, floor(n_calls / batch))
log_every <- max(1, n_batches %/% 10)
cat(sprintf("%8s %10s %12s\n", "calls", "RSS MB", "ms per call"))
cat(sprintf("%8d %10.1f %12.4f\n", done, rss0, t_start))
for (b in seq_len(n_batches - 1)) {
  t <- batch_ms()
  done <- done + batch
  if (b %% log_every == 0) cat(sprintf("%8d %10.1f %12.4f\n", done, rss_mb(), t))
}
invisible(gc())
t_end <- batch_ms()
rss1 <- rss_mb()
cat(sprintf("\n%d calls (quintarel 60 x 3 width 10 and roll_pcr, alternating), %s threads\n",
            done, Sys.getenv("RCPP_PARALLEL_NUM_THREADS", "default")))
cat(sprintf("RSS growth: %.1f MB (%.1f MB per 100,000 calls)\n",
            rss1 - rss0, (rss1 - rss0) * 1e5 / done))
cat(sprintf("time per call: %.4f ms at start, %.4f ms at end (ratio %.2f)\n",
            t_start, t_end, t_end / t_start))
