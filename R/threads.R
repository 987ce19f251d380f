# The number of threads a call uses, read at every call so that a change of
# setting takes effect at once: RCPP_PARALLEL_NUM_THREADS (which
# RcppParallel::setThreadOptions() sets) when it is set, else the option
# "quintarel.threads", else the cores this session is given
# (given_cores()): inside a future's worker these are the worker's share,
# not every core of the machine. NA leaves the choice to the library (all
# cores).
default_threads <- function() {
  env <- Sys.getenv("RCPP_PARALLEL_NUM_THREADS", "")
  if (nzchar(env)) {
    n <- suppressWarnings(as.integer(env))
    if (!is.na(n) && n >= 1L) return(n)
  }
  n <- getOption("quintarel.threads")
  if (!is.null(n)) return(as.integer(n))
  given_cores()
}

thread_cache <- new.env(parent = emptyenv())

# The cores parallelly::availableCores() finds for this session: a future
# plan's workers are given theirs (multisession workers one each) through
# the option mc.cores, a scheduler's job through its environment (Slurm,
# SGE, PBS, LSF), a container through its cgroups. NA without parallelly.
# Asking takes tens of milliseconds (it may start a process), far more than
# a small call, so the answer is kept for the process and the value of
# mc.cores, the one input that changes within a session; a forked worker is
# another process and asks again.
given_cores <- function() {
  if (!requireNamespace("parallelly", quietly = TRUE)) return(NA_integer_)
  key <- list(Sys.getpid(), getOption("mc.cores"))
  if (!identical(thread_cache$key, key)) {
    thread_cache$cores <- as.integer(parallelly::availableCores())
    thread_cache$key <- key
  }
  thread_cache$cores
}
