# Data at the edges of the floating-point range: every engine is scale
# invariant (each window is scaled by a power of two before an engine sees
# it), so tiny and huge data give the accuracy of data around 1, and data
# times 2^k give covariance results times 2^2k, bit for bit. Also LAPACK's
# test types of the symmetric eigensolvers, near underflow and overflow, on
# every path, checked by LAPACK's own ratios.

# Noise over a few factors, so that the leading pairs are separated.
magnitude_data <- function(n, p, strength, seed) {
  set.seed(seed)
  f <- length(strength)
  load <- matrix(stats::rnorm(f * p), f, p) * strength
  matrix(stats::rnorm(n * f), n, f) %*% load + matrix(stats::rnorm(n * p), n, p)
}

# One row per engine: its data, the call and the engine that must compute
# most of its windows.
magnitude_engines <- list(
  direct_small = list(n = 60, p = 4, width = 20, args = list(online = FALSE),
                      engine = "full_direct"),
  jacobi = list(n = 60, p = 4, width = 20, args = list(), engine = "jacobi"),
  jacobi_exp = list(n = 60, p = 4, width = 20, decay = 0.9, args = list(),
                    engine = "jacobi"),
  rank_one = list(n = 60, p = 8, width = 20, args = list(),
                  engine = "rank_one"),
  rank_one_exp = list(n = 60, p = 8, width = 20, decay = 0.9, args = list(),
                      engine = "rank_one"),
  correlation = list(n = 60, p = 8, width = 20, args = list(scale = TRUE),
                     engine = "full_direct"),
  full_direct = list(n = 80, p = 20, width = 40, args = list(online = FALSE),
                     engine = "full_direct"),
  direct = list(n = 80, p = 50, width = 60, args = list(n_comps = 3),
                engine = "leading_direct"),
  krylov = list(n = 240, p = 100, width = 200, strength = c(20, 10, 5),
                args = list(n_comps = 3), engine = "krylov"),
  wide = list(n = 60, p = 120, width = 30, args = list(n_comps = 3),
              engine = "wide")
)
magnitude_scales <- c(1e-150, 1e-100, 1e-77, 1, 1e150)

run_engine_case <- function(cs, x) {
  w <- if (is.null(cs$decay)) rep(1, cs$width) else cs$decay^((cs$width - 1):0)
  fit <- do.call(quintarel, c(list(x, cs$width, weights = w), cs$args))
  list(fit = fit, w = w)
}

for (name in names(magnitude_engines)) {
  cs <- magnitude_engines[[name]]
  base <- magnitude_data(cs$n, cs$p, if (is.null(cs$strength)) 2 else cs$strength,
                         seed = 5)
  cor <- isTRUE(cs$args$scale)
  test_that(sprintf("the %s engine is as accurate at any magnitude", name), {
    windows <- cs$n - cs$width + 1
    for (s in magnitude_scales) {
      x <- base * s
      engine_windows()
      run <- run_engine_case(cs, x)
      counts <- engine_windows()
      info <- sprintf("%s, data of size %g", name, s)
      expect_gt(counts[[cs$engine]], windows / 2, label = info)
      err <- pair_errors(run$fit, x, cs$width, run$w, cor)
      expect_lt(err[["values"]], 1e-12, label = paste(info, "values"))
      expect_lt(err[["residual"]], 1e-12, label = paste(info, "residuals"))
      expect_lt(err[["orthogonality"]], 1e-13,
                label = paste(info, "orthogonality"))
    }
  })
  test_that(sprintf("the %s engine's results scale with the data by powers of two",
                    name), {
    one <- run_engine_case(cs, base)$fit
    for (k in c(-300, 300)) {
      scaled <- run_engine_case(cs, base * 2^k)$fit
      expect_identical(scaled$values, one$values * (if (cor) 1 else 2^(2 * k)),
                       label = sprintf("%s values, 2^%d", name, k))
      expect_identical(scaled$vectors, one$vectors,
                       label = sprintf("%s vectors, 2^%d", name, k))
    }
  })
}

test_that("roll_pcr's coefficients are as accurate at any magnitude", {
  base <- magnitude_data(60, 8, 2, seed = 6)
  y <- make_response(base)
  want <- ref_roll_pcr(base, y, 20, 3)
  engine_windows()
  for (s in magnitude_scales) {
    got <- roll_pcr(base * s, y * s, 20, n_comps = 3)
    info <- sprintf("data of size %g", s)
    # The intercept is in the units of y, the slopes are ratios.
    expect_equal(unname(got$coefficients[, 1]) / s, want$coefficients[, 1],
                 tolerance = 1e-10, info = info)
    expect_equal(unname(got$coefficients[, -1]), want$coefficients[, -1],
                 tolerance = 1e-10, info = info)
    expect_equal(unname(got$r.squared), want$r.squared, tolerance = 1e-10,
                 info = info)
  }
  expect_gt(engine_windows()[["rank_one"]], 5 * 41 / 2)
  one <- roll_pcr(base, y, 20, n_comps = 3)
  for (k in c(-300, 300)) {
    scaled <- roll_pcr(base * 2^k, y * 2^k, 20, n_comps = 3)
    expect_identical(scaled$coefficients[, -1], one$coefficients[, -1])
    expect_identical(scaled$coefficients[, 1], one$coefficients[, 1] * 2^k)
    expect_identical(scaled$r.squared, one$r.squared)
  }
})

test_that("the wide path gives exact zeros for a window of constant columns", {
  x <- magnitude_data(90, 120, 2, seed = 7)
  x[41:90, ] <- matrix(stats::runif(120) * 3 + 0.1, 50, 120, byrow = TRUE)
  engine_windows()
  wide <- quintarel(x, 30, n_comps = 3)
  expect_gt(engine_windows()[["wide"]], 0)
  # Windows 70..90 hold only the constant rows.
  expect_identical(unname(wide$values[70:90, ]), matrix(0, 21, 3))
  narrow <- quintarel(x[, 1:10], 30, n_comps = 3)
  expect_identical(unname(narrow$values[70:90, ]), matrix(0, 21, 3))
  for (i in 70:90)
    expect_lt(max(abs(crossprod(wide$vectors[, , i]) - diag(3))), 1e-13)
})

# LAPACK's test types, each on every path, at order 50 (the rank-one chain
# and the leading engines) and, for the wide path, order 120 over windows of
# 30 rows (the types of order 29, the rank of a centred window).
lapack_types <- c("zero", "identity", "evenly", "geometric", "clustered",
                  "random", "near_equal")
lapack_paths <- list(
  online = list(),
  offline = list(online = FALSE),
  order = list(order = TRUE),
  scale = list(scale = TRUE),
  n_comps_1 = list(n_comps = 1),
  n_comps_3 = list(n_comps = 3),
  n_comps_p_1 = list(n_comps = 49)
)

for (type in lapack_types) {
  test_that(sprintf("LAPACK's %s type meets its test ratios on every path", type), {
    p <- 50
    width <- 60
    for (size_name in names(test_type_sizes(p))) {
      size <- test_type_sizes(p)[[size_name]]
      x <- test_type_series(type, p, width, size)
      w <- rep(1, width)
      for (path in names(lapack_paths)) {
        args <- lapack_paths[[path]]
        # A correlation needs every column to vary.
        if (path == "scale" && type == "zero") next
        fit <- do.call(quintarel, c(list(x, width), args))
        info <- sprintf("%s near %s, %s", type, size_name, path)
        ratio <- worst_lapack_ratio(fit, x, width, w, cor = path == "scale")
        expect_lte(ratio[["residual"]], 30, label = paste(info, "residual ratio"))
        expect_lte(ratio[["orthogonality"]], 30,
                   label = paste(info, "orthogonality ratio"))
      }
      # The regression on every component where the design has full rank
      # and is far from singular: the least-squares fit of the window.
      if (type %in% c("identity", "evenly", "random")) {
        xs <- x[, 1:8]
        y <- drop(xs %*% seq(1, -1, length.out = 8)) +
          stats::rnorm(nrow(xs)) * sqrt(size) * 0.1
        got <- roll_pcr(xs, y, width)
        want <- ref_roll_wls(xs, y, width)
        expect_equal(unname(got$coefficients[, -1]), want$coefficients[, -1],
                     tolerance = 1e-8, info = paste(type, size_name, "roll_pcr"))
      }
    }
  })
}

test_that("LAPACK's types meet their test ratios on the wide path", {
  p <- 120
  width <- 30
  for (type in lapack_types) for (size_name in names(test_type_sizes(p))) {
    size <- test_type_sizes(p)[[size_name]]
    x <- test_type_series(type, width - 1, width, size)
    # The window's rows span 29 directions of the 120 columns.
    set.seed(23)
    x <- x %*% t(qr.Q(qr(matrix(stats::rnorm(p * (width - 1)), p, width - 1))))
    engine_windows()
    fit <- quintarel(x, width, n_comps = 3)
    counts <- engine_windows()
    info <- sprintf("%s near %s, wide", type, size_name)
    # Where the third value is below 1e-9 of the first, C takes the windows.
    if (!type %in% c("zero", "clustered"))
      expect_gt(counts[["wide"]], 0, label = info)
    ratio <- worst_lapack_ratio(fit, x, width, rep(1, width))
    expect_lte(ratio[["residual"]], 30, label = paste(info, "residual ratio"))
    expect_lte(ratio[["orthogonality"]], 30,
               label = paste(info, "orthogonality ratio"))
  }
})

test_that("correlations stay defined after the variance drops from 1e137 to 1e-139", {
  set.seed(1)
  p <- 120
  x <- matrix(stats::rnorm(260 * p), 260, p)
  x[1:151, ] <- x[1:151, ] * 10^68.5
  x[152:260, ] <- x[152:260, ] * 10^-69.5
  for (w in list(rep(1, 60), 0.97^(59:0))) {
    fit <- quintarel(x, 60, weights = w, scale = TRUE, n_comps = 3)
    expect_false(anyNA(fit$values[60:260, ]))
    # The windows as the last large rows leave, and the first without them.
    for (i in 205:215) {
      want <- eigen(ref_window_matrix(x, i, 60, w, cor = TRUE), symmetric = TRUE,
                    only.values = TRUE)$values[1:3]
      expect_lt(max(abs(fit$values[i, ] - want)) / want[1], 1e-12,
                label = sprintf("window %d", i))
    }
  }
})
