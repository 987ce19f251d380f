# Drift of the online running sums: the online worker never recomputes its
# sums from the window's rows, so rounding accumulates along the series. This
# compares its eigenvalues with those recomputed per window (online = FALSE)
# over 10^6 rows and prints, at a few rows along the series, the largest
# relative eigenvalue difference at that row and over the rows since the
# previous checkpoint.
#
# Run after `make install`: Rscript bench/drift.R
source(file.path("bench", "common.R"))
threads_as_given()

n_rows <- 1e6
n_cols <- 4
width <- 250
weights <- 0.99^((width - 1):0)
checkpoints <- c(1e3, 1e4, 1e5, 5e5, 1e6)

# Columns of distinct spread plus a common factor: every window has four well
# separated eigenvalues far from zero, so relative differences are meaningful.
set.seed(42)
x <- matrix(rnorm(n_rows * n_cols), n_rows, n_cols) %*% diag(n_cols:1) +
  rnorm(n_rows) * 0.5

t_online <- system.time(
  online <- quintarel(x, width, weights, online = TRUE)$values
)[["elapsed"]]
t_offline <- system.time(
  offline <- quintarel(x, width, weights, online = FALSE)$values
)[["elapsed"]]

rel <- abs(online - offline) / abs(offline)
row_max <- apply(rel, 1, max)

from <- c(width, head(checkpoints, -1) + 1)
table <- data.frame(
  row = format(checkpoints, scientific = FALSE, big.mark = ","),
  at_row = sprintf("%.2e", row_max[checkpoints]),
  since_previous = sprintf("%.2e", mapply(function(a, b) max(row_max[a:b]),
                                          from, checkpoints)),
  stringsAsFactors = FALSE
)
names(table) <- c("row", "max rel. diff at row", "max rel. diff since previous")

cat(sprintf("%d rows x %d columns, width %d, weights 0.99^(%d:0)\n",
            n_rows, n_cols, width, width - 1))
cat(sprintf("online %.1f s, offline %.1f s\n\n", t_online, t_offline))
print(table, row.names = FALSE, right = TRUE)
