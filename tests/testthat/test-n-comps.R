# quintarel(n_comps = k): the k largest eigenpairs of every window only,
# computed without the full decomposition where that is cheaper. Checked
# against eigen() of each window's matrix from cov.wt().

# Three strong factors with drifting loadings plus noise: a clear gap after
# the third eigenvalue.
leading_series <- function(n, p, seed = 21) {
  set.seed(seed)
  loadings <- matrix(stats::rnorm(p * 3), p, 3)
  x <- matrix(stats::rnorm(n * p, sd = 0.7), n, p)
  f <- matrix(stats::rnorm(n * 3), n, 3) %*% diag(c(3, 2, 1.5))
  for (t in seq_len(n)) {
    loadings <- loadings + stats::rnorm(p * 3, sd = 0.01)
    x[t, ] <- x[t, ] + loadings %*% f[t, ]
  }
  x
}

# The window matrix over the rows complete in every column, by cov.wt():
# with complete rows every pair of columns has the same rows, so this is
# ref_window_cov(complete_obs = TRUE) without its R loop over column pairs.
# NA when the window has fewer than max(2, min_obs) complete rows or, with
# scale = TRUE, a column that does not vary.
complete_window_cov <- function(xw, w, scale = FALSE, min_obs = 1,
                                center = TRUE) {
  p <- ncol(xw)
  keep <- stats::complete.cases(xw)
  if (sum(keep) < max(2, min_obs)) return(matrix(NA_real_, p, p))
  xk <- xw[keep, , drop = FALSE]
  wk <- w[keep]
  s <- stats::cov.wt(xk, wt = wk / sum(wk), center = center)$cov
  if (!scale) return(s)
  flat <- apply(xk, 2, function(v) all(v == v[1]))
  if (any(flat)) return(matrix(NA_real_, p, p))
  s / sqrt(outer(diag(s), diag(s)))
}

# Worst eigenvalue error relative to the window's largest eigenvalue,
# residual ||C v - lambda v|| / ||C||, ||V'V - I||, total variance error, and
# NA windows that disagree.
leading_errors <- function(fit, x, width, weights, k, scale = FALSE,
                           min_obs = width, center = TRUE) {
  worst <- c(values = 0, residual = 0, orthogonality = 0, total = 0,
             na_mismatch = 0)
  for (i in seq_len(nrow(x))) {
    win <- ref_window(i, width, weights)
    s <- complete_window_cov(x[win$rows, , drop = FALSE], win$w,
                             scale = scale, min_obs = min_obs, center = center)
    got_na <- anyNA(fit$values[i, ])
    if (anyNA(s) || got_na) {
      if (anyNA(s) != got_na || !is.na(fit$total[i]))
        worst[["na_mismatch"]] <- worst[["na_mismatch"]] + 1
      next
    }
    ref <- eigen(s, symmetric = TRUE, only.values = TRUE)$values
    size <- max(abs(ref))
    v <- matrix(fit$vectors[, , i], ncol(x), k)
    l <- unname(fit$values[i, ])
    worst[["values"]] <- max(worst[["values"]], abs(l - ref[seq_len(k)]) / size)
    worst[["residual"]] <- max(worst[["residual"]],
                               sqrt(colSums((s %*% v - v %*% diag(l, k))^2)) / size)
    worst[["orthogonality"]] <- max(worst[["orthogonality"]],
                                    abs(crossprod(v) - diag(k)))
    worst[["total"]] <- max(worst[["total"]],
                            abs(fit$total[i] - sum(diag(s))) / sum(diag(s)))
  }
  worst
}

leading_cases <- list(
  list(name = "factor data, 30 columns, 3 components",
       p = 30, k = 3, kind = "factor", weights = "equal"),
  list(name = "factor data, 30 columns, 1 component, exponential weights",
       p = 30, k = 1, kind = "factor", weights = "exp"),
  list(name = "noise, 24 columns, 3 components (close eigenvalues)",
       p = 24, k = 3, kind = "noise", weights = "equal"),
  list(name = "factor data, 8 columns, 2 components (full chain)",
       p = 8, k = 2, kind = "factor", weights = "exp"),
  list(name = "correlations, 30 columns, 2 components", p = 30, k = 2,
       kind = "factor", weights = "equal", scale = TRUE)
)

for (cs in leading_cases) {
  test_that(sprintf("n_comps keeps the leading pairs: %s", cs$name), {
    width <- 40
    n <- 330  # windows 40 .. 330 span two blocks of 256 windows
    x <- if (cs$kind == "factor") leading_series(n, cs$p)
         else matrix(stats::rnorm(n * cs$p), n, cs$p)
    colnames(x) <- paste0("v", seq_len(cs$p))
    scale <- isTRUE(cs$scale)
    w <- case_weights(cs$weights, width, decay = 0.98)
    fit <- quintarel(x, width, weights = w, scale = scale, n_comps = cs$k)
    expect_identical(dim(fit$values), c(as.integer(n), as.integer(cs$k)))
    expect_identical(colnames(fit$values), paste0("pc", seq_len(cs$k)))
    expect_identical(dim(fit$vectors), as.integer(c(cs$p, cs$k, n)))
    expect_identical(dimnames(fit$vectors)[[1]], colnames(x))
    err <- leading_errors(fit, x, width, w, cs$k, scale = scale)
    expect_equal(err[["na_mismatch"]], 0)
    expect_lt(err[["values"]], 1e-12)
    expect_lt(err[["residual"]], 1e-12)
    expect_lt(err[["orthogonality"]], 1e-13)
    expect_lt(err[["total"]], 1e-12)
  })
}

# The spectra users have: one market factor with drifting loadings over
# idiosyncratic noise, the market with six sector factors of similar size,
# pure noise, and three strong factors. Their leading gaps are small next to
# the largest eigenvalue, which the leading engine must not mistake for
# convergence. "rising": the market with six sectors that grow from nothing
# over the series, so that a cluster of six values climbs out of the bulk
# past the kept pairs and across the edge of the block chosen before it
# came.
kind_series <- function(n, p, kind, seed = 31) {
  set.seed(seed)
  if (kind == "factor") return(leading_series(n, p, seed))
  x <- matrix(stats::rnorm(n * p), n, p)
  drifting <- function(base) {
    sweep(apply(matrix(stats::rnorm(n * p, sd = 0.01), n), 2, cumsum), 2,
          base, "+")
  }
  if (kind %in% c("market", "sectors", "rising"))
    x <- 1.5 * x + stats::rnorm(n) * drifting(stats::rnorm(p, 1, 0.3))
  if (kind %in% c("sectors", "rising"))
    x <- x + matrix(stats::rnorm(n * 6), n, 6)[, rep_len(1:6, p)] *
      drifting(stats::rnorm(p, 0.8, 0.2)) *
      (if (kind == "rising") seq(0, 2, length.out = n) else 1)
  x
}

engine_counts <- function() {
  .Call(quintarel:::C_counters, TRUE)$engines
}

test_that("n_comps matches LAPACK's leading pairs on every kind of data", {
  # Offline moments: the router cannot hand the windows to the full chain,
  # so the leading engine computes them all. Width 25 < 40 columns: wide
  # windows, whose matrices have a zero eigenvalue 16 times over. At 80
  # columns and width 100 the Krylov iteration computes most windows of
  # the sectors, whose block must reach past their cluster, and of the
  # rising sectors, whose cluster crosses the block's edge.
  cases <- rbind(
    expand.grid(kind = c("factor", "market", "sectors", "rising", "noise"),
                k = c(1, 3, 10), width = c(60, 25), p = 40,
                stringsAsFactors = FALSE),
    expand.grid(kind = c("sectors", "rising"), k = 3, width = 100, p = 80,
                stringsAsFactors = FALSE))
  engine_counts()
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    x <- kind_series(200, cs$p, cs$kind)
    fit <- quintarel(x, cs$width, n_comps = cs$k, online = FALSE)
    err <- leading_errors(fit, x, cs$width, rep(1, cs$width), cs$k)
    label <- sprintf("%s, k = %d, width %d, %d columns", cs$kind, cs$k,
                     cs$width, cs$p)
    expect_equal(err[["na_mismatch"]], 0, label = label)
    expect_lt(err[["values"]], 1e-12, label = label)
    expect_lt(err[["residual"]], 1e-12, label = label)
    expect_lt(err[["orthogonality"]], 1e-13, label = label)
  }
  counts <- engine_counts()
  # At 40 columns the direct solver costs less than the iteration's
  # smallest budget, so it computes every window.
  expect_gt(counts[["leading_direct"]], 0)
})

test_that("the Krylov iteration computes windows whose leading values stand apart", {
  # Three strong factors at 200 columns: the iteration converges in a few
  # blocks, cheaper than the direct solver (at 150 columns the direct
  # solver wins most correlation windows); offline moments, so that the
  # full chain does not take over. Equal and exponential weights,
  # covariances and correlations.
  cases <- expand.grid(weights = c("equal", "exp"), scale = c(FALSE, TRUE),
                       stringsAsFactors = FALSE)
  width <- 220
  x <- leading_series(300, 200, seed = 5)
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    w <- case_weights(cs$weights, width, decay = 0.99)
    engine_counts()
    fit <- quintarel(x, width, weights = w, scale = cs$scale, n_comps = 3,
                     online = FALSE)
    counts <- engine_counts()
    label <- sprintf("%s weights, scale = %s", cs$weights, cs$scale)
    expect_gt(counts[["krylov"]], counts[["leading_direct"]], label = label)
    err <- leading_errors(fit, x, width, w, 3, scale = cs$scale)
    expect_equal(err[["na_mismatch"]], 0, label = label)
    expect_lt(err[["values"]], 1e-12, label = label)
    expect_lt(err[["residual"]], 1e-12, label = label)
    expect_lt(err[["orthogonality"]], 1e-13, label = label)
    expect_lt(err[["total"]], 1e-12, label = label)
  }
})

test_that("the Krylov iteration holds LAPACK's test ratio at any magnitude", {
  # The same three factors scaled far down: the iteration must not accept
  # residuals whose squares underflow to zero, and each window's answer
  # meets ||C V - V L||_1 /
  # (n ||C||_1 ulp) <= 30, the bound LAPACK's own tests put on its
  # eigensolvers.
  width <- 220
  x <- leading_series(300, 200, seed = 5)
  w <- rep(1, width)
  for (s in c(1, 1e-100)) {
    engine_counts()
    fit <- quintarel(x * s, width, n_comps = 3, online = FALSE)
    counts <- engine_counts()
    label <- sprintf("data times %g", s)
    expect_gt(counts[["krylov"]], counts[["leading_direct"]], label = label)
    err <- leading_errors(fit, x * s, width, w, 3)
    expect_equal(err[["na_mismatch"]], 0, label = label)
    expect_lt(err[["values"]], 1e-12, label = label)
    expect_lt(err[["residual"]], 1e-12, label = label)
    ratio <- 0
    for (i in width:nrow(x)) {
      c <- stats::cov.wt(x[(i - width + 1):i, ] * s)$cov
      v <- fit$vectors[, , i]
      r <- c %*% v - v %*% diag(fit$values[i, ])
      ratio <- max(ratio, norm(r, "1") /
                     (ncol(x) * norm(c, "1") * .Machine$double.eps))
    }
    expect_lte(ratio, 30, label = label)
  }
})

# Wide windows (fewer rows than columns): the leading pairs come from the
# window's Gram matrix, whose non-zero eigenvalues are the covariance's; the
# covariance's ncol - width + 1 zero eigenvalues must stay out of the k kept,
# and the vectors mapped back must be those of the covariance itself.
test_that("wide windows match LAPACK's leading pairs of each covariance", {
  cases <- expand.grid(k = c(1, 3), weights = c("equal", "exp"),
                       center = c(TRUE, FALSE), stringsAsFactors = FALSE)
  width <- 30
  x <- kind_series(300, 60, "market", seed = 9)
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    w <- case_weights(cs$weights, width, decay = 0.97)
    engine_counts()
    fit <- quintarel(x, width, weights = w, center = cs$center,
                     n_comps = cs$k)
    counts <- engine_counts()
    label <- sprintf("k = %d, %s weights, center = %s", cs$k, cs$weights,
                     cs$center)
    err <- leading_errors(fit, x, width, w, cs$k, center = cs$center)
    expect_equal(err[["na_mismatch"]], 0, label = label)
    expect_lt(err[["values"]], 1e-12, label = label)
    expect_lt(err[["residual"]], 1e-12, label = label)
    expect_lt(err[["orthogonality"]], 1e-13, label = label)
    expect_lt(err[["total"]], 1e-12, label = label)
    # Every computed window came from the Gram side.
    computed <- sum(!is.na(fit$values[, 1]))
    expect_equal(computed, nrow(x) - width + 1, label = label)
    expect_equal(counts[["wide"]], computed, label = label)
    expect_equal(sum(counts), computed, label = label)
    if (cs$center) {
      means <- t(sapply(width:nrow(x), function(r) {
        colSums(x[(r - width + 1):r, ] * w) / sum(w)
      }))
      expect_equal(unname(fit$center[width:nrow(x), ]), means,
                   tolerance = 1e-13, label = label)
    }
  }
})

test_that("wide windows with missing rows and short windows match LAPACK", {
  # Complete rows only: windows lose rows to NA, the first windows fill up,
  # and windows of two or three rows have zero eigenvalues among the three
  # kept, which the Gram side leaves to LAPACK.
  width <- 30
  x <- kind_series(200, 50, "sectors", seed = 12)
  x[c(40, 41, 90), 7] <- NA
  x[150, ] <- NA
  for (propagate in c(FALSE, TRUE)) {
    engine_counts()
    fit <- quintarel(x, width, n_comps = 3, min_obs = 2,
                     propagate_na = propagate)
    counts <- engine_counts()
    err <- leading_errors(fit, x, width, rep(1, width), 3, min_obs = 2)
    full <- quintarel(x, width, min_obs = 2, propagate_na = propagate)
    expect_identical(is.na(fit$values[, 1]), is.na(full$values[, 1]))
    na_rows <- c(40, 41, 90, 150)
    if (propagate) {
      # A window whose own row is missing is NA, the rest as before.
      expect_true(all(is.na(fit$values[na_rows, 1])))
      expect_true(all(is.na(fit$total[na_rows])))
      expect_equal(err[["na_mismatch"]], length(na_rows))
    } else {
      expect_equal(err[["na_mismatch"]], 0)
    }
    expect_lt(err[["values"]], 1e-12)
    expect_lt(err[["residual"]], 1e-12)
    expect_lt(err[["orthogonality"]], 1e-13)
    expect_lt(err[["total"]], 1e-12)
    expect_gt(counts[["wide"]], 150)
    expect_gt(counts[["leading_direct"]], 0)
  }
})

test_that("wide windows do not depend on the threads, and order follows", {
  x <- kind_series(400, 50, "sectors", seed = 14)
  runs <- lapply(c("1", "2", "3"), function(k) {
    with_envvars(c(RCPP_PARALLEL_NUM_THREADS = k),
                 quintarel(x, 30, n_comps = 3))
  })
  expect_identical(runs[[2]], runs[[1]])
  expect_identical(runs[[3]], runs[[1]])
  or <- quintarel(x, 30, n_comps = 3, order = TRUE)
  un <- runs[[1]]
  for (i in 31:400) {
    expect_identical(sort(unname(or$values[i, ])), sort(unname(un$values[i, ])))
    expect_true(all(diag(crossprod(or$vectors[, , i], or$vectors[, , i - 1])) > 0))
  }
})

test_that("wide windows keep the covariance path where the rows do not tell", {
  # Correlations, and pairwise-complete rows, are not one Gram matrix.
  x <- kind_series(120, 40, "market", seed = 13)
  y <- x
  y[50, 3] <- NA
  cases <- list(list(x = x, scale = TRUE, complete_obs = TRUE),
                list(x = y, scale = FALSE, complete_obs = FALSE))
  for (cs in cases) {
    engine_counts()
    fit <- quintarel(cs$x, 25, n_comps = 2, scale = cs$scale,
                     complete_obs = cs$complete_obs)
    counts <- engine_counts()
    expect_equal(counts[["wide"]], 0)
    expect_gt(sum(counts), 0)
  }
})

test_that("n_comps = p - 1 keeps all but the smallest pair", {
  for (p in c(8, 30)) {
    x <- kind_series(150, p, "market", seed = p)
    fit <- quintarel(x, 40, n_comps = p - 1)
    err <- leading_errors(fit, x, 40, rep(1, 40), p - 1)
    expect_equal(err[["na_mismatch"]], 0)
    expect_lt(err[["values"]], 1e-12)
    expect_lt(err[["residual"]], 1e-12)
    expect_lt(err[["orthogonality"]], 1e-13)
  }
})

test_that("n_comps with gaps restarts its chains and matches the reference", {
  width <- 30
  x <- leading_series(320, 25, seed = 5)
  x[c(60, 61), ] <- NA
  x[250, 4] <- NA
  fit <- quintarel(x, width, n_comps = 2, min_obs = 25)
  err <- leading_errors(fit, x, width, rep(1, width), 2, min_obs = 25)
  expect_equal(err[["na_mismatch"]], 0)
  expect_true(anyNA(fit$values[, 1]))
  expect_lt(err[["values"]], 1e-12)
  expect_lt(err[["residual"]], 1e-12)
})

test_that("all components through n_comps equal the full analysis", {
  x <- leading_series(120, 5, seed = 8)
  full <- quintarel(x, 20)
  all <- quintarel(x, 20, n_comps = 5)
  expect_identical(all$values, full$values)
  expect_identical(all$vectors, full$vectors)
  expect_equal(all$total, unname(rowSums(full$values)), tolerance = 1e-14)
})

test_that("n_comps outside 1 .. ncol(x) is refused", {
  x <- leading_series(50, 4)
  expect_error(quintarel(x, 10, n_comps = 0), "n_comps")
  expect_error(quintarel(x, 10, n_comps = 5),
               "maximum value of 'n_comps' must be less than or equal to number of columns in 'x'",
               fixed = TRUE)
  expect_error(quintarel(x, 10, n_comps = c(1, 2)), "n_comps")
})

test_that("ordered leading components follow their predecessors", {
  x <- leading_series(300, 26, seed = 3)
  un <- quintarel(x, 30, n_comps = 3)
  or <- quintarel(x, 30, n_comps = 3, order = TRUE)
  ok <- which(!is.na(un$values[, 1]))
  for (i in ok[-1]) {
    expect_identical(sort(unname(or$values[i, ])), sort(unname(un$values[i, ])))
    expect_true(all(diag(crossprod(or$vectors[, , i], or$vectors[, , i - 1])) > 0))
  }
})

test_that("n_comps results do not depend on the number of threads", {
  x <- leading_series(600, 30, seed = 4)
  runs <- lapply(c("1", "2", "3"), function(k) {
    with_envvars(c(RCPP_PARALLEL_NUM_THREADS = k),
                 quintarel(x, 50, n_comps = 3))
  })
  expect_identical(runs[[2]], runs[[1]])
  expect_identical(runs[[3]], runs[[1]])
})

test_that("the methods take the shares of n_comps results from the total", {
  x <- leading_series(200, 24, seed = 6)
  fit <- quintarel(x, 40, n_comps = 2)
  s <- summary(fit)
  last <- nrow(x)
  expect_equal(unname(s$share[, "last"]),
               unname(fit$values[last, ] / fit$total[last]))
  expect_identical(dim(s$loadings), c(24L, 2L))
  expect_output(print(fit), "pc2")
})

test_that("a call's leading pairs do not depend on the calls before it", {
  # Consecutive calls reuse the stage's work buffers: what one call leaves
  # in them (another order, more windows, other data) must not reach the
  # next, whose windows with missing rows and shorter blocks read less.
  big <- kind_series(300, 40, "sectors")
  small <- kind_series(120, 12, "market")
  small[50:55, 3] <- NA
  first <- quintarel(small, 30, n_comps = 3, online = FALSE)
  invisible(quintarel(big, 60, n_comps = 5, online = FALSE))
  again <- quintarel(small, 30, n_comps = 3, online = FALSE)
  expect_identical(again$values, first$values)
  expect_identical(again$vectors, first$vectors)
  err <- leading_errors(again, small, 30, rep(1, 30), 3)
  expect_equal(err[["na_mismatch"]], 0)
  expect_lt(err[["values"]], 1e-12)
  expect_lt(err[["residual"]], 1e-12)
})
