# Accuracy of the online moments for data far from zero: a price level with
# small moves (a random walk of unit steps) at several offsets, computed
# online, against the same data computed offline after the offset is taken
# away again (x - offset is exact: both are doubles of the same magnitude). Prints the largest relative error of the eigenvalues (each window
# scaled by its largest eigenvalue) and of the window means (scaled by the
# window's standard deviation).
#
# Usage: Rscript bench/offset.R
source(file.path("bench", "common.R"))

set.seed(12)
n <- 20000
p <- 3
moves <- matrix(stats::rnorm(n * p), n, p) %*% matrix(c(1, 0.5, 0.2, 0, 1, 0.3, 0, 0, 1), p)
level <- apply(moves, 2, cumsum)

rel_values <- function(got, want) {
  size <- apply(abs(want), 1, max)
  max(abs(got - want) / size, na.rm = TRUE)
}

cases <- expand.grid(offset = c(0, 1e6, 1e9, 1e12, 1e14),
                     weights = c("equal", "exp"), stringsAsFactors = FALSE)
width <- 250
rows <- lapply(seq_len(nrow(cases)), function(k) {
  cs <- cases[k, ]
  w <- if (cs$weights == "equal") rep(1, width) else 0.99^((width - 1):0)
  x <- level + cs$offset
  back <- x - cs$offset
  on <- quintarel(x, width, w, scale = TRUE, online = TRUE)
  off <- quintarel(back, width, w, scale = TRUE, online = FALSE)
  on_cov <- quintarel(x, width, w, online = TRUE)
  off_x <- quintarel(x, width, w, scale = TRUE, online = FALSE)
  off_cov <- quintarel(back, width, w, online = FALSE)
  data.frame(offset = cs$offset, weights = cs$weights,
             cov_values = rel_values(on_cov$values, off_cov$values),
             cor_values = rel_values(on$values, off$values),
             means_ulp = max(abs(on$center - off_x$center), na.rm = TRUE) /
               max(cs$offset * .Machine$double.eps, 2^-52))
})
print(do.call(rbind, rows), digits = 3)
