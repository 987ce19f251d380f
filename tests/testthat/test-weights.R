# Weights of any size: only their ratios matter, so weights near the ends of
# the double range, and weights of which all but one are negligible, give
# the covariances of cov.wt() (or of its form by pairs of rows, where
# cov.wt's denominator 1 - sum(w^2) cancels to zero).

# Rolling eigen analysis of the covariance matrices `cov_of(xw, w)`.
ref_eigen_by <- function(x, width, w, cov_of) {
  n <- nrow(x)
  p <- ncol(x)
  values <- matrix(NA_real_, n, p)
  vectors <- array(NA_real_, c(p, p, n))
  for (i in width:n) {
    e <- eigen(cov_of(x[(i - width + 1):i, , drop = FALSE], w),
               symmetric = TRUE)
    values[i, ] <- e$values
    vectors[, , i] <- e$vectors
  }
  list(values = values, vectors = vectors)
}

cov_wt <- function(xw, w) stats::cov.wt(xw, wt = w / sum(w))$cov

both <- c(TRUE, FALSE)
weight_size_cases <- list(
  list(what = "equal 1e200", w = rep(1e200, 10), cov_of = cov_wt,
       online = both),
  list(what = "equal 1e-200", w = rep(1e-200, 10), cov_of = cov_wt,
       online = both),
  list(what = "decaying from 1e300", w = 1e300 * 0.8^(9:0), cov_of = cov_wt,
       online = both),
  list(what = "decaying to 1e-300", w = 1e-300 * 1.25^(0:9), cov_of = cov_wt,
       online = both),
  # Squares of the older weights underflow in double, and sum(w^2) / sum(w)
  # rounds to sum(w): only the form by pairs keeps the small weights. The
  # online recursion cannot follow such weights: an entering row's deviation
  # from the new mean, a part in 1e30 of its deviation from the old one,
  # cancels in the subtraction.
  list(what = "decay 1e-30 per row", w = 1e-30^(9:0), cov_of = ref_cov_pairs,
       online = FALSE),
  list(what = "one weight of 1e-300 and one of 1", w = c(1e-300, 1),
       cov_of = ref_cov_pairs, online = FALSE)
)

for (cs in weight_size_cases) for (online in cs$online) {
  test_that(sprintf("weights %s give the reference covariances (online %s)",
                    cs$what, online), {
    # Two columns: with all but one weight negligible, a window's matrix is
    # nearly of rank one, and only in two dimensions is the eigenvector of
    # its small eigenvalue still determined.
    x <- make_series(40, 2, seed = 12)
    width <- length(cs$w)
    expect_no_warning(
      got <- quintarel(x, width, cs$w, online = online))
    want <- ref_eigen_by(x, width, cs$w, cs$cov_of)
    expect_same_eigen(got, want, tol_values = 1e-12)
  })
}

test_that("non-geometric weights with all but one negligible match the form by pairs", {
  x <- make_series(30, 2, seed = 13)
  w <- c(1e-300, 3e-300, 1e-300, 1)
  got <- quintarel(x, 4, w, online = FALSE)
  expect_same_eigen(got, ref_eigen_by(x, 4, w, ref_cov_pairs))
})
