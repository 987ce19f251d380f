# The timing cases of bench/bench.R (package and floor only, no R loop or
# memory runs) under the BLAS the process has loaded; bench/blas.sh runs it
# once per BLAS setting and then prints the settings side by side:
#   Rscript bench/blas.R run LABEL     times the cases into build/blas-LABEL.rds
#                                      (keeping the best of this and earlier runs)
#   Rscript bench/blas.R table L1 L2 ...
# The floor (bench/floor, LAPACK alone on 2 threads) always runs its BLAS on
# one thread, the least work whatever the library.
args <- commandArgs(trailingOnly = TRUE)
source(file.path("bench", "common.R"))
options(width = 250)

cases <- data.frame(
  fun   = c("quintarel", "quintarel", "quintarel", "quintarel",
            "roll_pcr", "roll_pcr", "roll_pcr"),
  n     = c(20000, 20000, 100000, 1000, 20000, 100000, 1000),
  p     = c(10, 10, 4, 100, 10, 4, 100),
  width = c(250, 250, 250, 500, 250, 250, 500),
  order = c(FALSE, TRUE, FALSE, FALSE, FALSE, FALSE, FALSE),
  # package / floor targets of bench/bench.R (order: at most 20% over the
  # same call without it)
  target = c(1.3, NA, 1.5, 1.3, 1.5, 1.5, 1.5),
  stringsAsFactors = FALSE)
case_names <- sprintf("%s%s n=%d p=%d w=%d", cases$fun,
                      ifelse(cases$order, "(order)", ""), cases$n, cases$p,
                      cases$width)
rounds <- bench_rounds(3)  # alternating rounds of floor and package runs; best kept

run_cases <- function(label) {
  blas <- extSoftVersion()[["BLAS"]]
  cat(sprintf("%s: BLAS %s, OPENBLAS_NUM_THREADS=%s, %s package threads\n", label,
              blas, Sys.getenv("OPENBLAS_NUM_THREADS", "(unset)"), threads))
  invisible(quintarel(matrix(rnorm(60), 20, 3), 5))
  res <- data.frame(case = case_names, package = NA_real_, floor = NA_real_)
  for (k in seq_len(nrow(cases))) {
    cs <- cases[k, ]
    case <- bench_case(
      sprintf("x <- bench_x(%d, %d); y <- bench_y(x)", cs$n, cs$p),
      if (cs$fun == "quintarel") sprintf("quintarel(x, %d, order = %s)", cs$width, cs$order)
      else sprintf("roll_pcr(x, y, %d)", cs$width))
    # The regression needs no other LAPACK call than the eigen routines.
    n_windows <- cs$n - cs$width + 1
    tm <- alternate(list(
      floor = function() c(wall = floor_run("eigen", n_windows, cs$p, cs$width,
                                            env = "OPENBLAS_NUM_THREADS=1")$wall),
      package = function() time_best(local_call(case))[["wall"]]), rounds)
    res$package[k] <- tm$package
    res$floor[k] <- tm$floor
    drop_case(case)
    cat(".")
  }
  cat("\n")
  # bench/blas.sh runs the settings in turn, several passes over them, so
  # that the machine's drift reaches every setting alike; each pass keeps
  # the best times so far.
  dir.create("build", showWarnings = FALSE)
  file <- file.path("build", sprintf("blas-%s.rds", label))
  if (file.exists(file)) {
    old <- readRDS(file)$res
    res$package <- pmin(res$package, old$package)
    res$floor <- pmin(res$floor, old$floor)
  }
  saveRDS(list(label = label, blas = blas, res = res), file)
}

print_table <- function(labels) {
  runs <- lapply(labels, function(l) readRDS(file.path("build", sprintf("blas-%s.rds", l))))
  out <- data.frame(case = case_names, check.names = FALSE)
  for (r in runs) {
    out[[paste(r$label, "pkg s")]] <- sprintf("%.3f", r$res$package)
    out[[paste(r$label, "floor s")]] <- sprintf("%.3f", r$res$floor)
    ratio <- r$res$package / r$res$floor
    mark <- ifelse(is.na(cases$target), "", ifelse(ratio <= cases$target, " ok", " MISSED"))
    out[[paste(r$label, "pkg/floor")]] <- sprintf("%.2f%s", ratio, mark)
  }
  out[["target"]] <- ifelse(is.na(cases$target), "", sprintf("%.1f", cases$target))
  default <- Filter(function(r) r$label == "openblas-default", runs)
  one <- Filter(function(r) r$label == "openblas-1", runs)
  if (length(default) == 1 && length(one) == 1) {
    ratio <- default[[1]]$res$package / one[[1]]$res$package
    out[["default/1 thread"]] <- sprintf("%.2f %s", ratio,
                                         ifelse(ratio <= 1.25, "ok", "MISSED"))
  }
  for (r in runs) cat(sprintf("%s: %s\n", r$label, r$blas))
  cat(sprintf("Seconds per call (best of %d per pass), %s package threads; target: OpenBLAS at default threads <= 1.25 x OpenBLAS at one thread\n",
              reps * rounds, threads))
  print(out, row.names = FALSE, right = TRUE)
}

if (length(args) >= 2 && args[1] == "run") {
  run_cases(args[2])
} else if (length(args) >= 2 && args[1] == "table") {
  print_table(args[-1])
} else {
  stop("usage: Rscript bench/blas.R run LABEL | table LABEL...")
}
