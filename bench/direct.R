# The calls whose windows are decomposed directly, each window on its own
# (full_direct or dsyevd, bench/full_direct for the solver alone): windows at
# a step (full, n_comps and roll_pcr), correlations, offline moments, and the
# calls whose chains start afresh at each block (no step). With
# BENCH_BASELINE_LIB each call also runs with that build, in fresh processes
# taking turns, new / old beside it. Run from the top of the checkout:
# `Rscript bench/direct.R` (BENCH_QUICK=1 for small sizes).
source(file.path("bench", "common.R"))
bench_header("Windows decomposed directly")

rounds <- bench_rounds(3)
n <- if (quick) 3000L else 20000L
data <- function(p, kind) {
  sprintf("x <- bench_x(%d, %d, '%s'); y <- bench_y(x)", n, p, kind)
}
cases <- list(
  list(name = "step = 21, p = 100, factor", p = 100, kind = "factor",
       call = "quintarel(x, 250, step = 21)"),
  list(name = "step = 21, p = 100, sectors", p = 100, kind = "sectors",
       call = "quintarel(x, 250, step = 21)"),
  list(name = "no step, p = 100, factor", p = 100, kind = "factor",
       call = "quintarel(x, 250)"),
  list(name = "no step, p = 10, sectors", p = 10, kind = "sectors",
       call = "quintarel(x, 250)"),
  list(name = "correlations, p = 8, sectors", p = 8, kind = "sectors",
       call = "quintarel(x, 250, scale = TRUE)"),
  list(name = "step = 21, p = 30, noise", p = 30, kind = "noise",
       call = "quintarel(x, 250, step = 21)"),
  list(name = "step = 21, p = 300, sectors", p = 300, kind = "sectors",
       call = "quintarel(x[1:min(nrow(x), 4000), ], 250, step = 21)"),
  list(name = "step = 21, n_comps = 3, p = 100, sectors", p = 100,
       kind = "sectors", call = "quintarel(x, 250, step = 21, n_comps = 3)"),
  list(name = "roll_pcr step = 21, n_comps = 3, p = 100", p = 100,
       kind = "sectors", call = "roll_pcr(x, y, 250, n_comps = 3, step = 21)"),
  list(name = "correlations, p = 50, sectors", p = 50, kind = "sectors",
       call = "quintarel(x[1:min(nrow(x), 5000), ], 250, scale = TRUE)"),
  list(name = "offline, p = 100, sectors", p = 100, kind = "sectors",
       call = "quintarel(x[1:min(nrow(x), 1000), ], 250, online = FALSE)")
)
rows <- list()
for (cs in cases) {
  case <- bench_case(data(cs$p, cs$kind), cs$call)
  tm <- alternate(package_sides(case), rounds)
  row <- data.frame(call = cs$name, "s" = sprintf("%.3f", tm$package[["wall"]]),
                    "cpu s" = sprintf("%.3f", tm$package[["cpu"]]),
                    check.names = FALSE)
  rows[[length(rows) + 1]] <- with_columns(
    row, baseline_columns(tm$package[["wall"]], tm$baseline[["wall"]]))
  drop_case(case)
  cat(sprintf("  %s done, load %s\n", cs$name, load_average()))
}
print(do.call(rbind, rows), row.names = FALSE)
cat(sprintf("load average at end: %s\n", load_average()))
