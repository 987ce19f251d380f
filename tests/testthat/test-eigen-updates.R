# With equal or exponential weights and online moments, each window's
# decomposition is derived from the previous window's (in blocks of 256
# windows, each started by LAPACK). Every window must still be an eigen
# decomposition of its own matrix to LAPACK's accuracy: checked here against
# cov.wt()-style matrices from the rows, window by window, across block
# boundaries, gaps and outliers.

# Three factors with slowly drifting loadings plus noise (well separated
# leading eigenvalues, a cluster of small ones), or pure noise (every
# eigenvalue close to its neighbours).
factor_series <- function(n, p, seed = 3) {
  set.seed(seed)
  loadings <- matrix(stats::rnorm(p * 3), p, 3)
  drift <- matrix(stats::rnorm(n * p * 3, sd = 0.01), n, p * 3)
  loadings_t <- sweep(apply(drift, 2, cumsum), 2, as.vector(loadings), "+")
  f <- matrix(stats::rnorm(n * 3), n, 3) %*% diag(c(2, 1.5, 1))
  x <- matrix(stats::rnorm(n * p, sd = 0.8), n, p)
  for (j in 1:3) x <- x + f[, j] * loadings_t[, (j - 1) * p + seq_len(p)]
  x
}
noise_series <- function(n, p, seed = 4) {
  set.seed(seed)
  matrix(stats::rnorm(n * p), n, p)
}

# Worst eigenvalue error (relative to the window's largest eigenvalue),
# residual ||C v - lambda v|| / ||C||, and ||V'V - I|| over the computed
# windows, against the reference matrices; and the windows that are NA in
# one result but not the other.
update_errors <- function(fit, x, width, weights, min_obs = width) {
  p <- ncol(x)
  worst <- c(values = 0, residual = 0, orthogonality = 0, na_mismatch = 0)
  for (i in seq_len(nrow(x))) {
    win <- ref_window(i, width, weights)
    s <- ref_window_cov(x[win$rows, , drop = FALSE], win$w,
                        min_obs = min_obs)
    got_na <- anyNA(fit$values[i, ])
    if (anyNA(s) || got_na) {
      if (anyNA(s) != got_na) worst[["na_mismatch"]] <- worst[["na_mismatch"]] + 1
      next
    }
    ref <- eigen(s, symmetric = TRUE, only.values = TRUE)$values
    size <- max(abs(ref))
    v <- matrix(fit$vectors[, , i], p, p)
    l <- unname(fit$values[i, ])
    worst[["values"]] <- max(worst[["values"]], abs(l - ref) / size)
    worst[["residual"]] <- max(worst[["residual"]],
                               sqrt(colSums((s %*% v - v %*% diag(l, p))^2)) / size)
    worst[["orthogonality"]] <- max(worst[["orthogonality"]],
                                    abs(crossprod(v) - diag(p)))
  }
  worst
}

update_cases <- list(
  list(name = "factor data, p = 8, equal weights", p = 8, kind = "factor",
       weights = "equal"),
  list(name = "factor data, p = 8, exponential weights", p = 8,
       kind = "factor", weights = "exp"),
  list(name = "noise, p = 7, equal weights", p = 7, kind = "noise",
       weights = "equal"),
  list(name = "noise, p = 3, exponential weights (Jacobi sweeps)", p = 3,
       kind = "noise", weights = "exp"),
  list(name = "factor data, p = 5, equal weights (Jacobi sweeps)", p = 5,
       kind = "factor", weights = "equal"),
  list(name = "factor data, p = 4, equal weights (Jacobi sweeps)", p = 4,
       kind = "factor", weights = "equal"),
  list(name = "noise, p = 6, exponential weights (Jacobi sweeps)", p = 6,
       kind = "noise", weights = "exp"),
  list(name = "two columns", p = 2, kind = "noise", weights = "exp"),
  # Order above a hundred in one block: the products of the updates, their
  # secular roots and the clean-ups' rotations of the vectors are cut into
  # parts that the threads share.
  list(name = "noise, p = 130, one block (shared products)", p = 130,
       kind = "noise", weights = "exp", width = 150, n = 190),
  # Each block's first window, and every window whose update is refused, is
  # decomposed directly, by the package's own solver.
  list(name = "factor data, p = 24, blocks started directly", p = 24,
       kind = "factor", weights = "equal")
)

for (cs in update_cases) {
  test_that(sprintf("updated windows match the reference: %s", cs$name), {
    width <- if (is.null(cs[["width"]])) 40 else cs[["width"]]
    # By default more than two blocks of 256 windows.
    n <- if (is.null(cs[["n"]])) 600 else cs[["n"]]
    x <- if (cs$kind == "factor") factor_series(n, cs$p) else noise_series(n, cs$p)
    w <- case_weights(cs$weights, width, decay = 0.97)
    fit <- quintarel(x, width, weights = w)
    err <- update_errors(fit, x, width, w)
    expect_equal(err[["na_mismatch"]], 0)
    expect_lt(err[["values"]], 1e-12)
    expect_lt(err[["residual"]], 1e-12)
    expect_lt(err[["orthogonality"]], 1e-13)
    # And the same numbers as recomputing every window, up to rounding.
    off <- quintarel(x, width, weights = w, online = FALSE)
    expect_lt(eigen_value_diff(fit$values, off$values), 1e-12)
  })
}

test_that("gaps, outliers and pairwise windows keep the reference accuracy", {
  width <- 30
  n <- 560
  x <- factor_series(n, 7, seed = 11)
  x[c(100, 101, 300), ] <- NA       # whole rows: complete-row windows
  x[200, ] <- x[200, ] * 1000       # an outlier enters and leaves
  x[420, 3] <- NA                   # one value: its windows are NA
  w <- case_weights("equal", width)
  # min_obs below the width: windows holding a missing row are computed from
  # fewer rows, so their matrices are not a rank-two change away.
  fit <- quintarel(x, width, weights = w, min_obs = 20)
  err <- update_errors(fit, x, width, w, min_obs = 20)
  expect_equal(err[["na_mismatch"]], 0)
  expect_true(any(is.na(fit$values[, 1])))
  expect_lt(err[["values"]], 1e-12)
  expect_lt(err[["residual"]], 1e-12)
  expect_lt(err[["orthogonality"]], 1e-13)

  # Pairwise-complete windows are not related by a rank-two change where a
  # value is missing; they must still come out right.
  x2 <- factor_series(n, 6, seed = 12)
  x2[c(50, 333), 2] <- NA
  x2[260, 5] <- NA
  fit2 <- quintarel(x2, width, weights = w, complete_obs = FALSE,
                    min_obs = 20)
  ref2 <- ref_quintarel(x2, width, w, min_obs = 20, complete_obs = FALSE)
  expect_identical(is.na(unname(fit2$values)), is.na(ref2$values))
  expect_lt(eigen_value_diff(fit2$values, ref2$values), 1e-12)
})

test_that("every eigenvector's largest component is positive", {
  x <- factor_series(400, 8, seed = 5)
  for (order in c(FALSE, TRUE)) {
    fit <- quintarel(x, 30, order = order)
    ok <- which(!is.na(fit$values[, 1]))
    first <- ok[1]
    lead <- apply(fit$vectors[, , ok, drop = FALSE], c(2, 3),
                  function(v) v[which.max(abs(v))])
    if (!order) {
      expect_true(all(lead > 0))
    } else {
      # The ordering pass sets each sign by its predecessor; the chain's
      # first window still has the rule's signs.
      expect_true(all(lead[, 1] > 0))
    }
  }
})

test_that("results do not depend on the number of threads", {
  x <- factor_series(700, 9, seed = 8)
  w <- case_weights("exp", 50, decay = 0.98)
  runs <- lapply(c("1", "2", "3"), function(k) {
    with_envvars(c(RCPP_PARALLEL_NUM_THREADS = k),
                 quintarel(x, 50, weights = w, order = TRUE))
  })
  expect_identical(runs[[2]], runs[[1]])
  expect_identical(runs[[3]], runs[[1]])
})

# The windows that follow from no other (a step between them, offline
# moments, correlations) are decomposed directly, each on its own: checked
# against eigen() of the reference matrices, on the engine's counter, and
# across thread counts at an order whose vectors' back-transformation the
# threads share.
direct_cases <- list(
  list(name = "a step, p = 40", p = 40, n = 200, width = 60,
       args = list(step = 7)),
  list(name = "offline moments, p = 24", p = 24, n = 120, width = 50,
       args = list(online = FALSE)),
  list(name = "correlations, p = 20, exponential weights", p = 20, n = 120,
       width = 50, args = list(scale = TRUE), weights = "exp")
)

for (cs in direct_cases) {
  test_that(sprintf("windows decomposed directly match the reference: %s",
                    cs$name), {
    x <- factor_series(cs$n, cs$p, seed = 31)
    w <- case_weights(if (is.null(cs$weights)) "equal" else cs$weights,
                      cs$width, decay = 0.97)
    engine_windows()
    fit <- do.call(quintarel, c(list(x, cs$width, weights = w), cs$args))
    counts <- engine_windows()
    computed <- sum(!is.na(fit$values[, 1]))
    expect_gt(computed, 0)
    expect_equal(counts[["full_direct"]], computed)
    step <- if (is.null(cs$args$step)) 1 else cs$args$step
    # The result's rows: every step-th row counted back from the last.
    ends <- rev(seq(cs$n, 1, by = -step))
    expect_equal(nrow(fit$values), length(ends))
    cor <- isTRUE(cs$args$scale)
    for (row in seq_along(ends)) {
      i <- ends[[row]]
      if (i < cs$width) {
        expect_true(all(is.na(fit$values[row, ])))
        next
      }
      r <- (i - cs$width + 1):i
      cw <- stats::cov.wt(x[r, ], wt = w / sum(w), cor = cor)
      C <- if (cor) cw$cor else cw$cov
      want <- eigen(C, symmetric = TRUE, only.values = TRUE)$values
      got <- unname(fit$values[row, ])
      V <- matrix(fit$vectors[, , row], cs$p, cs$p)
      info <- sprintf("%s, window %d", cs$name, i)
      expect_lt(max(abs(got - want)) / want[1], 1e-12, label = info)
      expect_lt(norm(C %*% V - V %*% diag(got), "2") / want[1], 1e-12,
                label = info)
      expect_lt(max(abs(crossprod(V) - diag(cs$p))), 1e-13, label = info)
    }
  })
}

test_that("windows decomposed directly do not depend on the number of threads", {
  # Two windows of order 210 for three threads: the idle one takes parts of
  # a window's back-transformation.
  x <- factor_series(260, 210, seed = 32)
  runs <- lapply(c("1", "2", "3"), function(k) {
    with_envvars(c(RCPP_PARALLEL_NUM_THREADS = k),
                 quintarel(x, 250, step = 10))
  })
  expect_equal(sum(!is.na(runs[[1]]$values[, 1])), 2)
  expect_identical(runs[[2]], runs[[1]])
  expect_identical(runs[[3]], runs[[1]])
})

test_that("the kernels of processors without the 256-bit unit keep the accuracy", {
  # On a processor with AVX2 and FMA the portable kernels run only when asked
  # for, in a new process. Orders 8 (secular divisions), 30 (products) and
  # 30 with n_comps (the block iteration) reach all of them.
  width <- 40
  cases <- list(list(p = 8, n_comps = NULL), list(p = 30, n_comps = NULL),
                list(p = 30, n_comps = 3))
  data <- lapply(cases, function(cs) factor_series(330, cs$p, seed = 21))
  run <- in_portable_process(list(data = data, cases = cases, width = width), c(
    "result <- Map(function(x, cs) quintarel::quintarel(x, job$width,",
    "  n_comps = cs$n_comps), job$data, job$cases)"))
  expect_null(attr(run$output, "status"))
  portable <- run$result
  w <- rep(1, width)
  for (k in seq_along(cases)) {
    x <- data[[k]]
    here <- quintarel(x, width, n_comps = cases[[k]]$n_comps)
    fit <- portable[[k]]
    expect_lt(eigen_value_diff(fit$values, here$values), 1e-12)
    if (is.null(cases[[k]]$n_comps)) {
      err <- update_errors(fit, x, width, w)
      expect_equal(err[["na_mismatch"]], 0)
      expect_lt(err[["values"]], 1e-12)
      expect_lt(err[["residual"]], 1e-12)
      expect_lt(err[["orthogonality"]], 1e-13)
    } else {
      # The leading vectors span the same space as the in-process ones.
      ok <- which(!is.na(here$values[, 1]))
      gap <- vapply(ok, function(i) {
        a <- matrix(fit$vectors[, , i], ncol = 3)
        b <- matrix(here$vectors[, , i], ncol = 3)
        max(abs(abs(crossprod(a, b)) - diag(3)))
      }, numeric(1))
      expect_lt(max(gap), 1e-10)
    }
  }
})
