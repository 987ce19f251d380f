# The number of threads a call uses, read at every call so that a change of
# setting takes effect at once: RCPP_PARALLEL_NUM_THREADS (which
# RcppParallel::setThreadOptions() sets) when it is set, else the option
# "quintarel.threads", else NA, which leaves the choice to the library (all
# cores).
default_threads <- function() {
  env <- Sys.getenv("RCPP_PARALLEL_NUM_THREADS", "")
  n <- suppressWarnings(as.integer(env))
  if (!is.na(n) && n >= 1L) return(n)
  n <- getOption("quintarel.threads")
  if (!is.null(n)) return(as.integer(n))
  NA_integer_
}
