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

# The fixtures of the chunked tests, on every plan and cluster.
chunk_data <- function() {
  n <- 240
  x <- wandering_series(n, 3, seed = 5)
  colnames(x) <- c("a", "b", "c")
  holes <- x
  holes[c(20, 21, 130), 1] <- NA
  holes[c(21, 88, 170), 2] <- NaN
  # Every column missing over rows 75 to 95: with 3 chunks the boundary at
  # row 81 falls inside the run of NA windows.
  gap <- x
  gap[75:95, ] <- NA
  # An infinite value in row 141 makes windows 141 to 160 NA and nothing
  # else: the chunk starting at row 161 must start its ordering afresh, as
  # one call does, although its own first 19 rows before 161 are finite.
  inf <- x
  inf[141, 2] <- Inf
  set.seed(3)
  y <- drop(x %*% c(1, -0.5, 0.25)) + stats::rnorm(n, sd = 0.3)
  y_holes <- y
  y_holes[c(40, 41, 200)] <- NA
  idx <- as.Date("2001-01-01") + seq_len(n)
  list(x = x, holes = holes, gap = gap, inf = inf, y = y, y_holes = y_holes,
       xts = xts::xts(holes, idx),
       ts = stats::ts(holes, start = c(1990, 3), frequency = 12),
       named = structure(holes, dimnames = list(paste0("r", seq_len(n)),
                                                c("a", "b", "c"))))
}

eigen_cases <- function(d) {
  w <- 20
  exp_w <- 0.9^((w - 1):0)
  bumpy <- c(rep(1, 10), rep(2, 10))
  list(
    "equal weights" = list(x = d$x, width = w),
    "exponential weights, ordered" = list(x = d$x, width = w, weights = exp_w,
                                          order = TRUE),
    "complete rows, min_obs, ordered" = list(x = d$holes, width = w,
                                             min_obs = 10, order = TRUE),
    "pairwise, correlation, ordered" = list(x = d$holes, width = w,
                                            complete_obs = FALSE, scale = TRUE,
                                            min_obs = 12, order = TRUE),
    "propagate_na" = list(x = d$holes, width = w, weights = exp_w,
                          propagate_na = TRUE, order = TRUE, min_obs = 15),
    "offline weights, ordered" = list(x = d$holes, width = w,
                                      weights = bumpy, online = FALSE,
                                      order = TRUE, min_obs = 10),
    "boundary in a run of NA windows" = list(x = d$gap, width = w,
                                             order = TRUE),
    "boundary in a run of NA windows, min_obs" = list(x = d$gap, width = w,
                                                      order = TRUE,
                                                      min_obs = 5),
    "infinite value a window before a boundary" = list(x = d$inf, width = w,
                                                       order = TRUE,
                                                       min_obs = 10),
    "xts" = list(x = d$xts, width = w, weights = exp_w, order = TRUE,
                 min_obs = 10),
    "ts" = list(x = d$ts, width = w, order = TRUE, min_obs = 10),
    "one column" = list(x = d$holes[, 2], width = w, min_obs = 10),
    "leading components, ordered" = list(x = d$holes, width = w, n_comps = 2,
                                         order = TRUE, min_obs = 10),
    "one column, ordered" = list(x = d$inf[, 2], width = w, order = TRUE,
                                 min_obs = 10)
  )
}

pcr_cases <- function(d) {
  w <- 20
  exp_w <- 0.9^((w - 1):0)
  list(
    "equal weights" = list(x = d$x, y = d$y, width = w),
    "missing values, exponential weights, two components" =
      list(x = d$holes, y = d$y_holes, width = w, weights = exp_w,
           n_comps = 2, min_obs = 10),
    "two responses, xts" = list(x = d$xts, y = cbind(u = d$y, v = d$y_holes),
                                width = w, min_obs = 12),
    "row names, propagate_na" = list(x = d$named, y = d$y_holes, width = w,
                                     propagate_na = TRUE, min_obs = 10),
    "no intercept, correlation components" =
      list(x = d$holes, y = d$y_holes, width = w, intercept = FALSE,
           scale = TRUE, min_obs = 10),
    "vector x, ts responses" = list(x = d$holes[, 1],
                                    y = stats::ts(cbind(d$y, d$y_holes),
                                                  start = 1900),
                                    width = w, min_obs = 8),
    "boundary in a run of NA windows" = list(x = d$gap, y = d$y, width = w,
                                             min_obs = 5)
  )
}

# Each case in 3 chunks: with two workers, at most two are outstanding and
# the third waits for the first to be placed.
expect_cases_chunked <- function(fun, cases, chunks = 3) {
  for (name in names(cases)) {
    want <- do.call(fun, cases[[name]])
    for (k in chunks) {
      got <- do.call(fun, c(cases[[name]], list(chunks = k)))
      expect_same_as_one_call(got, want,
                              label = sprintf("%s in %d chunks", name, k))
    }
  }
}

# Each plan is started once for the tests that need it.
cores_of_job <- function(d) {
  share <- quintarel:::worker_share()
  f <- future::future(quintarel:::eigen_chunk_job(
    x = d$x, width = 20L, weights = rep(1, 20), center = TRUE,
    scale = FALSE, order = FALSE, min_obs = 20L, complete_obs = TRUE,
    propagate_na = FALSE, online = TRUE, share = share, progress = NULL,
    i = 1, k = 1), globals = list(d = d, share = share), seed = NULL)
  list(job = future::value(f)$threads,
       given = unname(future::value(future::future(
         parallelly::availableCores(), seed = NULL))))
}
