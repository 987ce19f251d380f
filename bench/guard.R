# The guard of the online running sums: its cost on clean data, and how
# often it recomputes the sums on data with outliers and level shifts.
#
# Clean data: the online path's time per call; with BENCH_BASELINE_LIB
# naming a library that holds another build of the package (say main's
# build/lib), each case prints the times of both, each build in fresh
# processes taking turns, and their ratio. Dirty data: the error of
# the online path against the offline one over the windows after the last
# disturbance, relative to each window's largest eigenvalue, and the
# recomputations the guard made (the package's internal diagnostic counts).
# Run from the top of the checkout: `make bench` runs it after the others.
source(file.path("bench", "common.R"))
options(width = 200)
rounds <- bench_rounds(if (quick) 2 else 4)

# --- Clean data: time per call, builds in turn --------------------------------

clean_cases <- data.frame(
  fun = c("quintarel", "quintarel", "quintarel", "roll_pcr"),
  n = c(20000, 100000, 20000, 20000), p = c(10, 4, 30, 10),
  width = 250, n_comps = c(NA, NA, 2, NA), stringsAsFactors = FALSE)
if (quick) clean_cases$n <- clean_cases$n %/% 10

cat(sprintf("guard benchmark: %s threads; clean data, best of %d calls, median of %d rounds of the builds in turn%s\n",
            threads, reps, rounds,
            if (nzchar(baseline_lib)) sprintf(" (old = %s, each in fresh processes)", baseline_lib) else
              " (set BENCH_BASELINE_LIB to compare with another build)"))
clean <- clean_cases
clean$new <- clean$old <- clean$ratio <- NA_real_
for (k in seq_len(nrow(clean))) {
  cs <- clean[k, ]
  case <- bench_case(
    sprintf("x <- bench_x(%d, %d); y <- bench_y(x)", cs$n, cs$p),
    if (cs$fun == "roll_pcr") sprintf("roll_pcr(x, y, %d)", cs$width)
    else if (is.na(cs$n_comps)) sprintf("quintarel(x, %d)", cs$width)
    else sprintf("quintarel(x, %d, n_comps = %d)", cs$width, cs$n_comps))
  tm <- alternate(package_sides(case), rounds, keep = median)
  clean$new[k] <- tm$package[["wall"]]
  if (!is.null(tm$baseline)) {
    clean$old[k] <- tm$baseline[["wall"]]
    clean$ratio[k] <- clean$new[k] / clean$old[k]
  }
  drop_case(case)
}
print(clean, row.names = FALSE, digits = 3)

# --- Dirty data: accuracy and recomputations ---------------------------------

counts <- function() bench_counters()$recomputations

# The windows after `after` (the last disturbance has left the window):
# largest eigenvalue difference between online and offline, relative to each
# window's largest offline eigenvalue.
eigen_error <- function(x, width, weights, after, ...) {
  on <- quintarel(x, width, weights, ...)$values
  off <- quintarel(x, width, weights, online = FALSE, ...)$values
  rows <- seq(after, nrow(x))
  max(abs(on[rows, ] - off[rows, ]) / off[rows, 1], na.rm = TRUE)
}

dirty_case <- function(what, n, p, make, after, width = 250,
                       weights = rep(1, width), ...) {
  set.seed(12)
  x <- make(n, p)
  invisible(counts())
  err <- eigen_error(x, width, weights, after, ...)
  # Of the online call only: the offline one keeps no running sums.
  data.frame(case = what, n = n, p = p, error = err, t(counts()),
             check.names = FALSE)
}
outlier <- function(size, sd = 1) function(n, p) {
  x <- matrix(rnorm(n * p, sd = sd), n)
  x[700, ] <- size * rnorm(p)
  x
}
shift <- function(n, p) {
  x <- matrix(rnorm(n * p), n)
  x[(n / 2 + 1):n, ] <- x[(n / 2 + 1):n, ] + 1e6
  x
}
dirty <- rbind(
  dirty_case("outlier 1e4", 1500, 4, outlier(1e4), 950),
  dirty_case("outlier 1e6", 1500, 4, outlier(1e6), 950),
  dirty_case("outlier 1e8", 1500, 4, outlier(1e8), 950),
  dirty_case("outlier 1e10", 1500, 4, outlier(1e10), 950),
  dirty_case("outlier 1e12", 1500, 4, outlier(1e12), 950),
  dirty_case("returns sd 0.01, tick 1e4", 1500, 4, outlier(1e4, 0.01), 950),
  dirty_case("exp decay 0.999, outlier 1e8", 1500, 4, outlier(1e8), 950,
             weights = 0.999^(249:0)),
  dirty_case("level shift 1e6", 3000, 10, shift, 1751),
  dirty_case("clean, 16 windows and more", 20000, 10,
             function(n, p) matrix(rnorm(n * p), n), 250))
cat("\nafter the disturbance has left: error relative to the largest eigenvalue, and the recomputations (scheduled: at the fixed rows; columns and pairs: called for by the guard)\n")
print(dirty, row.names = FALSE, digits = 3)
