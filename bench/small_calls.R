# Microseconds per call of small calls (60 rows of 3 columns, width 20, one
# thread): users call the package in loops over thousands of series, where
# what the R wrappers and the routines' checks and labels cost per call
# matters more than the windows. With BENCH_BASELINE_LIB, each case runs in
# fresh processes of both builds taking turns, and the table gives new / old
# per round (its median and range) beside the best times. Run from the top
# of the checkout:
#   make bench-baseline REV=<commit>
#   BENCH_BASELINE_LIB=build/baseline/lib Rscript bench/small_calls.R
# (BENCH_ROUNDS, default 7; BENCH_QUICK=1: fewer calls per timing).
source(file.path("bench", "common.R"))
rounds <- bench_rounds(7)
calls <- if (quick) 500 else 3000

setup <- "set.seed(1); x <- matrix(rnorm(180), 60, 3); y <- rnorm(60)"
cases <- c(
  "quintarel(x, 20)",
  "quintarel(x, 20, n_comps = 1)",
  "quintarel(x, 20, order = TRUE)",
  "roll_pcr(x, y, 20, 2)",
  "roll_cov(x, 20)")

bench_header(sprintf(
  "small calls: microseconds per call, best of %d timings of %d calls in %d rounds",
  reps, calls, rounds))
# A baseline without the function (roll_cov() is younger than some builds)
# gives no time for that case.
in_baseline <- function(name) {
  if (!nzchar(baseline_lib)) return(FALSE)
  code <- sprintf("cat(exists('%s', asNamespace(loadNamespace('quintarel', lib.loc = '%s'))))",
                  name, baseline_lib)
  identical(system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(code)),
                    stdout = TRUE), "TRUE")
}
rows <- list()
for (call in cases) {
  case <- bench_case(setup, sprintf("for (i in seq_len(%d)) %s", calls, call))
  sides <- package_sides(case, n = 1)
  if (!is.null(sides$baseline) && !in_baseline(sub("\\(.*", "", call)))
    sides$baseline <- function() c(wall = NA_real_, cpu = NA_real_)
  tm <- alternate(sides, rounds)
  us <- function(s) 1e6 * tm[[s]][["wall"]] / calls
  row <- data.frame(call = call, "new us" = round(us("package"), 1),
                    check.names = FALSE)
  if (!is.null(tm$baseline)) {
    per_round <- attr(tm, "rounds")
    r <- per_round$package[, "wall"] / per_round$baseline[, "wall"]
    row <- cbind(row, data.frame(
      "old us" = round(us("baseline"), 1),
      "new/old best" = round(us("package") / us("baseline"), 3),
      "new/old per round" = if (anyNA(r)) NA_character_ else
        sprintf("%.3f (%.3f..%.3f)", median(r), min(r), max(r)),
      check.names = FALSE))
  }
  rows[[length(rows) + 1]] <- row
  cat(".")
}
cat("\n\n")
print(do.call(rbind, rows), row.names = FALSE)
cat(sprintf("\nload average at end: %s\n", load_average()))
