# What the regression inference adds to roll_pcr(), at p = 10 and 50 (and
# p = 10 on three components): the same calls with this build and with a
# build from before the inference, side by side. The target is a ratio of
# at most 1.3.
#
#   make bench-baseline REV=<commit before the inference>
#   BENCH_BASELINE_LIB=build/baseline/lib Rscript bench/inference.R
#
# Without BENCH_BASELINE_LIB it times this build alone. BENCH_ROUNDS
# (default 3) alternating rounds, BENCH_REPS calls a side per round.
source(file.path("bench", "common.R"))
bench_header("roll_pcr() with its inference, against a build without it")

cases <- data.frame(n = 20000, p = c(10, 50, 10), width = 250,
                    n_comps = c(10, 50, 3))
if (quick) cases$n <- 2000
rows <- list()
for (k in seq_len(nrow(cases))) {
  cs <- cases[k, ]
  case <- bench_case(
    setup = sprintf(paste0("set.seed(%d); x <- matrix(rnorm(%d * %d), %d); ",
                           "y <- drop(x %%*%% rnorm(%d)) + rnorm(%d)"),
                    k, cs$n, cs$p, cs$n, cs$p, cs$n),
    call = sprintf("roll_pcr(x, y, %d, n_comps = %d)", cs$width, cs$n_comps))
  got <- alternate(package_sides(case), bench_rounds(3))
  new <- got$package[["wall"]]
  old <- got$baseline[["wall"]]
  rows[[k]] <- with_columns(
    data.frame(cs, "package s" = sprintf("%.3f", new), check.names = FALSE),
    baseline_columns(new, old))
  drop_case(case)
}
print(do.call(rbind, rows), row.names = FALSE)
cat(sprintf("\ntarget: new/old at most 1.3; load average at the end: %s\n",
            load_average()))
