# References for data at the edges of the floating-point range: the error of
# each window's pairs against cov.wt() and eigen() on its own rows, LAPACK's
# test ratios, and windows built to have the spectra of LAPACK's test types
# of the symmetric eigensolvers.

# Windows each engine computed since the last call.
engine_windows <- function() .Call(quintarel:::C_counters, TRUE)$engines

# The window's matrix as cov.wt() gives it (equal or given weights).
ref_window_matrix <- function(x, i, width, w, cor = FALSE) {
  r <- (i - width + 1):i
  cw <- stats::cov.wt(x[r, , drop = FALSE], wt = w / sum(w), cor = cor)
  if (cor) cw$cor else cw$cov
}

# The largest errors over windows width..nrow(x) of a result's k leading
# pairs: eigenvalues against eigen() relative to the largest magnitude,
# residuals ||C V - V D||_2 relative to ||C||_2, and orthogonality
# max |V'V - I|. A zero matrix counts its residual against its own zero norm
# as 0 only when the residual is exactly zero.
pair_errors <- function(fit, x, width, w, cor = FALSE) {
  p <- ncol(x)
  k <- ncol(fit$values)
  out <- c(values = 0, residual = 0, orthogonality = 0)
  for (i in width:nrow(x)) {
    C <- ref_window_matrix(x, i, width, w, cor)
    want <- eigen(C, symmetric = TRUE, only.values = TRUE)$values[seq_len(k)]
    got <- fit$values[i, ]
    V <- matrix(fit$vectors[, , i], p, k)
    if (anyNA(got) || anyNA(V)) return(c(values = Inf, residual = Inf,
                                         orthogonality = Inf))
    size <- max(abs(want))
    r <- norm(C %*% V - V %*% diag(got, k), "2")
    c_norm <- norm(C, "2")
    out <- pmax(out, c(
      values = if (size > 0) max(abs(got - want)) / size else max(abs(got)),
      residual = if (c_norm > 0) r / c_norm else r,
      orthogonality = max(abs(crossprod(V) - diag(k)))))
  }
  out
}

# LAPACK's two ratios for k computed pairs (Z, D) of a symmetric matrix C of
# order n (as its test routines dsyt21/dsyt22 take them): ||C Z - Z D||_1 /
# (n ||C||_1 ulp) and ||I - Z'Z||_1 / (n ulp). A zero C is measured against
# the smallest normal number, as LAPACK does.
lapack_ratios <- function(C, Z, D) {
  n <- nrow(C)
  ulp <- .Machine$double.eps
  c_norm <- max(norm(C, "1"), .Machine$double.xmin)
  Z <- as.matrix(Z)
  res <- norm(C %*% Z - Z %*% diag(D, length(D)), "1") / c_norm
  c(residual = res / (n * ulp),
    orthogonality = norm(diag(ncol(Z)) - crossprod(Z), "1") / (n * ulp))
}

# The spectra of LAPACK's test types of the symmetric eigensolvers that a
# covariance matrix can have (non-negative), largest 1, for order n.
test_type_values <- function(type, n) {
  ulp <- .Machine$double.eps
  switch(type,
    zero = rep(0, n),
    identity = rep(1, n),
    evenly = seq(1, ulp, length.out = n),
    geometric = ulp^((seq_len(n) - 1) / (n - 1)),
    # One eigenvalue at 1/ulp and the others clustered at 1, divided by 1/ulp.
    clustered = c(1, rep(ulp, n - 1)),
    random = {
      set.seed(41)
      sort(stats::runif(n), decreasing = TRUE)
    },
    near_equal = {
      set.seed(43)
      c(1, 1 - 1e-10, 1 - 2e-10, sort(stats::runif(n - 3, 0, 0.5),
                                      decreasing = TRUE))
    })
}

# Rows whose centred cross-product divided by (rows - 1), the equal-weight
# covariance, is Q diag(values) Q' for the orthogonal Q given: the centred
# rows are an orthonormal basis orthogonal to the constant, scaled. `seed`
# chooses the basis, so that blocks of rows built with different seeds are
# different rows of one matrix.
rows_with_covariance <- function(values, Q, rows, seed) {
  set.seed(seed)
  n <- length(values)
  z <- qr.Q(qr(cbind(1, matrix(stats::rnorm(rows * n), rows, n))))[, -1]
  z %*% (sqrt((rows - 1) * values) * t(Q))
}

# A series of `blocks` blocks of `width` rows, each block's covariance the
# type's matrix times `size` (its largest eigenvalue), about a level of the
# data's own magnitude (none for the zero matrix, whose rows are then exact
# zeros): windows at block boundaries have that matrix, those between mix
# two blocks, and each window follows the one before by one row in and one
# out.
test_type_series <- function(type, n, width, size, blocks = 3) {
  set.seed(17)
  Q <- qr.Q(qr(matrix(stats::rnorm(n * n), n, n)))
  values <- test_type_values(type, n) * size
  x <- do.call(rbind, lapply(seq_len(blocks), function(b)
    rows_with_covariance(values, Q, width, seed = 100 + b)))
  if (type == "zero") return(x)
  x + matrix(stats::rnorm(n), nrow(x), n, byrow = TRUE) * sqrt(size)
}

# LAPACK's test matrices scaled near underflow and near overflow, for order
# n: the largest element about sqrt(underflow) n / ulp and sqrt(overflow)
# ulp / n; and windows whose rows, not their matrices, are of those sizes.
test_type_sizes <- function(n) {
  ulp <- .Machine$double.eps
  c(unit = 1,
    underflow = sqrt(.Machine$double.xmin) * n / ulp,
    overflow = sqrt(.Machine$double.xmax) * ulp / n,
    # The same bounds for the rows: matrices of their squares.
    rows_underflow = (sqrt(.Machine$double.xmin) * n / ulp)^2,
    rows_overflow = (sqrt(.Machine$double.xmax) * ulp / n)^2)
}

# The largest of LAPACK's two ratios over windows width..nrow(x), every
# window against its own cov.wt() matrix (correlations with `cor`).
worst_lapack_ratio <- function(fit, x, width, w, cor = FALSE) {
  p <- ncol(x)
  k <- ncol(fit$values)
  worst <- c(residual = 0, orthogonality = 0)
  for (i in width:nrow(x)) {
    if (anyNA(fit$values[i, ])) return(c(residual = Inf, orthogonality = Inf))
    C <- ref_window_matrix(x, i, width, w, cor)
    worst <- pmax(worst, lapack_ratios(C, matrix(fit$vectors[, , i], p, k),
                                       fit$values[i, ]))
  }
  worst
}
