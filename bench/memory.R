# Peak memory of one package call, measured in a fresh R process so that
# nothing left over from other calls is counted.
#
# Usage: Rscript bench/memory.R quintarel|roll_pcr N P WIDTH
# Prints one line: input bytes, result bytes, the rise of the resident set
# during the call (peak minus resident size just before it), all in bytes.
#
# The peak comes from the kernel's resident-set high-water mark (VmHWM),
# reset just before the call by writing 5 to /proc/self/clear_refs, so it
# counts every allocation of the call, the C++ buffers included, which R's
# own gc() statistics do not see. Run it with MALLOC_MMAP_THRESHOLD_ set, so
# that large blocks freed while the input is built go back to the system
# instead of staying resident for the call to reuse unseen.
.libPaths(c("build/lib", .libPaths()))
suppressPackageStartupMessages(library(quintarel))

args <- commandArgs(trailingOnly = TRUE)
stopifnot(length(args) == 4)
fun <- args[1]
n <- as.numeric(args[2]); p <- as.integer(args[3]); width <- as.integer(args[4])

status_kb <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"),
               value = TRUE)
  as.numeric(sub("^[^0-9]*([0-9]+).*$", "\\1", line)) * 1024
}

call_it <- switch(fun,
  quintarel = function(x, y, width) quintarel(x, width),
  roll_pcr = function(x, y, width) roll_pcr(x, y, width),
  stop("unknown function ", fun))

# The first call loads the thread library and starts its threads; that cost
# belongs to the session, not to a call.
invisible(call_it(matrix(rnorm(60), 20, 3), rnorm(20), 5L))

set.seed(1)
x <- matrix(rnorm(n * p), n, p)
y <- if (fun == "roll_pcr") rnorm(n) else NULL
invisible(gc())

before <- status_kb("VmRSS")
writeLines("5", "/proc/self/clear_refs")
if (status_kb("VmHWM") > before + 4 * 2^20)
  stop("could not reset the resident-set high-water mark")
fit <- call_it(x, y, width)
peak <- status_kb("VmHWM")

input <- 8 * (length(x) + length(y))
results <- 8 * sum(vapply(unclass(fit), length, numeric(1)))
cat(sprintf("%.0f %.0f %.0f\n", input, results, peak - before))
