# Runs the testthat suite against the package installed in build/lib and ends
# with the line "N passed, N failed" (counting expectations; an error inside a
# test counts as a failure). Exits non-zero when anything failed.
#
# TEST_JOBS=N in the environment runs the test files in N R processes, each
# file whole in one of them, so that files do not share a session's state
# (options, plans, the thread pool) any more than they do in turn.
suppressPackageStartupMessages(library(testthat))
library(quintarel)

# Arguments name test files to run alone (tools/run-tests.R cluster chunks
# runs test-cluster.R and test-chunks.R); none: every file.
only <- commandArgs(trailingOnly = TRUE)
jobs <- suppressWarnings(as.integer(Sys.getenv("TEST_JOBS", "1")))
if (is.na(jobs) || jobs < 1L) jobs <- 1L

run_files <- function(filter, file = stdout()) {
  testthat::test_dir("tests/testthat", package = "quintarel", filter = filter,
                     load_package = "installed",
                     reporter = testthat::SummaryReporter$new(show_praise = FALSE, file = file),
                     stop_on_failure = FALSE, stop_on_warning = FALSE)
}

names_of <- function(files) sub("^test-(.*)\\.R$", "\\1", basename(files))
files <- list.files("tests/testthat", pattern = "^test-.*\\.R$", full.names = TRUE)
if (length(only)) files <- files[names_of(files) %in% only]

if (jobs == 1L || length(files) < 2L) {
  results <- run_files(if (length(only)) paste0("^(", paste(only, collapse = "|"), ")$"))
  # Finalizers of the tests' futures (a scheduler's registries) run now, so
  # that nothing they print follows the summary.
  invisible(gc())
  df <- as.data.frame(results)
} else {
  # The largest files first, so that the last to start are short ones.
  files <- files[order(file.size(files), decreasing = TRUE)]
  cl <- parallel::makePSOCKcluster(min(jobs, length(files)))
  parallel::clusterCall(cl, function(lib) {
    .libPaths(c(lib, .libPaths()))
    suppressPackageStartupMessages(library(testthat))
    library(quintarel)
    NULL
  }, .libPaths()[1])
  parallel::clusterExport(cl, "run_files")
  one <- function(name) {
    log <- tempfile()
    results <- run_files(paste0("^", name, "$"), file = log)
    invisible(gc())
    df <- as.data.frame(results)
    list(name = name, df = df, log = paste(readLines(log), collapse = "\n"))
  }
  out <- parallel::clusterApplyLB(cl, names_of(files), one)
  parallel::stopCluster(cl)
  df <- do.call(rbind, lapply(out, `[[`, "df"))
  for (o in out) {
    if (sum(o$df$failed) + sum(o$df$error) > 0) cat("\n== test-", o$name, ".R ==\n", o$log, "\n", sep = "")
  }
}
failed <- sum(df$failed) + sum(df$error)
passed <- sum(df$passed)
skipped <- sum(df$skipped)
cat(sprintf("\n%d passed, %d failed, %d skipped\n", passed, failed, skipped))
quit(status = if (failed > 0 || passed == 0) 1 else 0)
