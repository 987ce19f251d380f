# Times chunked calls on the engines a cluster user runs, against one call
# in this session: multisession workers, PSOCK workers on the two network
# hosts and Slurm jobs of the cluster that tools/cluster.sh starts on this
# machine, and checks that each equals one call.
#
# Usage, from the top of the checkout, as root (after `make install`):
#   sh tools/cluster.sh start && set -a && . build/cluster/env && set +a
#   Rscript bench/cluster.R [N] [P] [CHUNKS]     (default 200000, 10, 4)
#   sh tools/cluster.sh stop
# Each engine runs BENCH_ROUNDS rounds (default 2), the best kept. The
# Slurm jobs ask for 2 CPUs each, their files written as they are (the
# package's default) or gzipped (batchtools' own); the other workers use
# what they are given.
source(file.path("bench", "common.R"))
threads_as_given()
suppressPackageStartupMessages(library(future))

args <- commandArgs(trailingOnly = TRUE)
n <- if (length(args) >= 1) as.numeric(args[1]) else 2e5
p <- if (length(args) >= 2) as.integer(args[2]) else 10L
chunks <- if (length(args) >= 3) as.integer(args[3]) else 4L
width <- 250L
rounds <- bench_rounds(2)
options(future.cache.path = file.path(tempdir(), "future"))

hosts <- strsplit(Sys.getenv("QUINTAREL_NET_HOSTS"), " ")[[1]]
engines <- list(
  multisession = function() plan(multisession, workers = chunks),
  "PSOCK, 2 network hosts" = function() {
    cl <- parallelly::makeClusterPSOCK(
      hosts, user = "root", master = Sys.getenv("QUINTAREL_NET_MASTER"),
      revtunnel = FALSE,
      rshopts = c("-i", Sys.getenv("QUINTAREL_NET_KEY"), "-o", "BatchMode=yes",
                  "-o", "StrictHostKeyChecking=no",
                  "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR"))
    plan(cluster, workers = cl)
    cl
  },
  "batchtools_slurm, 2 CPUs a job" = function()
    plan(future.batchtools::batchtools_slurm,
         template = Sys.getenv("QUINTAREL_SLURM_TEMPLATE"),
         resources = list(ncpus = 2, memory = 2000)),
  # The same with batchtools' default compression of the jobs' files.
  "batchtools_slurm, gzip files" = function()
    plan(future.batchtools::batchtools_slurm,
         template = Sys.getenv("QUINTAREL_SLURM_TEMPLATE"),
         resources = list(ncpus = 2, memory = 2000),
         registry = list(compress = "gzip")))
if (!nzchar(Sys.getenv("QUINTAREL_SLURM_TEMPLATE"))) {
  cat("No cluster (tools/cluster.sh start): multisession only.\n")
  engines <- engines[1]
}

set.seed(1)
x <- matrix(rnorm(n * p), n, p)
y <- drop(x %*% rnorm(p)) + rnorm(n)
calls <- list(
  quintarel = function(k) quintarel(x, width, order = TRUE, chunks = k),
  roll_pcr = function(k) roll_pcr(x, y, width, chunks = k))

best_of <- function(f) {
  best <- Inf
  for (r in seq_len(rounds)) best <- min(best, system.time(res <- f())[["elapsed"]])
  list(seconds = best, result = res)
}

plan(sequential)
one <- lapply(calls, function(f) best_of(function() f(1)))
cat(sprintf("n = %.0f, p = %d, width = %d, %d chunks; one call on %d threads\n\n",
            n, p, width, chunks, quintarel:::session_cores()))
rows <- list()
for (engine in names(engines)) {
  # A cluster made here outlives plan(sequential): it is stopped below, or
  # its R processes on the hosts stay until the script ends.
  made <- engines[[engine]]()
  for (fun in names(calls)) {
    got <- best_of(function() calls[[fun]](chunks))
    same <- isTRUE(all.equal(got$result, one[[fun]]$result, tolerance = 1e-10))
    rows[[length(rows) + 1]] <- data.frame(
      engine = engine, call = fun, one_call_s = one[[fun]]$seconds,
      chunked_s = got$seconds, chunked_over_one = got$seconds / one[[fun]]$seconds,
      equal = same)
  }
  plan(sequential)
  if (inherits(made, "cluster")) parallel::stopCluster(made)
}
print(format(do.call(rbind, rows), digits = 3), row.names = FALSE)
