# What more threads gain: per case, the package's time over the floor's on
# 1, 2, 4, 8 and all the machine's cores (nproc), each on the same number of
# threads, and each side's speed-up over its own time on one thread. The
# floor is LAPACK's fastest routine alone on the same windows (bench/floor;
# for the three leading pairs dsyevr's range 'I', for wide windows the
# Gram-side floor, bench/gram_floor). Floor and package alternate in rounds
# and the best of each is kept. Run from the top of the checkout: `make
# bench` (after the other scripts); BENCH_THREAD_COUNTS=1,2 for some counts
# only, BENCH_CASES=A,C for some cases.
source(file.path("bench", "common.R"))
options(width = 250)
rounds <- bench_rounds(3)
cores <- as.integer(system("nproc", intern = TRUE))
wanted <- unique(c(1, 2, 4, 8, cores))
if (length(bench_list("BENCH_THREAD_COUNTS")))
  wanted <- as.integer(bench_list("BENCH_THREAD_COUNTS"))
counts <- wanted[wanted <= cores]
sz <- function(n) if (quick) max(n %/% 10, 600) else n

# floor: the floor program's mode, or "gram" for the Gram-side floor.
cases <- list(
  A = list(name = "quintarel() p = 10, n = 20,000, width 250", n = sz(20000),
           p = 10, width = 250, kind = "noise", call = "quintarel(x, 250)",
           floor = "eigen"),
  B = list(name = "quintarel() p = 100, n = 1,000, width 500", n = 1000,
           p = 100, width = 500, kind = "noise", call = "quintarel(x, 500)",
           floor = "eigen"),
  C = list(name = "quintarel(n_comps = 3) p = 300, n = 800, width 500, market",
           n = if (quick) 600 else 800, p = 300, width = 500, kind = "market",
           call = "quintarel(x, 500, n_comps = 3)", floor = "top3"),
  D = list(name = "roll_pcr() p = 10, n = 20,000, width 250", n = sz(20000),
           p = 10, width = 250, kind = "noise", call = "roll_pcr(x, y, 250)",
           floor = "eigen"),
  E = list(name = "roll_pcr() p = 50, n = 3,000, width 250", n = sz(3000),
           p = 50, width = 250, kind = "noise", call = "roll_pcr(x, y, 250)",
           floor = "eigen"),
  F = list(name = "quintarel(n_comps = 3) p = 1000, n = 350, width 250 (wide), market",
           n = 350, p = if (quick) 500 else 1000, width = 250, kind = "market",
           call = "quintarel(x, 250, n_comps = 3)", floor = "gram"),
  G = list(name = "quintarel() p = 4, n = 100,000, width 250", n = sz(100000),
           p = 4, width = 250, kind = "noise", call = "quintarel(x, 250)",
           floor = "eigen"),
  H = list(name = "roll_pcr() p = 4, n = 100,000, width 250", n = sz(100000),
           p = 4, width = 250, kind = "noise", call = "roll_pcr(x, y, 250)",
           floor = "eigen"),
  I = list(name = "quintarel() p = 4, n = 100,000, width 250, sectors", n = sz(100000),
           p = 4, width = 250, kind = "sectors", call = "quintarel(x, 250)",
           floor = "eigen"))
if (length(bench_list("BENCH_CASES"))) cases <- cases[bench_list("BENCH_CASES")]

bench_header(sprintf(paste(
  "Thread scaling: package / floor on the same threads, and speed-up over one thread;",
  "best of %d runs in %d alternating rounds%s"), reps * rounds, rounds,
  if (quick) "; QUICK sizes" else ""))
cat(sprintf("cores (nproc): %d; thread counts: %s\n", cores, paste(counts, collapse = ", ")))
for (t in setdiff(wanted, counts))
  cat(sprintf("not run: %d threads (the machine has %d cores)\n", t, cores))
cat("\n")
invisible(quintarel(matrix(rnorm(60), 20, 3), 5))

rows <- list()
for (id in names(cases)) {
  cs <- cases[[id]]
  case <- bench_case(
    sprintf("x <- bench_x(%d, %d, '%s'); y <- bench_y(x)", cs$n, cs$p, cs$kind),
    cs$call)
  n_windows <- cs$n - cs$width + 1
  x <- if (cs$floor == "gram") local({ local_call(case); case$env$x })
  times <- lapply(counts, function(t) {
    fl <- if (cs$floor == "gram")
      function() c(wall = gram_floor_run(x, cs$width, reps, t)[["wall"]], cpu = NA)
    else floor_side(cs$floor, n_windows, cs$p, cs$width, reps, t)
    alternate(c(list(floor = fl), package_sides(case, reps, t)), rounds)
  })
  one <- times[[1]]
  for (i in seq_along(counts)) {
    tm <- times[[i]]
    row <- data.frame(
      case = id, threads = counts[i],
      "package s" = sprintf("%.3f", tm$package[["wall"]]),
      "floor s" = sprintf("%.3f", tm$floor[["wall"]]),
      "pkg/floor" = sprintf("%.2f", tm$package[["wall"]] / tm$floor[["wall"]]),
      "pkg speed-up" = sprintf("%.2f", one$package[["wall"]] / tm$package[["wall"]]),
      "floor speed-up" = sprintf("%.2f", one$floor[["wall"]] / tm$floor[["wall"]]),
      check.names = FALSE)
    if (!is.null(tm$baseline))
      row <- cbind(row, baseline_columns(tm$package[["wall"]], tm$baseline[["wall"]]),
                   data.frame("old speed-up" = sprintf("%.2f", one$baseline[["wall"]] / tm$baseline[["wall"]]),
                              check.names = FALSE))
    rows[[length(rows) + 1]] <- row
  }
  for (t in setdiff(wanted, counts))
    rows[[length(rows) + 1]] <- data.frame(case = id, threads = t,
      "package s" = "not run", check.names = FALSE)
  drop_case(case)
  cat(sprintf("%s done, load average %s\n", id, load_average()))
}
cat("\n")
for (id in names(cases)) cat(sprintf("%s: %s; floor: %s\n", id, cases[[id]]$name,
  switch(cases[[id]]$floor, eigen = "the fastest of dsyev, dsyevd, dsyevr",
         top3 = "dsyevr, the three largest pairs", gram = "Gram side (dsyrk, dsyevr top 3, map back)")))
cols <- unique(unlist(lapply(rows, names)))
table <- do.call(rbind, lapply(rows, function(r) {
  for (m in setdiff(cols, names(r))) r[[m]] <- ""
  r[cols]
}))
print(table, row.names = FALSE, right = TRUE)
cat(sprintf("speed-up: the time on one thread over the time on these; load average at the end: %s\n",
            load_average()))
