# Times the eigen stage that derives each window from the previous one
# (equal weights, online moments) against the LAPACK floor (bench/floor),
# then quintarel(n_comps = k) on four kinds of data against the package's
# full decomposition, the full floor and dsyevr for the three largest pairs,
# with the engines the router chose. Floor and package alternate in rounds and the best
# of each is kept, as in bench/bench.R. Run from the top of the checkout:
# `make bench-updates` (BENCH_P=10,50 for the cases of those orders only).
# BENCH_BASELINE_LIB adds another build's times beside the package's (both
# builds then in fresh processes taking turns).
source(file.path("bench", "common.R"))
rounds <- bench_rounds(4)
stopifnot(file.exists(file.path("bench", "floor")))

floor_time <- function(mode, n_windows, p, width, runs = reps) {
  floor_run(mode, n_windows, p, width, runs)$wall
}

cases <- data.frame(
  n = c(20000, 20000, 3000, 3000, 1000, 1000),
  p = c(10, 10, 50, 50, 100, 100),
  width = c(250, 250, 250, 250, 500, 500),
  n_comps = NA,
  kind = c("noise", "factor", "noise", "factor", "noise", "factor"),
  target = c(0.8, 0.8, 0.6, 0.6, 0.6, 0.6),
  target_top = NA,
  stringsAsFactors = FALSE
)
# BENCH_P=10,50 runs the cases of those orders only.
only <- as.integer(bench_list("BENCH_P"))
if (length(only)) cases <- cases[cases$p %in% only, ]
# BENCH_LEADING_ONLY=1 runs the leading-components table alone.
if (bench_env("BENCH_LEADING_ONLY") == "1") cases <- cases[0, ]

bench_header(sprintf("eigen updates benchmark: %s threads, best of %d runs in %d alternating rounds",
                     threads, reps * rounds, rounds))
invisible(quintarel(matrix(rnorm(60), 20, 3), 5))

rows <- list()
for (k in seq_len(nrow(cases))) {
  cs <- cases[k, ]
  n_windows <- cs$n - cs$width + 1
  comps <- if (is.na(cs$n_comps)) NULL else cs$n_comps
  case <- bench_case(sprintf("x <- bench_x(%d, %d, '%s')", cs$n, cs$p, cs$kind),
                     sprintf("quintarel(x, %d%s)", cs$width,
                             if (is.null(comps)) "" else sprintf(", n_comps = %d", comps)))
  sides <- list(floor = floor_side("eigen", n_windows, cs$p, cs$width))
  if (!is.null(comps)) sides$top <- floor_side("top3", n_windows, cs$p, cs$width)
  tm <- alternate(c(sides, package_sides(case)), rounds)
  fl <- tm$floor[["wall"]]; pk <- tm$package[["wall"]]
  top <- if (is.null(tm$top)) Inf else tm$top[["wall"]]
  drop_case(case)
  rows[[k]] <- data.frame(
    call = if (is.null(comps)) "quintarel()" else sprintf("quintarel(n_comps = %d)", comps),
    data = cs$kind, n = cs$n, p = cs$p, width = cs$width,
    package = round(pk, 3), floor = round(fl, 3),
    ratio = round(pk / fl, 3), target = cs$target,
    top3_floor = if (is.finite(top)) round(top, 3) else NA,
    ratio_top3 = if (is.finite(top)) round(pk / top, 3) else NA,
    target_top3 = cs$target_top) |>
    with_columns(if (!is.null(tm$baseline)) baseline_columns(pk, tm$baseline[["wall"]]))
  cat(".")
}
cat("\n\n")
if (length(rows)) print(do.call(rbind, rows), row.names = FALSE)
if (length(rows)) cat("\nratio: package / floor (the fastest of LAPACK dsyev, dsyevd and dsyevr on every window); ratio_top3: package / dsyevr top-3 on every window.\n")

# Leading components: every kind, order and k, width 250. The windows,
# rounds and runs per order keep the whole table to a few minutes: at
# p = 300 and 1000 a window of the full path costs tens of milliseconds to
# seconds, so those orders take few windows, one round and fewer runs, and
# at p = 1000 the full floor is dsyevd alone (the fastest of the three
# there) instead of the best of dsyev, dsyevd and dsyevr.
engine_counts <- function() bench_counters()$engines
windows_for <- c(`50` = 301, `100` = 301, `300` = 51, `1000` = 4)
rounds_for <- c(`50` = 2, `100` = 2, `300` = 1, `1000` = 1)
runs_for <- c(`50` = 3, `100` = 3, `300` = 2, `1000` = 1)
lead <- expand.grid(k = c(1, 3, 10), kind = c("factor", "market", "sectors", "noise"),
                    p = c(50, 100, 300, 1000), stringsAsFactors = FALSE)
if (length(only)) lead <- lead[lead$p %in% only, ]
kinds_only <- bench_list("BENCH_KINDS")
if (length(kinds_only)) lead <- lead[lead$kind %in% kinds_only, ]
target_of <- function(kind, p, k) {
  if (k == 3 && kind == "sectors" && p == 100) return(c(full = 0.5, top3 = NA))
  if (k == 3 && kind == "market" && p >= 300) return(c(full = 1, top3 = 0.5))
  if (k == 3 && kind == "noise" && p == 300) return(c(full = 1, top3 = 0.7))
  if (kind == "factor" && p == 300) return(c(full = 1, floor = 0.1))
  c(full = 1, top3 = NA)
}
rows <- list()
started <- Sys.time()
for (key in unique(paste(lead$kind, lead$p))) {
  kind <- strsplit(key, " ")[[1]][1]
  p <- as.integer(strsplit(key, " ")[[1]][2])
  n_windows <- windows_for[[as.character(p)]]
  runs <- runs_for[[as.character(p)]]
  full_mode <- if (p >= 1000) "dsyevd" else "eigen"
  data <- sprintf("x <- bench_x(%d, %d, '%s')", 250 + n_windows - 1, p, kind)
  x <- bench_x(250 + n_windows - 1, p, kind)
  full <- fl <- top <- Inf
  ks <- lead$k[lead$kind == kind & lead$p == p]
  pk <- old <- fresh <- setNames(rep(Inf, length(ks)), ks)
  chosen <- list()
  for (r in seq_len(rounds_for[[as.character(p)]])) {
    fl <- min(fl, floor_time(full_mode, n_windows, p, 250, runs))
    top <- min(top, floor_time("top3", n_windows, p, 250, runs))
    full <- min(full, time_best(function() quintarel(x, 250), runs)[["wall"]])
    for (k in ks) {
      engine_counts()
      pk[[as.character(k)]] <- min(pk[[as.character(k)]],
                                   time_best(function() quintarel(x, 250, n_comps = k), runs)[["wall"]])
      cn <- engine_counts()
      if (nzchar(baseline_lib)) {
        tm <- alternate(package_sides(bench_case(data, sprintf("quintarel(x, 250, n_comps = %d)", k)),
                                      runs), 1)
        fresh[[as.character(k)]] <- min(fresh[[as.character(k)]], tm$package[["wall"]])
        old[[as.character(k)]] <- min(old[[as.character(k)]], tm$baseline[["wall"]])
      }
      chosen[[as.character(k)]] <- paste(sprintf("%s %d", names(cn)[cn > 0],
                                                 round(cn[cn > 0] / runs)), collapse = ", ")
    }
  }
  for (k in ks) {
    t <- pk[[as.character(k)]]
    tg <- target_of(kind, p, k)
    rows[[length(rows) + 1]] <- data.frame(
      data = kind, p = p, k = k, windows = n_windows, seconds = round(t, 3),
      vs_full = round(t / full, 3), target_full = unname(tg["full"]),
      vs_top3_floor = round(t / top, 3), target_top3 = unname(tg["top3"]),
      vs_full_floor = round(t / fl, 3), target_floor = unname(tg["floor"]),
      engines = chosen[[as.character(k)]]) |>
      with_columns(if (nzchar(baseline_lib))
        data.frame("new s (fresh process)" = round(fresh[[as.character(k)]], 3),
                   baseline_columns(fresh[[as.character(k)]], old[[as.character(k)]]),
                   check.names = FALSE))
  }
  cat(".")
}
cat("\n\n")
if (length(rows)) print(do.call(rbind, rows), row.names = FALSE)
cat(sprintf("\nleading-components table: %.0f s\n", as.numeric(Sys.time() - started, units = "secs")))
cat("\nvs_full: n_comps = k / quintarel() with every pair (the package's full path); vs_top3_floor: / dsyevr top-3 on every window; vs_full_floor: / the fastest full LAPACK routine on every window. engines: windows per run by the engine that computed them.\n")
