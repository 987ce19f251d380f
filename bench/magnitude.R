# One workload of clean data, for timing whole processes of two builds side
# by side (alternating runs, medians): what the scaling of each window by a
# power of two costs the paths it touches. Two threads.
#   Rscript bench/magnitude.R LIBRARY CASE
# CASE: jacobi (p = 3), rank10, rank50 (the rank-one chain), lead (n_comps
# = 3 at p = 200), wide (the Gram side, p = 500, width 250), pcr (p = 10).
args <- commandArgs(TRUE)
library(quintarel, lib.loc = args[1])
options(quintarel.threads = 2)
set.seed(1)
factors <- function(n, p) {
  matrix(stats::rnorm(n * 3), n, 3) %*% matrix(stats::rnorm(3 * p), 3, p) +
    matrix(stats::rnorm(n * p), n, p)
}
switch(args[2],
  jacobi = invisible(quintarel(factors(1e6, 3), 50)),
  rank10 = invisible(quintarel(factors(250000, 10), 100)),
  rank50 = invisible(quintarel(factors(10000, 50), 250)),
  lead = invisible(quintarel(factors(3000, 200), 250, n_comps = 3)),
  wide = invisible(quintarel(factors(1000, 500), 250, n_comps = 3)),
  pcr = {
    x <- factors(250000, 10)
    invisible(roll_pcr(x, x %*% (1:10) + stats::rnorm(250000), 100, n_comps = 3))
  },
  stop("unknown case ", args[2]))
