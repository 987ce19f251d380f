# The cluster that tools/cluster.sh starts on this machine: a single-node
# Slurm and two network hosts (namespaces with an sshd). Its tests are
# skipped when it is not running.

cluster_running <- function() {
  nzchar(Sys.getenv("QUINTAREL_SLURM_TEMPLATE")) &&
    nzchar(Sys.getenv("QUINTAREL_NET_HOSTS")) &&
    requireNamespace("future.batchtools", quietly = TRUE)
}

skip_if_no_cluster <- function() {
  skip_if_not(cluster_running(), "no cluster (tools/cluster.sh start)")
}

# Slurm jobs of `ncpus` CPUs each; their registries in a temporary folder.
slurm_plan <- function(ncpus = 2) {
  function() future::plan(future.batchtools::batchtools_slurm,
                          template = Sys.getenv("QUINTAREL_SLURM_TEMPLATE"),
                          resources = list(ncpus = ncpus, memory = 1000))
}

net_hosts <- function() strsplit(Sys.getenv("QUINTAREL_NET_HOSTS"), " ")[[1]]
net_links <- function() strsplit(Sys.getenv("QUINTAREL_NET_LINKS"), " ")[[1]]

# A PSOCK worker on each network host, started over ssh. The workers are not
# given this session's library paths: they find the package where this
# session loaded it.
net_cluster <- function(...) {
  parallelly::makeClusterPSOCK(
    net_hosts(), user = "root", master = Sys.getenv("QUINTAREL_NET_MASTER"),
    revtunnel = FALSE, connectTimeout = 20, timeout = 120,
    rshopts = c("-i", Sys.getenv("QUINTAREL_NET_KEY"), "-o", "BatchMode=yes",
                "-o", "StrictHostKeyChecking=no",
                "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR",
                "-o", "ServerAliveInterval=5", "-o", "ServerAliveCountMax=2"),
    ...)
}

# With `one_thread`, each worker computes on one thread, so that a chunk
# takes long enough for a fault to strike while it runs.
net_plan <- function(one_thread = FALSE) {
  cl <- if (one_thread) net_cluster(rscript_startup = quote(options(quintarel.threads = 1)))
        else net_cluster()
  future::plan(future::cluster, workers = cl)
  cl
}

# Ends the R processes of a network host's namespace (its PSOCK worker).
kill_host_workers <- function(link) {
  system(sprintf(
    "for p in $(ip netns pids %s); do [ \"$(cat /proc/$p/comm)\" = R ] && kill -9 $p; done",
    sub("-out$", "", link)))
}

# Runs a shell command after `seconds`, beside this session.
later <- function(seconds, command) {
  processx::process$new("sh", c("-c", sprintf("sleep %s; %s", seconds, command)),
                        stdout = NULL, stderr = NULL)
}

# The jobs Slurm still has, running or waiting.
slurm_jobs <- function() {
  out <- system2("squeue", c("-h", "-o", "%i"), stdout = TRUE)
  out[nzchar(out)]
}

# Waits up to `seconds` for `condition()` to hold; whether it did.
eventually <- function(condition, seconds = 20) {
  end <- Sys.time() + seconds
  repeat {
    if (condition()) return(TRUE)
    if (Sys.time() > end) return(FALSE)
    Sys.sleep(0.25)
  }
}

# Rows whose chunks take a few seconds each on one thread, so that a fault
# can strike while they run.
slow_series <- function(n = 40000, p = 60) {
  set.seed(7)
  matrix(stats::rnorm(n * p), n, p)
}
