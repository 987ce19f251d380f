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
  # One weight 1e11 times the other: cov.wt()'s denominator 1 - sum(w^2)
  # keeps five digits, the form by pairs all of them. The online recursion
  # cannot follow such weights: an entering row's deviation from the new
  # mean, a part in 1e11 of its deviation from the old one, cancels in the
  # subtraction.
  list(what = "decay 1e-11 per row", w = 1e-11^(9:0), cov_of = ref_cov_pairs,
       online = FALSE),
  list(what = "one weight of 1e-11 and one of 1", w = c(1e-11, 1),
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

test_that("non-geometric weights with all but one small match the form by pairs", {
  x <- make_series(30, 2, seed = 13)
  w <- c(1e-11, 3e-11, 1e-11, 1)
  got <- quintarel(x, 4, w, online = FALSE)
  expect_same_eigen(got, ref_eigen_by(x, 4, w, ref_cov_pairs))
})

test_that("windows of fewer than 1 + 1e-12 effective observations are NA, and print() says why", {
  # The denominator is 1e-12 of the weights' squares or less: the result
  # would be the rounding of the one row that holds the weight.
  x <- make_series(30, 3, seed = 14)
  y <- drop(x %*% c(1, -1, 2)) + 0.1 * x[, 1]^2
  cases <- list(c(1, 1, 1, 1, 1e30), c(1, 1, 1, 1, 1e300), c(1e-300, 1),
                1e-30^(4:0))
  for (w in cases) for (online in c(TRUE, FALSE)) {
    width <- length(w)
    info <- sprintf("weights %s, online %s", paste(w, collapse = " "), online)
    fit <- suppressWarnings(quintarel(x, width, w, online = online))
    expect_true(all(is.na(fit$values)), info = info)
    expect_match(paste(capture.output(print(fit)), collapse = "\n"),
                 sprintf("%d NA: one row holds nearly all of the window's weight",
                         nrow(x) - width + 1), info = info)
    if (width > 3) {
      reg <- suppressWarnings(roll_pcr(x[, 1:2], y, width, weights = w,
                                       online = online))
      expect_true(all(is.na(reg$coefficients)), info = info)
      expect_match(paste(capture.output(print(reg)), collapse = "\n"),
                   "one row holds nearly all of the window's weight",
                   info = info)
    }
  }
  # Just above the bound the windows are computed, by the form by pairs (two
  # columns, as above: the window is of rank one).
  w <- c(1, 1e12)
  fit <- quintarel(x[, 1:2], 2, w, online = FALSE)
  want <- ref_eigen_by(x[, 1:2], 2, w, ref_cov_pairs)
  expect_same_eigen(fit, want, tol_values = 1e-12)
})
