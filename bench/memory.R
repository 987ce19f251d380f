# Peak memory of one package call, measured in a fresh R process so that
# nothing left over from other calls is counted.
#
# Usage: Rscript bench/memory.R quintarel|roll_pcr|roll_cov N P WIDTH [N_COMPS]
# Prints one line: input bytes, result bytes, the rise of the resident set
# during the call (peak minus resident size just before it), all in bytes,
# then the call's seconds. With N_COMPS, quintarel(n_comps = N_COMPS) runs on
# factor-model data (three strong factors with drifting loadings plus
# noise), the data the leading components are for; otherwise on
# independent normals.
#
# The peak comes from the kernel's resident-set high-water mark (VmHWM),
# reset just before the call by writing 5 to /proc/self/clear_refs, so it
# counts every allocation of the call, the C++ buffers included, which R's
# own gc() statistics do not see. Run it with MALLOC_MMAP_THRESHOLD_ set, so
# that large blocks freed while the input is built go back to the system
# instead of staying resident for the call to reuse unseen.
source(file.path("bench", "common.R"))
threads_as_given()  # bench/bench.R passes its own

args <- commandArgs(trailingOnly = TRUE)
stopifnot(length(args) %in% 4:5)
fun <- args[1]
n <- as.numeric(args[2]); p <- as.integer(args[3]); width <- as.integer(args[4])
n_comps <- if (length(args) == 5) as.integer(args[5]) else NULL

status_kb <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"),
               value = TRUE)
  as.numeric(sub("^[^0-9]*([0-9]+).*$", "\\1", line)) * 1024
}

call_it <- switch(fun,
  quintarel = function(x, y, width) quintarel(x, width, n_comps = n_comps),
  roll_pcr = function(x, y, width) roll_pcr(x, y, width),
  roll_cov = function(x, y, width) roll_cov(x, width),
  stop("unknown function ", fun))

# The first call loads the thread library and starts its threads; that cost
# belongs to the session, not to a call.
invisible(call_it(matrix(rnorm(60), 20, 3), rnorm(20), 5L))

set.seed(1)
x <- matrix(rnorm(n * p), n, p)
if (!is.null(n_comps)) {
  loadings <- matrix(rnorm(p * 3), p, 3)
  f <- matrix(rnorm(n * 3), n, 3) %*% diag(c(2, 1.5, 1))
  for (j in 1:3) {
    drift <- matrix(rnorm(n * p, sd = 0.002), n, p)
    drift <- apply(drift, 2, cumsum)
    x <- x + f[, j] * sweep(drift, 2, loadings[, j], "+")
  }
  rm(drift, f, loadings)
}
y <- if (fun == "roll_pcr") rnorm(n) else NULL
invisible(gc())

before <- status_kb("VmRSS")
writeLines("5", "/proc/self/clear_refs")
if (status_kb("VmHWM") > before + 4 * 2^20)
  stop("could not reset the resident-set high-water mark")
seconds <- system.time(fit <- call_it(x, y, width))[["elapsed"]]
peak <- status_kb("VmHWM")

input <- 8 * (length(x) + length(y))
results <- 8 * sum(vapply(unclass(fit), length, numeric(1)))
cat(sprintf("%.0f %.0f %.0f %.3f\n", input, results, peak - before, seconds))
