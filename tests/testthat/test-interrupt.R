# A long call must stop soon after the user interrupts it (Ctrl-C is SIGINT),
# raise R's interrupt condition, and leave R usable. It runs in a child R
# process, since an interrupt cannot be delivered to this one from inside a
# test.

# The child starts a call that takes minutes (offline cross-products of
# 40 columns over 2000-row windows, for 6000 windows), reports how it ended,
# then shows that R and the package still work.
interrupt_child_script <- function() {
  paste(
    "library(quintarel)",
    "set.seed(1)",
    "x <- matrix(rnorm(6000 * 40), 6000)",
    "y <- x[, 1] + rnorm(6000)",
    "cat('started\\n')",
    "ended <- tryCatch({",
    "  roll_pcr(x, y, width = 2000L, n_comps = 2L, online = FALSE)",
    "  'finished'",
    "}, interrupt = function(e) 'interrupted')",
    "cat('ended:', ended, '\\n')",
    "small <- quintarel(x[1:30, 1:3], width = 10L)",
    "cat('after:', sum(!is.na(small$values[, 1])), '\\n')",
    sep = "\n")
}

test_that("an interrupt stops a long call and leaves R usable", {
  skip_if_not_installed("processx")
  script <- tempfile(fileext = ".R")
  writeLines(interrupt_child_script(), script)
  on.exit(unlink(script), add = TRUE)
  child <- processx::process$new(
    file.path(R.home("bin"), "Rscript"), c("--vanilla", script),
    env = c("current", R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep),
            RCPP_PARALLEL_NUM_THREADS = "2"),
    stdout = "|", stderr = "|")
  on.exit(child$kill(), add = TRUE)

  out <- ""
  deadline <- Sys.time() + 60
  while (!grepl("started", out) && child$is_alive() && Sys.time() < deadline) {
    child$poll_io(1000)
    out <- paste0(out, child$read_output())
  }
  expect_match(out, "started")
  Sys.sleep(1.5)  # well inside the call
  expect_true(child$is_alive())

  child$interrupt()
  child$wait(timeout = 20000)
  expect_false(child$is_alive())
  out <- paste0(out, child$read_all_output())
  expect_match(out, "ended: interrupted")
  expect_match(out, "after: 21")
  expect_identical(child$get_exit_status(), 0L)
})
