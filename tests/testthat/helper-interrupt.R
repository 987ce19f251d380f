# Interrupts long calls in a child R process, as Ctrl-C (SIGINT) would: an
# interrupt cannot be delivered to this process from inside a test.
#
# `cases`: a data frame of `name`, `setup` (R code run before the call, not
# interrupted) and `call` (R code of the long call). One child runs every
# case in turn: it sends "started <i>" right before each call, and the call is
# interrupted `after` seconds later. After each case, and once before the
# first, the child runs the same small calls and saves their results, so that
# the results of a session that was interrupted can be compared with those of
# a fresh one.
#
# Returns the cases with `ended` ("interrupted", "finished", an error
# message, or NA when the child never reported), `latency` (seconds from
# SIGINT until the child's report arrived here) and `same_after` (whether
# the small calls after the case gave exactly the results of the fresh
# session).
interrupt_cases <- function(cases, after = 1.5, threads = 2, timeout = 120) {
  dir <- tempfile("interrupt")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  saveRDS(cases, file.path(dir, "cases.rds"))
  script <- file.path(dir, "child.R")
  writeLines(c(
    "library(quintarel)",
    sprintf("dir <- %s", deparse(dir)),
    "cases <- readRDS(file.path(dir, 'cases.rds'))",
    "small <- function() {",
    "  set.seed(2)",
    "  z <- matrix(rnorm(300 * 6), 300)",
    "  list(quintarel(z, 40L, order = TRUE), quintarel(z, 40L, n_comps = 2L),",
    "       roll_pcr(z[, 1:5], z[, 6], 40L, n_comps = 2L))",
    "}",
    "saveRDS(small(), file.path(dir, 'small-0.rds'))",
    "for (i in seq_len(nrow(cases))) {",
    "  set.seed(1)",
    "  eval(parse(text = cases$setup[i]))",
    "  cat('started', i, '\\n')",
    "  ended <- tryCatch({",
    "    eval(parse(text = cases$call[i]))",
    "    'finished'",
    "  }, interrupt = function(e) 'interrupted',",
    "     error = function(e) conditionMessage(e))",
    "  cat('ended', i, ended, '\\n')",
    "  saveRDS(small(), file.path(dir, sprintf('small-%d.rds', i)))",
    "  cat('checked', i, '\\n')",
    "}"), script)
  child <- processx::process$new(
    file.path(R.home("bin"), "Rscript"), c("--vanilla", script),
    env = c("current",
            R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep),
            RCPP_PARALLEL_NUM_THREADS = as.character(threads)),
    stdout = "|", stderr = "|")
  on.exit(child$kill(), add = TRUE)

  out <- ""
  # Reads the child's output until `pattern` appears; the time it did.
  wait_for <- function(pattern) {
    deadline <- Sys.time() + timeout
    while (!grepl(pattern, out) && Sys.time() < deadline) {
      if (!child$is_alive()) {
        out <<- paste0(out, child$read_output())
        break
      }
      child$poll_io(20)
      out <<- paste0(out, child$read_output())
    }
    if (grepl(pattern, out)) Sys.time() else NULL
  }
  cases$ended <- NA_character_
  cases$latency <- NA_real_
  cases$same_after <- NA
  for (i in seq_len(nrow(cases))) {
    if (is.null(wait_for(sprintf("started %d \n", i)))) break
    Sys.sleep(after)
    sent <- Sys.time()
    child$interrupt()
    arrived <- wait_for(sprintf("ended %d [^\n]*\n", i))
    if (is.null(arrived)) break
    cases$latency[i] <- as.numeric(difftime(arrived, sent, units = "secs"))
    cases$ended[i] <- sub(sprintf(".*ended %d ([^\n]*) \n.*", i), "\\1", out)
    if (is.null(wait_for(sprintf("checked %d \n", i)))) break
    cases$same_after[i] <- identical(
      readRDS(file.path(dir, sprintf("small-%d.rds", i))),
      readRDS(file.path(dir, "small-0.rds")))
  }
  cases
}
