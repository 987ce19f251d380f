# A result that memory cannot hold fails with R's error, and the call's own
# buffers (the coerced copy of an integer x among them) are released on the
# way out, however often it happens.

# Bytes of memory and swap, or NA where the system does not say or would
# promise any amount (Linux's "always overcommit" mode).
memory_limit <- function() {
  if (!file.exists("/proc/meminfo")) return(NA_real_)
  mode <- suppressWarnings(readLines("/proc/sys/vm/overcommit_memory", 1))
  if (identical(mode, "1")) return(NA_real_)
  info <- readLines("/proc/meminfo")
  kb <- function(name) {
    line <- grep(paste0("^", name, ":"), info, value = TRUE)
    as.numeric(sub("^[^0-9]*([0-9]+).*$", "\\1", line))
  }
  (kb("MemTotal") + kb("SwapTotal")) * 1024
}

test_that("a result larger than memory fails repeatedly without stranding a copy of x", {
  # 46000^2 x 2 doubles (34 GB) are within the element limit of the result.
  p <- 46000
  limit <- memory_limit()
  skip_if(is.na(limit) || p^2 * 2 * 8 < 1.2 * limit,
          "the result would fit in this machine's memory")
  x <- matrix(seq_len(2 * p), 2, p)  # integer: the call works on a copy
  copy_cells <- length(x)
  before <- heap_cells()
  for (k in 1:5)
    expect_error(eigen_call(x, 2L), "cannot allocate vector", fixed = TRUE)
  # Each stranded copy would add length(x) cells.
  expect_lt(heap_cells() - before, copy_cells)
})
