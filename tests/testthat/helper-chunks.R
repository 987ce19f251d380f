# Comparison of chunked results with one call, and the future plans the
# chunked calls run under.

# Every numeric matrix or array of a result, by path ("values",
# "coefficients$y1", ...).
result_arrays <- function(res, prefix = NULL) {
  out <- list()
  for (name in names(res)) {
    path <- paste(c(prefix, name), collapse = "$")
    el <- res[[name]]
    if (is.list(el) && !is.data.frame(el)) {
      out <- c(out, result_arrays(el, path))
    } else {
      out[[path]] <- el
    }
  }
  out
}

# Largest difference of two arrays of the same shape, each window scaled by
# the largest magnitude of `want` in that window (a row of a matrix, a slice
# of a three-way array): rounding in the moments moves a window's results by
# amounts relative to its largest entry, not to each entry.
window_scaled_diff <- function(got, want) {
  d <- dim(want)
  window <- if (length(d) == 3) 3 else 1
  largest <- function(v) if (all(is.na(v))) NA_real_ else max(v, na.rm = TRUE)
  scale <- apply(abs(want), window, largest)
  rel <- sweep(abs(got - want), window, pmax(scale, .Machine$double.xmin), "/")
  if (all(is.na(rel))) return(0)
  max(rel, na.rm = TRUE)
}

# The same object as one call: the result's attributes, every attribute of
# each matrix (dimnames, time index, tsp, class), the same NA windows, and
# numbers within `tol` of each window's scale.
expect_same_as_one_call <- function(got, want, tol = 1e-12, label = "") {
  # The result's own attributes: class, names and what the methods read
  # (the call's settings and data).
  expect_identical(attributes(got), attributes(want), label = label)
  g <- result_arrays(got)
  w <- result_arrays(want)
  expect_identical(names(g), names(w), label = label)
  # A vector (the total variance) as a matrix of one value per window.
  numbers <- function(a) array(as.numeric(a), if (is.null(dim(a))) length(a)
                                              else dim(a))
  for (path in names(w)) {
    what <- paste(label, path)
    # The residual sum of squares is the response's sum of squares less the
    # explained one: the moments' rounding reaches it, and the outputs made
    # from it, magnified by their ratio, 1 / (1 - R^2).
    from_rss <- sub("[$].*", "", path) %in%
      c("rss", "sigma", "fstatistic", "std.error", "t.value")
    tol_path <- if (from_rss) max(tol, 1e-10) else tol
    expect_identical(attributes(g[[path]]), attributes(w[[path]]), label = what)
    gn <- numbers(g[[path]])
    wn <- numbers(w[[path]])
    expect_identical(is.na(gn), is.na(wn), label = what)
    expect_true(any(!is.na(wn)), label = paste(what, "has numbers"))
    expect_lte(window_scaled_diff(gn, wn), tol_path, label = what)
  }
}

# Runs `code` under a future plan set up by `setup()` (which may return a
# cluster to stop afterwards), restoring the previous plan.
with_plan <- function(setup, code) {
  old <- future::plan()
  cluster <- setup()
  on.exit({
    future::plan(old)
    if (inherits(cluster, "cluster")) parallel::stopCluster(cluster)
  })
  force(code)
}

# The plans of the tests. Workers are real background R sessions that load
# the package from the library paths of this session.
chunk_plans <- function() {
  libs <- .libPaths()
  list(
    sequential = function() future::plan(future::sequential),
    multisession = function()
      future::plan(future::multisession, workers = 2, rscript_libs = libs),
    cluster = function() {
      cl <- parallelly::makeClusterPSOCK(2, rscript_libs = libs)
      future::plan(future::cluster, workers = cl)
      cl
    })
}

# Variances that cross over time and columns coupled a little, so that with
# order = TRUE the eigenvectors change places and signs within and across
# chunks.
wandering_series <- function(n, p = 3, seed = 5) {
  set.seed(seed)
  z <- matrix(stats::rnorm(n * p), n, p)
  t <- seq(0, 4 * pi, length.out = n)
  s <- sapply(seq_len(p), function(j) 1.5 + sin(t + 2 * pi * j / p))
  m <- diag(p) + 0.15 * (row(diag(p)) == col(diag(p)) + 1)
  (z * s) %*% m
}
