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

test_that("a work buffer larger than the memory allowed fails with a memory error that says how much", {
  # A new R process limited to 3 GB of address space (ulimit -v), asked for
  # buffers of 3 to 6 GB: the moments of a 20000-column window (a window's
  # co-moments online, a block's matrices offline) and a block of the
  # regression's cross-products.
  skip_on_os(c("windows", "mac"))
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(
    "library(quintarel)",
    "x <- matrix(rnorm(3 * 20000), 3)",
    "runs <- list(",
    "  function() quintarel(x, 2, n_comps = 1, online = FALSE),",
    "  function() quintarel(x, 2, n_comps = 1),",
    "  function() roll_pcr(x, rnorm(3), 3, n_comps = 1))",
    "for (run in runs) {",
    "  e <- tryCatch(run(), error = function(e) e)",
    "  cat(class(e)[1], is.finite(e$bytes) && e$bytes > 3e9,",
    "      conditionMessage(e), '\\n')",
    "}"), script)
  lib <- paste(.libPaths(), collapse = .Platform$path.sep)
  out <- system2("sh", c("-c", shQuote(sprintf(
    "ulimit -v 3000000 && R_LIBS='%s' '%s' --vanilla '%s'", lib,
    file.path(R.home("bin"), "Rscript"), script))), stdout = TRUE,
    stderr = TRUE)
  lines <- grep("^quintarel_memory_error|^[a-zA-Z.]*[Ee]rror", out,
                value = TRUE)
  expect_length(lines, 3)
  for (line in lines) {
    expect_match(line, "^quintarel_memory_error TRUE out of memory: an allocation of [0-9.]+ GB failed")
    expect_match(line, "'n_comps'.*'chunks'")
  }
})
