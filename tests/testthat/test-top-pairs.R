# The direct solver of the leading pairs (Householder tridiagonalisation,
# bisection and inverse iteration, the reflectors applied back), reached
# through its diagnostic routine, against eigen(). quintarel() hands it only
# orders of 20 and more and matrices with a few clear leading values; these
# cases reach what it does not: the smallest orders, orders around the
# vector kernels' widths (two columns a pass, four rows a step), ties, a
# values close enough that their vectors must be orthogonalised, a zero
# matrix, a matrix already tridiagonal, one whose tridiagonal form splits,
# extreme scales, negative values and every pair of the matrix.

top_pairs <- function(c, m) .Call(quintarel:::C_top_pairs, c, m)

random_symmetric <- function(n, seed) {
  set.seed(seed)
  a <- matrix(stats::rnorm(n * n), n, n)
  (a + t(a)) / 2
}

random_covariance <- function(n, seed, rows = 3 * n) {
  set.seed(seed)
  x <- matrix(stats::rnorm(rows * n), rows, n)
  x <- x + outer(stats::rnorm(rows), 1 + 0.3 * stats::rnorm(n))
  stats::cov(x)
}

with_spectrum <- function(values, seed) {
  set.seed(seed)
  q <- qr.Q(qr(matrix(stats::rnorm(length(values)^2), length(values))))
  q %*% diag(values) %*% t(q)
}

top_pair_cases <- function() {
  blocks <- matrix(0, 12, 12)
  blocks[1:5, 1:5] <- random_covariance(5, 3)
  blocks[6:12, 6:12] <- 10 * random_covariance(7, 4)
  list(
    list(name = "order 1", c = matrix(-2.5, 1, 1), m = 1),
    list(name = "order 2", c = matrix(c(2, 1, 1, 2), 2, 2), m = 2),
    list(name = "order 3", c = random_symmetric(3, 1), m = 3),
    list(name = "order 3, one pair", c = random_covariance(3, 2), m = 1),
    list(name = "order 7", c = random_covariance(7, 5), m = 3),
    list(name = "order 8", c = random_covariance(8, 6), m = 3),
    list(name = "order 9", c = random_symmetric(9, 7), m = 3),
    list(name = "order 10", c = random_covariance(10, 8), m = 3),
    list(name = "order 11", c = random_covariance(11, 9), m = 3),
    list(name = "order 13", c = random_symmetric(13, 10), m = 4),
    list(name = "order 64", c = random_covariance(64, 11), m = 5),
    list(name = "order 101", c = random_covariance(101, 12), m = 7),
    list(name = "every pair, order 40", c = random_covariance(40, 13), m = 40),
    list(name = "three tied leading values",
         c = with_spectrum(c(5, 5, 5, 3, 2, 1, 0.5, 0.25, 0.1), 14), m = 4),
    list(name = "two of three tied values",
         c = with_spectrum(c(5, 5, 5, 3, 2, 1, 0.5, 0.25, 0.1), 15), m = 2),
    # Distinct values too close for inverse iteration to separate their
    # vectors unaided, in a tridiagonal form that does not split.
    list(name = "three values 1e-9 apart",
         c = with_spectrum(c(5 + c(2e-9, 1e-9, 0), 3, 2, seq(1, 0.1, length.out = 25)), 19),
         m = 4),
    list(name = "a pair 1e-5 apart, every pair",
         c = with_spectrum(c(4, 4 - 1e-5, seq(2, 0.5, length.out = 14)), 20), m = 16),
    list(name = "zero matrix", c = matrix(0, 6, 6), m = 2),
    list(name = "diagonal", c = diag(c(3, -1, 7, 2, 7.5, 0, 1, 4)), m = 3),
    list(name = "two blocks", c = blocks, m = 4),
    list(name = "tiny scale", c = 1e-200 * random_covariance(15, 16), m = 3),
    list(name = "huge scale", c = 1e200 * random_covariance(15, 16), m = 3),
    list(name = "negative definite", c = -random_covariance(12, 17), m = 3)
  )
}

# Values against eigen()'s m largest, and each pair's residual, relative to
# the matrix's 2-norm; the vectors' departure from orthonormality.
top_pair_errors <- function(c, m, got) {
  ref <- eigen(c, symmetric = TRUE)$values
  size <- max(abs(ref), .Machine$double.xmin)
  v <- got$vectors
  # Scaled before squaring, so that matrices near the overflow limit can be
  # measured.
  resid <- (c %*% v - v %*% diag(got$values, m)) / size
  c(values = max(abs(got$values - ref[seq_len(m)])) / size,
    residual = max(sqrt(colSums(resid^2))),
    orthogonality = max(abs(crossprod(v) - diag(m))))
}

expect_top_pairs <- function(cs, got, label) {
  expect_length(got$values, cs$m)
  expect_equal(dim(got$vectors), c(nrow(cs$c), cs$m))
  expect_false(is.unsorted(rev(got$values)), label = label)
  err <- top_pair_errors(cs$c, cs$m, got)
  expect_lt(err[["values"]], 1e-12, label = label)
  expect_lt(err[["residual"]], 1e-12, label = label)
  expect_lt(err[["orthogonality"]], 1e-13, label = label)
}

test_that("the direct solver finds the largest pairs of every kind of matrix", {
  for (cs in top_pair_cases())
    expect_top_pairs(cs, top_pairs(cs$c, cs$m), cs$name)
})

test_that("the direct solver's portable kernels keep the accuracy", {
  # On a processor with AVX2 and FMA the portable reduction runs only when
  # asked for, in a new process.
  cases <- top_pair_cases()
  run <- in_portable_process(cases, c(
    "f <- quintarel:::C_top_pairs",
    "result <- lapply(job, function(cs) .Call(f, cs$c, cs$m))"))
  expect_null(attr(run$output, "status"))
  portable <- run$result
  for (i in seq_along(cases))
    expect_top_pairs(cases[[i]], portable[[i]], cases[[i]]$name)
})

test_that("the direct solver refuses non-finite matrices and bad sizes", {
  c <- random_covariance(9, 18)
  for (bad in c(NA, NaN, Inf)) {
    d <- c
    d[7, 2] <- bad
    expect_null(top_pairs(d, 3))
  }
  expect_error(top_pairs(c[, 1:8], 3))
  expect_error(top_pairs(c, 0))
  expect_error(top_pairs(c, 10))
})
