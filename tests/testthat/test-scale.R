# Correlations and the running sums at any scale and level of the data: the
# zero-spread test is relative to the data, and the online sums are taken
# from a reference inside the data, so neither tiny nor huge values nor a
# level far from zero change the results.

# Rolling correlations by cov.wt(cor = TRUE) and eigen(), NA where a window
# has a column without spread: constant (centred) or all zero (uncentred).
# cov.wt divides by the rounding residue of such a column's mean instead.
ref_cor_eigen <- function(x, width, w, center = TRUE) {
  n <- nrow(x)
  p <- ncol(x)
  values <- matrix(NA_real_, n, p)
  vectors <- array(NA_real_, c(p, p, n))
  flat <- function(v) if (center) all(v == v[1]) else all(v == 0)
  for (i in width:n) {
    r <- (i - width + 1):i
    if (any(apply(x[r, , drop = FALSE], 2, flat))) next
    s <- stats::cov.wt(x[r, , drop = FALSE], wt = w, cor = TRUE,
                       center = center)$cor
    if (anyNA(s)) next
    e <- eigen(s, symmetric = TRUE)
    values[i, ] <- e$values
    vectors[, , i] <- e$vectors
  }
  list(values = values, vectors = vectors)
}

scale_cases <- expand.grid(size = c(1e-9, 1e9), weights = c("equal", "exp"),
                           online = c(TRUE, FALSE), stringsAsFactors = FALSE)

for (k in seq_len(nrow(scale_cases))) {
  cs <- scale_cases[k, ]
  test_that(sprintf(
    "correlations of data of size %g match cov.wt (%s weights, online %s)",
    cs$size, cs$weights, cs$online), {
    x <- make_series(60, 3, seed = 8) * cs$size
    w <- case_weights(cs$weights, 10)
    got <- quintarel(x, 10, w, scale = TRUE, online = cs$online)
    expect_same_eigen(got, ref_cor_eigen(x, 10, w))
    expect_false(anyNA(got$values[10:60, ]))
  })
}

constant_cases <- expand.grid(level = c("zero", "first value", "other"),
                              weights = c("equal", "exp"),
                              online = c(TRUE, FALSE),
                              stringsAsFactors = FALSE)

for (k in seq_len(nrow(constant_cases))) {
  cs <- constant_cases[k, ]
  test_that(sprintf(
    "a column constant over the window gives NA correlations (level %s, %s weights, online %s)",
    cs$level, cs$weights, cs$online), {
    # Column 2 varies widely, then holds one value for rows 25 to 50: the
    # running sums must still recognise the windows inside that stretch,
    # whether the value is zero, the column's first value (the reference of
    # its online sums) or another one.
    x <- make_series(70, 3, seed = 4)
    x[, 2] <- x[, 2] * 1e3
    level <- switch(cs$level, zero = 0, "first value" = x[1, 2], other = 0.1)
    x[25:50, 2] <- level
    w <- case_weights(cs$weights, 10, decay = 0.8)
    got <- quintarel(x, 10, w, scale = TRUE, online = cs$online)
    flat <- seq_len(70) %in% 34:50
    expect_identical(unname(is.na(got$values[, 1])), flat | seq_len(70) < 10)
    expect_same_eigen(got, ref_cor_eigen(x, 10, w))
  })
}

test_that("uncentred correlations: a constant column has spread, a column of zeros has none", {
  x <- make_series(50, 3, seed = 6)
  x[20:45, 2] <- 3
  x[20:45, 3] <- 0
  for (online in c(TRUE, FALSE)) {
    got <- quintarel(x[, 1:2], 8, scale = TRUE, center = FALSE,
                     online = online)
    expect_same_eigen(got, ref_cor_eigen(x[, 1:2], 8, rep(1, 8),
                                         center = FALSE))
    expect_false(anyNA(got$values[8:50, ]))
    zero <- quintarel(x[, c(1, 3)], 8, scale = TRUE, center = FALSE,
                      online = online)
    expect_identical(unname(is.na(zero$values[, 1])),
                     seq_len(50) < 8 | seq_len(50) %in% 27:45)
  }
})

offset_cases <- expand.grid(weights = c("equal", "exp"), scale = c(FALSE, TRUE),
                            stringsAsFactors = FALSE)

for (k in seq_len(nrow(offset_cases))) {
  cs <- offset_cases[k, ]
  test_that(sprintf(
    "online at a level of 1e12 matches the offline run on the moves (%s weights, scale %s)",
    cs$weights, cs$scale), {
    skip_if_no_long_double()
    # A price level with unit moves: running sums of the raw values lost
    # seven digits here, and windows recomputed on their own lose none.
    set.seed(31)
    moves <- apply(matrix(stats::rnorm(4000 * 3), 4000, 3) %*%
                     matrix(c(1, 0.5, 0.2, 0, 1, 0.3, 0, 0, 1), 3), 2, cumsum)
    x <- 1e12 + moves
    back <- x - 1e12  # exact: both are doubles of the same magnitude
    w <- case_weights(cs$weights, 100, decay = 0.98)
    online <- quintarel(x, 100, w, scale = cs$scale)
    offline <- quintarel(back, 100, w, scale = cs$scale, online = FALSE)
    expect_same_eigen(online, offline, tol_values = 1e-8, tol_vectors = 1e-6)
    # The means, at the level of the data, within a unit in the last place
    # of the means computed offline on the same data.
    at_level <- quintarel(x, 100, w, scale = cs$scale, online = FALSE)
    expect_lt(max(abs(online$center - at_level$center), na.rm = TRUE),
              1e12 * .Machine$double.eps)
  })
}

test_that("a series drifting far from its first value keeps its accuracy online", {
  skip_if_no_long_double()
  # A trend of 10^6 per row from zero: by the end, the window mean is 10^10
  # away from the first value and 10^4 window spreads away from it.
  set.seed(32)
  n <- 20000
  x <- cbind(1e6 * seq_len(n), 1e6 * seq_len(n) * 0.5) +
    matrix(stats::rnorm(2 * n), n, 2)
  offline <- quintarel(x, 50, online = FALSE)
  online <- quintarel(x, 50)
  expect_same_eigen(online, offline, tol_values = 1e-10, tol_vectors = 1e-6)
})
