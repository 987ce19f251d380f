# Runs `lines` of R code in a new R process whose package uses the portable
# kernels (QUINTAREL_SCALAR_KERNELS=1, read once when the library loads). The
# code sees `job`, a copy of the argument, and leaves its answer in `result`.
# Returns the process's output (its "status" attribute set when it failed)
# and that answer.
in_portable_process <- function(job, lines) {
  input <- tempfile(fileext = ".rds")
  output <- tempfile(fileext = ".rds")
  script <- tempfile(fileext = ".R")
  on.exit(unlink(c(input, output, script)))
  saveRDS(job, input)
  writeLines(c(sprintf("job <- readRDS('%s')", input), lines,
               sprintf("saveRDS(result, '%s')", output)), script)
  out <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", script),
                 env = c(paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep)),
                         "QUINTAREL_SCALAR_KERNELS=1"),
                 stdout = TRUE, stderr = TRUE)
  list(output = out, result = if (file.exists(output)) readRDS(output))
}
