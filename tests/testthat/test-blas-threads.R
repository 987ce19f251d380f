# A threaded BLAS may order its sums by its thread count, so OpenBLAS gives
# different decompositions with OPENBLAS_NUM_THREADS=1 and =2. The package
# runs every BLAS and LAPACK call of its stages on one BLAS thread, so its
# results must not depend on the BLAS's thread setting, nor on its own
# thread count. Each setting needs its own process: OpenBLAS reads
# OPENBLAS_NUM_THREADS when it is loaded.

# The directories of Debian's OpenBLAS builds (any variant), where one is
# installed; R's start-up puts its own library directories first on the
# search path, so the child gets this one through R_LD_LIBRARY_PATH.
openblas_dirs <- function() {
  arch <- system2("dpkg-architecture", "-qDEB_HOST_MULTIARCH", stdout = TRUE,
                  stderr = FALSE)
  if (length(arch) != 1) arch <- paste0(R.version$arch, "-linux-gnu")
  dirs <- file.path("/usr/lib", arch, paste0("openblas-", c("pthread", "openmp")))
  dirs[file.exists(file.path(dirs, "libblas.so.3")) &
         file.exists(file.path(dirs, "liblapack.so.3"))]
}

blas_child_script <- function(out) {
  paste(
    "library(quintarel)",
    "blas <- extSoftVersion()[['BLAS']]",
    "set.seed(3)",
    "x <- matrix(rnorm(200 * 60), 200)",
    "x[c(30, 185), 5] <- NA",
    "y <- drop(x[, 1:4] %*% c(1, -1, 0.5, 2)) + rnorm(200)",
    "res <- list(",
    "  blas = blas,",
    "  eigen = quintarel(x, width = 100L, min_obs = 90L),",
    "  eigen_offline = quintarel(x, width = 100L, weights = runif(100), min_obs = 90L,",
    "                            online = FALSE),",
    "  pcr = roll_pcr(x[, -1], y, width = 100L, n_comps = 5L, min_obs = 90L)",
    ")",
    sprintf("saveRDS(res, %s)", deparse(out)),
    sep = "\n")
}

# Runs an R script in a child process with these OpenBLAS and package thread
# counts, and OpenBLAS from `dir` (NULL: R's own BLAS is OpenBLAS already);
# the child must exit cleanly.
run_openblas_script <- function(script, openblas_threads, package_threads, dir) {
  env <- c(paste0("R_LIBS=", paste(.libPaths(), collapse = .Platform$path.sep)),
           paste0("OPENBLAS_NUM_THREADS=", openblas_threads),
           paste0("RCPP_PARALLEL_NUM_THREADS=", package_threads))
  if (!is.null(dir)) {
    ld <- paste(c(dir, file.path(R.home(), "lib"), Sys.getenv("R_LD_LIBRARY_PATH")),
                collapse = ":")
    env <- c(env, paste0("R_LD_LIBRARY_PATH=", ld))
  }
  status <- system2(file.path(R.home("bin"), "Rscript"), c("--vanilla", script),
                    env = env, stdout = FALSE, stderr = FALSE)
  expect_identical(status, 0L)
}

run_blas_child <- function(openblas_threads, package_threads, dir) {
  out <- tempfile(fileext = ".rds")
  script <- tempfile(fileext = ".R")
  writeLines(blas_child_script(out), script)
  on.exit(unlink(c(script, out)))
  run_openblas_script(script, openblas_threads, package_threads, dir)
  readRDS(out)
}

test_that("results do not depend on OpenBLAS's thread count", {
  skip_on_os(c("windows", "mac"))
  on_openblas <- grepl("openblas", extSoftVersion()[["BLAS"]], ignore.case = TRUE)
  dir <- if (on_openblas) NULL else openblas_dirs()[1]
  if (!on_openblas && is.na(dir)) skip("OpenBLAS is not installed")

  settings <- expand.grid(openblas = c(1, 2, 4), package = c(1, 2))
  runs <- Map(run_blas_child, settings$openblas, settings$package, list(dir))
  blas <- vapply(runs, `[[`, "", "blas")
  if (!all(grepl("openblas", blas, ignore.case = TRUE)))
    skip("OpenBLAS could not be loaded in a child process")
  # The fixture must give windows to compare.
  expect_gt(sum(!is.na(runs[[1]]$eigen$values[, 1])), 90)
  expect_gt(sum(!is.na(runs[[1]]$pcr$coefficients[, 1])), 90)
  # identical() rather than expect_identical(): a failure is a difference in
  # the last bits, which the comparison of whole result lists cannot print.
  for (k in seq_along(runs)[-1])
    for (part in c("eigen", "eigen_offline", "pcr"))
      expect_true(identical(runs[[k]][[part]], runs[[1]][[part]]),
                  label = sprintf("%s with %d OpenBLAS and %d package threads identical to 1 and 1",
                                  part, settings$openblas[k], settings$package[k]))
})

test_that("the user's OpenBLAS thread count is back after every call", {
  # The count is read through OpenBLAS's own getter, from a small library
  # compiled here: nothing in R reports it. A call that ends by an error
  # must leave it as the successful calls do.
  skip_on_os(c("windows", "mac"))
  skip_if(Sys.which("gcc") == "", "no C compiler")
  on_openblas <- grepl("openblas", extSoftVersion()[["BLAS"]], ignore.case = TRUE)
  dir <- if (on_openblas) NULL else openblas_dirs()[1]
  if (!on_openblas && is.na(dir)) skip("OpenBLAS is not installed")
  src <- tempfile(fileext = ".c")
  writeLines(c(
    "#define _GNU_SOURCE",
    "#include <dlfcn.h>",
    "#include <Rinternals.h>",
    "SEXP openblas_count(void) {",
    "  int (*get)(void) = (int (*)(void)) dlsym(RTLD_DEFAULT, \"openblas_get_num_threads\");",
    "  return ScalarInteger(get ? get() : NA_INTEGER);",
    "}"), src)
  shim <- sub("\\.c$", .Platform$dynlib.ext, src)
  made <- system2(file.path(R.home("bin"), "R"),
                  c("CMD", "SHLIB", "-o", shim, src), stdout = FALSE,
                  stderr = FALSE)
  if (made != 0) skip("the test library could not be compiled")
  on.exit(unlink(c(src, shim, sub("\\.c$", ".o", src))))
  out <- tempfile()
  script <- tempfile(fileext = ".R")
  on.exit(unlink(c(out, script)), add = TRUE)
  writeLines(c(
    sprintf("dyn.load(%s)", deparse(shim)),
    "count <- function() .Call('openblas_count')",
    "library(quintarel)",
    "set.seed(1)",
    "x <- matrix(rnorm(300 * 8), 300)",
    "y <- rnorm(300)",
    "seen <- count()",
    "invisible(quintarel(x, 50))",
    "seen <- c(seen, count())",
    "invisible(roll_pcr(x, y, 50))",
    "seen <- c(seen, count())",
    "try(quintarel(x, width = -1), silent = TRUE)",
    "seen <- c(seen, count())",
    sprintf("writeLines(paste(c(extSoftVersion()[['BLAS']], seen)), %s)",
            deparse(out))), script)
  run_openblas_script(script, 3, 2, dir)
  seen <- readLines(out)
  if (!grepl("openblas", seen[1], ignore.case = TRUE))
    skip("OpenBLAS could not be loaded in a child process")
  # OpenBLAS caps the count at the processors it finds; with one there is
  # nothing to restore.
  before <- as.integer(seen[2])
  if (before < 2) skip("OpenBLAS runs one thread on this machine")
  # After each of the two successful calls and after the failed one, the
  # count the process started with.
  expect_identical(as.integer(seen[3:5]), rep(before, 3))
})
