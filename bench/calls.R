# Many small calls in one process: memory (the resident set) and time per
# call must stay flat, or a long-running session that calls the package in a
# loop slows down and grows. Run from the top of the checkout:
#   Rscript bench/calls.R [calls]        (default 100000; each of the two
# calls below counts as one)
source(file.path("bench", "common.R"))
threads_as_given()  # the package's own default, unless set before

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

# Wall-clock and CPU (all threads, user and system) milliseconds per call
# over one batch, half quintarel, half roll_pcr. CPU time is shown as well
# because other jobs on the machine stretch wall-clock time far more.
batch_ms <- function() {
  t <- system.time(for (i in seq_len(batch / 2)) one_pair())
  1000 * c(wall = t[["elapsed"]], cpu = t[["user.self"]] + t[["sys.self"]]) / batch
}

invisible(gc())
invisible(batch_ms())          # warm up: first-call probes, the pool
invisible(gc())
# The machine's speed drifts (other jobs share it), so time per call is the
# median of the first and of the last few batches, not one batch each.
n_batches <- max(10, floor(n_calls / batch))
edge <- 5
log_every <- max(1, n_batches %/% 10)
times <- cpus <- numeric(n_batches)
rss <- numeric(n_batches)
cat(sprintf("%8s %10s %12s %12s\n", "calls", "RSS MB", "ms per call", "cpu ms"))
for (b in seq_len(n_batches)) {
  t <- batch_ms()
  times[b] <- t[["wall"]]
  cpus[b] <- t[["cpu"]]
  rss[b] <- rss_mb()
  if (b == 1 || b %% log_every == 0)
    cat(sprintf("%8d %10.1f %12.4f %12.4f\n", b * batch, rss[b], times[b], cpus[b]))
}
done <- n_batches * batch
t_start <- median(times[seq_len(edge)])
t_end <- median(times[n_batches - seq_len(edge) + 1])
cpu_start <- median(cpus[seq_len(edge)])
cpu_end <- median(cpus[n_batches - seq_len(edge) + 1])
growth <- rss[n_batches] - rss[1]
cat(sprintf("\n%d calls (quintarel 60 x 3 width 10 and roll_pcr, alternating), %s threads\n",
            done, Sys.getenv("RCPP_PARALLEL_NUM_THREADS", "default")))
cat(sprintf("RSS: %.1f MB after the first %d calls, %.1f MB at the end: growth %.1f MB per 100,000 calls\n",
            rss[1], batch, rss[n_batches], growth * 1e5 / (done - batch)))
cat(sprintf("time per call (median of %d batches of %d): %.4f ms at start, %.4f ms at end (ratio %.2f)\n",
            edge, batch, t_start, t_end, t_end / t_start))
cat(sprintf("CPU time per call (same batches): %.4f ms at start, %.4f ms at end (ratio %.2f)\n",
            cpu_start, cpu_end, cpu_end / cpu_start))
