# Runs the testthat suite against the package installed in build/lib and ends
# with the line "N passed, N failed" (counting expectations; an error inside a
# test counts as a failure). Exits non-zero when anything failed.
suppressPackageStartupMessages(library(testthat))
library(quintarel)

# Arguments name test files to run alone (tools/run-tests.R cluster chunks
# runs test-cluster.R and test-chunks.R); none: every file.
only <- commandArgs(trailingOnly = TRUE)
results <- testthat::test_dir("tests/testthat", package = "quintarel",
                              filter = if (length(only)) paste0("^(", paste(only, collapse = "|"), ")$"),
                              load_package = "installed",
                              reporter = testthat::SummaryReporter$new(show_praise = FALSE),
                              stop_on_failure = FALSE, stop_on_warning = FALSE)
# Finalizers of the tests' futures (a scheduler's registries) run now, so
# that nothing they print follows the summary.
invisible(gc())
df <- as.data.frame(results)
failed <- sum(df$failed) + sum(df$error)
passed <- sum(df$passed)
skipped <- sum(df$skipped)
cat(sprintf("\n%d passed, %d failed, %d skipped\n", passed, failed, skipped))
quit(status = if (failed > 0 || passed == 0) 1 else 0)
