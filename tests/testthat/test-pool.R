# The package's threads are started once per process and live as long as
# its library. A forked child (parallel::mclapply) has none of the parent's
# threads and must start its own; unloading the library must end them first
# (a thread that wakes in unmapped code crashes R), and a reloaded library
# starts new ones.

pool_fixture <- function() {
  set.seed(5)
  x <- matrix(rnorm(3000 * 8), 3000)
  list(x = x, y = drop(x %*% rnorm(8)) + rnorm(3000))
}

test_that("forked children compute as the parent does", {
  skip_on_os("windows")
  d <- pool_fixture()
  # Large enough that the parent's call starts the pool before the fork.
  ref <- with_envvars(c(RCPP_PARALLEL_NUM_THREADS = "2"), list(
    eigen = quintarel(d$x, width = 100L),
    pcr = roll_pcr(d$x, d$y, width = 100L, n_comps = 3L)))
  got <- parallel::mclapply(1:2, function(i) {
    Sys.setenv(RCPP_PARALLEL_NUM_THREADS = "2")
    list(eigen = quintarel(d$x, width = 100L),
         pcr = roll_pcr(d$x, d$y, width = 100L, n_comps = 3L))
  }, mc.cores = 2)
  for (k in seq_along(got)) {
    expect_false(inherits(got[[k]], "try-error"), label = paste("child", k))
    expect_identical(got[[k]], ref, label = paste("child", k))
  }
})

test_that("the library unloads and reloads with its threads running", {
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(
    "Sys.setenv(RCPP_PARALLEL_NUM_THREADS = '2')",
    "x <- matrix(rnorm(3000 * 8), 3000)",
    "tasks <- function() length(list.files('/proc/self/task'))",
    "before <- tasks()",
    "a <- quintarel::quintarel(x, width = 100L)",
    "started <- tasks()",
    "path <- system.file(package = 'quintarel')",
    "unloadNamespace('quintarel')",
    "library.dynam.unload('quintarel', path)",
    "stopifnot(!'quintarel' %in% names(getLoadedDLLs()))",
    "mapped <- any(grepl('quintarel', readLines('/proc/self/maps')))",
    "cat(started > before, mapped || tasks() == before, '\\n')",
    "Sys.sleep(0.2)",
    "b <- quintarel::quintarel(x, width = 100L)",
    "cat(identical(a, b), '\\n')"), script)
  out <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", script),
                 env = paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep)),
                 stdout = TRUE, stderr = TRUE)
  expect_null(attr(out, "status"))
  # Threads were started, and were gone once the library was unmapped. The
  # C library keeps a C++ library with unique global symbols mapped (as it
  # keeps this one), and then its threads may stay.
  if (file.exists("/proc/self/task"))
    expect_identical(trimws(out[length(out) - 1]), "TRUE TRUE")
  expect_identical(trimws(out[length(out)]), "TRUE")
})
