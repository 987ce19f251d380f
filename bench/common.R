# What the R scripts of bench/ share; each sources it first, from the top of
# the checkout: the library the package is loaded from, the BENCH_*
# settings, the timers, rounds that alternate the sides of a comparison, the
# floor programs and the data the cases run on.
#
# Settings, from the environment:
#   BENCH_LIB           the library holding the build to time (build/lib)
#   BENCH_BASELINE_LIB  a library holding another build (main's build/lib,
#                       say): every package call timed through
#                       time_package() then runs with both builds, each in
#                       fresh processes taking turns, and the scripts print
#                       both times and new / old side by side
#   BENCH_THREADS       threads of the package and of the floors (2)
#   BENCH_QUICK=1       small sizes, for checking a script
#   BENCH_ROUNDS        alternating rounds (each script has its own default)
#   BENCH_REPS          timed calls per side in a round (3)
# and those of single scripts (comma-separated lists where plural):
#   BENCH_CASES         threads.R (case numbers), scaling.R (case letters)
#   BENCH_THREAD_COUNTS scaling.R: the thread counts to run
#   BENCH_P, BENCH_KINDS, BENCH_LEADING_ONLY=1   updates.R: orders, data
#                       kinds, the leading-components table alone
#   BENCH_N             wide.R: rows (350)
#   BENCH_CALLS         chunks.R: calls by number
#   BENCH_AFTER         interrupt.R: seconds before the signal (5)
bench_env <- function(name, default = "") Sys.getenv(name, default)
bench_list <- function(name) {
  v <- bench_env(name)
  if (nzchar(v)) strsplit(v, ",")[[1]] else character()
}

bench_lib <- normalizePath(bench_env("BENCH_LIB", "build/lib"), mustWork = FALSE)
baseline_lib <- bench_env("BENCH_BASELINE_LIB")
if (nzchar(baseline_lib)) baseline_lib <- normalizePath(baseline_lib)
threads <- bench_env("BENCH_THREADS", "2")
quick <- nzchar(bench_env("BENCH_QUICK"))
bench_rounds <- function(default) as.integer(bench_env("BENCH_ROUNDS", default))
reps <- as.integer(bench_env("BENCH_REPS", "3"))

.libPaths(c(bench_lib, .libPaths()))
threads_given <- Sys.getenv("RCPP_PARALLEL_NUM_THREADS", NA)
Sys.setenv(RCPP_PARALLEL_NUM_THREADS = threads)
# For the scripts about the package's own choice of threads: the setting as
# it was before this file set it.
threads_as_given <- function() {
  if (is.na(threads_given)) Sys.unsetenv("RCPP_PARALLEL_NUM_THREADS")
  else Sys.setenv(RCPP_PARALLEL_NUM_THREADS = threads_given)
}
suppressPackageStartupMessages(library(quintarel, lib.loc = bench_lib))

# The package's internal diagnostic counts since the last read (which
# resets them): windows by engine and the guard's recomputations. Read
# through this function alone, so that the routine's name is known in one
# place, for the builds before and after its renaming.
bench_counters <- function() {
  ns <- asNamespace("quintarel")
  name <- intersect(c("C_counters", "_quintarel_counters"), ls(ns, all.names = TRUE))[1]
  .Call(get(name, envir = ns), TRUE)
}

load_average <- function()
  paste(scan("/proc/loadavg", what = "", n = 3, quiet = TRUE), collapse = " ")

# The lines every timing script starts with: what it times, the BLAS, the
# builds and the machine's load.
bench_header <- function(title) {
  cat(title, "\n", sep = "")
  cat(sprintf("BLAS: %s\n", extSoftVersion()[["BLAS"]]))
  cat(sprintf("package: %s%s\n", bench_lib,
              if (nzchar(baseline_lib))
                sprintf("; baseline (old): %s, both in fresh processes taking turns", baseline_lib)
              else ""))
  cat(sprintf("load average at start: %s\n\n", load_average()))
}

# --- Timing -------------------------------------------------------------------

# Best wall-clock and best CPU seconds (user and system, all threads of the
# process) of `runs` calls, each after a collection. CPU time is kept as well
# because other jobs on the machine stretch wall-clock time far more than
# CPU time.
time_best <- function(f, runs = reps) {
  wall <- cpu <- numeric(runs)
  for (r in seq_len(runs)) {
    invisible(gc())
    t <- system.time(f())
    wall[r] <- t[["elapsed"]]
    cpu[r] <- t[["user.self"]] + t[["sys.self"]]
  }
  c(wall = min(wall), cpu = min(cpu))
}

# Each side (a function returning a named vector of figures) once a round,
# in turn, the order reversed every other round: a virtual machine's speed
# drifts by tens of percent from minute to minute, and sides timed in turn
# see the same machine. Returns, per side, `keep` (the best by default) of
# each figure over the rounds; attribute "rounds" holds every round's
# figures, a matrix per side.
alternate <- function(sides, rounds, keep = min) {
  got <- lapply(sides, function(s) NULL)
  for (r in seq_len(rounds)) {
    for (s in if (r %% 2) names(sides) else rev(names(sides)))
      got[[s]] <- rbind(got[[s]], sides[[s]]())
  }
  structure(lapply(got, function(m) apply(m, 2, keep)), rounds = got)
}

# A package call to time: `setup` makes its data from the generators below,
# `call` is the call itself, both R code, so that the same case runs in this
# process or in a fresh one that loads another build.
bench_case <- function(setup, call) {
  case <- list(setup = setup, call = call, env = new.env())
  case
}
local_call <- function(case) {
  if (is.null(case$env$.f)) {
    eval(parse(text = case$setup), case$env)
    case$env$.f <- eval(parse(text = sprintf("function() %s", case$call)), case$env)
  }
  case$env$.f
}
drop_case <- function(case) {
  rm(list = ls(case$env, all.names = TRUE), envir = case$env)
  invisible(gc())
}

# The case in a fresh process that loads the package from `lib`, on `n`
# threads: it starts the threads with a small call, then prints the best
# wall-clock and CPU seconds of `runs` calls.
time_in_process <- function(lib, case, runs = reps, n = threads) {
  code <- paste(
    "source(file.path('bench', 'common.R'))",
    case$setup,
    sprintf("f <- function() %s", case$call),
    "invisible(quintarel(matrix(rnorm(60), 20, 3), 5))",
    sprintf("cat(time_best(f, %d))", runs),
    sep = "\n")
  script <- tempfile(fileext = ".R")
  writeLines(code, script)
  on.exit(unlink(script))
  out <- system2(file.path(R.home("bin"), "Rscript"), script, stdout = TRUE,
                 env = c(sprintf("BENCH_LIB=%s", shQuote(lib)),
                         sprintf("BENCH_THREADS=%s", n), "BENCH_BASELINE_LIB="))
  fields <- suppressWarnings(as.numeric(strsplit(trimws(utils::tail(out, 1)), " +")[[1]]))
  if (length(fields) != 2 || anyNA(fields))
    stop("timing in ", lib, " failed: ", paste(out, collapse = " | "))
  c(wall = fields[1], cpu = fields[2])
}

# The sides that time the package for alternate(): `package` alone, in this
# process; with BENCH_BASELINE_LIB, `package` and `baseline`, each in fresh
# processes (in-process and fresh-process times differ by R's heap).
package_sides <- function(case, runs = reps, n = threads) {
  if (!nzchar(baseline_lib))
    return(list(package = function() {
      Sys.setenv(RCPP_PARALLEL_NUM_THREADS = n)
      on.exit(Sys.setenv(RCPP_PARALLEL_NUM_THREADS = threads))
      time_best(local_call(case), runs)
    }))
  list(package = function() time_in_process(bench_lib, case, runs, n),
       baseline = function() time_in_process(baseline_lib, case, runs, n))
}

# Columns to append to a table row: the baseline's seconds and new / old.
baseline_columns <- function(new, old) {
  if (is.null(old)) return(NULL)
  data.frame("baseline s" = sprintf("%.3f", old), "new/old" = sprintf("%.2f", new / old),
             check.names = FALSE)
}
with_columns <- function(row, extra) if (is.null(extra)) row else cbind(row, extra)

# --- The floors ---------------------------------------------------------------

# bench/floor (floor.cpp): best wall and CPU seconds of `runs` runs on `n`
# threads and the routine timed (in mode "eigen", the fastest of dsyev,
# dsyevd and dsyevr); stops if a LAPACK call failed.
floor_run <- function(mode, n_windows, p, width, runs = reps, n = threads,
                      env = character()) {
  out <- system2(file.path("bench", "floor"),
                 c(mode, n_windows, p, width, runs, n),
                 stdout = TRUE, env = env)
  fields <- strsplit(trimws(utils::tail(out, 1)), " +")[[1]]
  numbers <- suppressWarnings(as.numeric(fields[1:3]))
  if (length(fields) != 4 || anyNA(numbers) || numbers[3] != 0)
    stop("floor run failed: ", paste(out, collapse = " "))
  list(wall = numbers[1], cpu = numbers[2], routine = fields[4])
}
floor_side <- function(mode, n_windows, p, width, runs = reps, n = threads) {
  function() {
    f <- floor_run(mode, n_windows, p, width, runs, n)
    c(wall = f$wall, cpu = f$cpu)
  }
}

# bench/gram_floor (gram_floor.cpp) on the rows of x: best wall seconds of
# `runs` runs and the largest eigenvalue of the last window.
gram_floor_run <- function(x, width, runs = 1, n = threads) {
  file <- tempfile(fileext = ".bin")
  on.exit(unlink(file))
  writeBin(as.vector(x), file)
  out <- system2(file.path("bench", "gram_floor"),
                 c(file, nrow(x), ncol(x), width, runs, n), stdout = TRUE)
  fields <- suppressWarnings(as.numeric(strsplit(trimws(utils::tail(out, 1)), " +")[[1]]))
  if (length(fields) != 3 || anyNA(fields) || fields[2] != 0)
    stop("gram_floor failed: ", paste(out, collapse = " "))
  c(wall = fields[1], largest = fields[3])
}

# --- Data -----------------------------------------------------------------------

# Independent standard normals ("noise", as the floor's matrices); three
# strong factors with drifting loadings plus noise ("factor"), the data where
# the leading components are well separated; one market factor with drifting
# loadings about 1 over idiosyncratic noise ("market"); and the market with
# six sector factors of similar size, each on every sixth column
# ("sectors"): the spectra of equity returns.
bench_x <- function(n, p, kind = "noise", seed = 1) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p)
  drifting <- function(base) {
    sweep(apply(matrix(rnorm(n * p, sd = 0.002), n), 2, cumsum), 2, base, "+")
  }
  if (kind %in% c("market", "sectors"))
    x <- 1.5 * x + rnorm(n) * drifting(rnorm(p, 1, 0.3))
  if (kind == "sectors")
    x <- x + matrix(rnorm(n * 6), n, 6)[, rep_len(1:6, p)] *
      drifting(rnorm(p, 0.8, 0.2))
  if (kind == "factor") {
    loadings <- matrix(rnorm(p * 3), p, 3)
    f <- matrix(rnorm(n * 3), n, 3) %*% diag(c(2, 1.5, 1))
    drift <- apply(matrix(rnorm(n * 3 * p, sd = 0.002), n), 2, cumsum)
    for (j in 1:3)
      x <- x + f[, j] * sweep(drift[, (j - 1) * p + seq_len(p)], 2,
                              loadings[, j], "+")
  }
  x
}

# A response on x: a linear combination of its columns plus noise, one
# column per response (a vector for one).
bench_y <- function(x, responses = 1) {
  k <- max(responses, 1)
  y <- x %*% matrix(rnorm(ncol(x) * k), ncol(x)) + rnorm(nrow(x) * k)
  if (responses <= 1) drop(y) else y
}
