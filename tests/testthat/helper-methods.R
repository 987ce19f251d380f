# References and fixtures for the tests of the result methods and of the
# inputs the wrappers accept.

# min, median, mean, max and last value of each column over the rows that
# are complete in `m`: the statistics the summaries report.
ref_stats <- function(m, rows = which(stats::complete.cases(m))) {
  m <- as.matrix(m)
  t(vapply(seq_len(ncol(m)), function(k) {
    v <- m[rows, k]
    v <- v[!is.na(v)]
    if (!length(v)) return(rep(NA_real_, 5))
    c(min(v), stats::median(v), mean(v), max(v), v[length(v)])
  }, numeric(5)))
}

# Runs a plotting expression on a PNG device in a temporary file; returns
# the expression's value and the size of the file written.
with_png <- function(expr) {
  file <- tempfile(fileext = ".png")
  grDevices::png(file, width = 600, height = 400)
  dev <- grDevices::dev.cur()
  on.exit({
    if (dev %in% grDevices::dev.list()) grDevices::dev.off(dev)
    unlink(file)
  })
  value <- expr
  grDevices::dev.off(dev)
  list(value = value, size = file.size(file))
}
