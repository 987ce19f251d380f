# Comparison of two rolling eigen results (lists of `values` and `vectors`),
# one of them computed independently or by the other moments worker.

# Largest eigenvalue difference, each row scaled by the largest magnitude in
# that row of `want`: a perturbation of a symmetric matrix moves its
# eigenvalues by at most its norm, so small eigenvalues carry no relative
# accuracy of their own.
eigen_value_diff <- function(got, want) {
  got <- unname(got)
  want <- unname(want)
  size <- apply(abs(want), 1, max)
  d <- abs(got - want) / size
  max(d[!is.na(d)])
}

# Same windows missing, eigenvalues within `tol_values` (relative, as above)
# and eigenvectors within `tol_vectors` once their signs are aligned.
expect_same_eigen <- function(got, want, tol_values = 1e-12,
                              tol_vectors = 1e-8) {
  gv <- unname(got$values)
  wv <- unname(want$values)
  expect_identical(is.na(gv), is.na(wv))
  expect_true(any(!is.na(wv)), label = "some window has a value")
  expect_lt(eigen_value_diff(gv, wv), tol_values)
  g_vec <- align_signs(unname(got$vectors), unname(want$vectors))
  w_vec <- unname(want$vectors)
  expect_identical(is.na(g_vec), is.na(w_vec))
  expect_lt(max(abs(g_vec - w_vec), na.rm = TRUE), tol_vectors)
}

# Weights of a case table: "equal" or "exp" (exponential decay, newest last).
case_weights <- function(kind, width, decay = 0.9) {
  switch(kind, equal = rep(1, width), exp = decay^((width - 1):0))
}

# Scatters missing values over a series, reproducibly.
with_missing <- function(x, n_missing, seed = 7) {
  set.seed(seed)
  x[sample(length(x), n_missing)] <- NA
  x
}

# Skips a test whose tolerance needs the running sums in the 80-bit extended
# format (a 64-bit significand): where long double is plain double, the
# recursions keep 11 bits fewer.
skip_if_no_long_double <- function() {
  if (.Machine$sizeof.longdouble < 16 || !capabilities("long.double"))
    testthat::skip("long double is not wider than double here")
}
