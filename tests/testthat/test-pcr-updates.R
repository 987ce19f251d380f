# The regression's windows are decomposed in blocks of 256 windows, each
# window derived from the one before (rank-two updates or warm-started Jacobi
# sweeps for all components, a warm-started block iteration for a few
# leading components of many columns), LAPACK first in every block and
# wherever a safeguard trips. Every window must still give the regression on
# its own components: checked against cov.wt() and eigen() per window over
# several blocks, gaps and moments hand-overs, and for thread independence.

# Columns with distinct spreads and a common level, so that the intercept
# matters and the eigenvalues are separated; or, with `factors`, columns
# driven by three common factors plus noise, whose three leading eigenvalues
# stand far above the rest (the block iteration converges in a few steps
# there, and gives up for LAPACK on evenly spread spectra). A response on
# every column.
update_pcr_data <- function(n, p, seed, na = FALSE, factors = FALSE) {
  x <- if (factors) {
    set.seed(seed)
    f <- matrix(stats::rnorm(n * 3), n, 3) %*% diag(c(3, 2, 1.5))
    f %*% matrix(stats::rnorm(3 * p), 3, p) +
      matrix(stats::rnorm(n * p, sd = 0.3), n, p) + 3
  } else {
    make_series(n, p, seed = seed) + 3
  }
  y <- make_response(x, seed = seed + 1)
  if (na) {
    x[c(90, 91, 300), 2] <- NA   # gaps: windows short of min_obs restart
    x[451, ] <- NA
    y[c(200, 520)] <- NA
  }
  list(x = x, y = y)
}

# n: rows; k: n_comps; min_obs below the width keeps windows across missing
# rows, so their chains update over windows of fewer rows.
update_pcr_cases <- list(
  list(name = "p = 6, equal weights, two components", p = 6, k = 2,
       weights = "equal", intercept = TRUE, na = FALSE),
  list(name = "p = 6, exponential weights, all components, no intercept",
       p = 6, k = 6, weights = "exp", intercept = FALSE, na = TRUE),
  list(name = "p = 8, exponential weights, three components, gaps", p = 8,
       k = 3, weights = "exp", intercept = TRUE, na = TRUE, min_obs = 30),
  list(name = "p = 7, equal weights, all components, gaps", p = 7, k = 7,
       weights = "equal", intercept = TRUE, na = TRUE),
  list(name = "p = 3 (Jacobi sweeps), exponential weights", p = 3, k = 3,
       weights = "exp", intercept = TRUE, na = TRUE, min_obs = 30),
  list(name = "p = 24, three leading components (block iteration)", p = 24,
       k = 3, weights = "equal", intercept = TRUE, na = TRUE, width = 60,
       factors = TRUE),
  list(name = "p = 24, two leading components, no intercept", p = 24, k = 2,
       weights = "exp", intercept = FALSE, na = FALSE, width = 60,
       factors = TRUE),
  list(name = "p = 24, three leading components, evenly spread", p = 24,
       k = 3, weights = "exp", intercept = TRUE, na = FALSE, width = 60),
  list(name = "p = 24, all components, gaps", p = 24, k = 24,
       weights = "exp", intercept = TRUE, na = TRUE, width = 60),
  list(name = "p = 12, all components, hand-overs inside blocks", p = 12,
       k = 12, weights = "exp", intercept = TRUE, na = TRUE, n = 1300)
)

for (cs in update_pcr_cases) {
  test_that(sprintf("updated windows give the reference regression: %s",
                    cs$name), {
    n <- if (is.null(cs$n)) 600 else cs$n
    width <- if (is.null(cs$width)) 40 else cs$width
    min_obs <- if (is.null(cs$min_obs)) width else cs$min_obs
    d <- update_pcr_data(n, cs$p, seed = cs$p, na = cs$na,
                         factors = isTRUE(cs$factors))
    w <- case_weights(cs$weights, width, decay = 0.97)
    got <- roll_pcr(d$x, d$y, width, n_comps = cs$k, weights = w,
                    intercept = cs$intercept, min_obs = min_obs)
    want <- ref_roll_pcr(d$x, d$y, width, cs$k, w, min_obs = min_obs,
                         intercept = cs$intercept)
    expect_equal(unname(got$coefficients), want$coefficients,
                 tolerance = 1e-8)
    expect_equal(unname(got$r.squared), want$r.squared, tolerance = 1e-8)
    # Windows after the first block were computed.
    expect_true(all(!is.na(got$r.squared[c(280, n), 1])))
  })
}

test_that("responses sharing a pass share the updated decompositions", {
  d <- update_pcr_data(600, 9, seed = 4, na = TRUE)
  y2 <- make_response(d$x[, 9:1], seed = 8)
  y2[is.na(d$y)] <- NA
  w <- case_weights("exp", 40, decay = 0.97)
  got <- roll_pcr(d$x, cbind(d$y, y2), 40, n_comps = 4, weights = w)
  for (r in 1:2) {
    want <- ref_roll_pcr(d$x, cbind(d$y, y2)[, r], 40, 4, w)
    expect_equal(unname(got$coefficients[[r]]), want$coefficients,
                 tolerance = 1e-8, info = sprintf("response %d", r))
    expect_equal(unname(got$r.squared[[r]]), want$r.squared,
                 tolerance = 1e-8, info = sprintf("response %d", r))
  }
})

test_that("updated regressions do not depend on the number of threads", {
  # The thread count is read at every call. Several blocks of 256 windows,
  # and for 30 columns several moments hand-overs inside them.
  runs <- list(
    all_components = function() {
      d <- update_pcr_data(900, 8, seed = 8, na = TRUE)
      roll_pcr(d$x, d$y, 40, weights = case_weights("exp", 40, 0.97),
               min_obs = 30)
    },
    leading = function() {
      d <- update_pcr_data(900, 30, seed = 30, na = TRUE, factors = TRUE)
      roll_pcr(d$x, d$y, 60, n_comps = 3)
    },
    jacobi_no_intercept = function() {
      d <- update_pcr_data(900, 4, seed = 5)
      roll_pcr(d$x, d$y, 30, n_comps = 2, intercept = FALSE)
    }
  )
  for (name in names(runs)) {
    out <- lapply(c("1", "2", "3"), function(k) {
      with_envvars(c(RCPP_PARALLEL_NUM_THREADS = k), runs[[name]]())
    })
    expect_true(any(!is.na(out[[1]]$r.squared)), label = name)
    expect_identical(out[[2]], out[[1]], label = paste(name, "on 2 threads"))
    expect_identical(out[[3]], out[[1]], label = paste(name, "on 3 threads"))
  }
})

test_that("nearly singular designs keep QR's accuracy through the updates", {
  # Each window's centred design is close to Z diag(s) V' with s from 1 down
  # to cond^-1/2, so its cross-products have condition near `cond`. A QR fit
  # (lm.wfit) is accurate to about 2^-52 cond there; the updated
  # decompositions carry eigenvalue errors near 1e-13 of the largest, which
  # the plain ratios v'b / lambda would pass on (measured: up to 18 times
  # 2^-52 cond), while LAPACK's windows stay near once that.
  width <- 120
  n <- 700
  rel_err <- function(got, want) sqrt(sum((got - want)^2) / sum(want^2))
  for (p in c(6, 12)) for (cond in c(1e4, 1e7))
  for (kind in c("equal", "exp")) {
    info <- sprintf("p = %d, condition %g, %s weights", p, cond, kind)
    set.seed(p + log10(cond))
    v <- qr.Q(qr(matrix(stats::rnorm(p * p), p, p)))
    s <- 10^seq(0, -log10(cond) / 2, length.out = p)
    x <- matrix(stats::rnorm(n * p), n, p) %*% (s * t(v)) +
      matrix(2 * stats::rnorm(p), n, p, byrow = TRUE)
    y <- drop(x %*% stats::rnorm(p)) + 1e-6 * stats::rnorm(n)
    w <- case_weights(kind, width, decay = 0.99)
    got <- roll_pcr(x, y, width, weights = w)$coefficients
    want <- ref_roll_wls(x, y, width, w)$coefficients
    rows <- width:n
    expect_false(anyNA(got[rows, ]), info = info)
    errors <- vapply(rows, function(i)
      rel_err(got[i, -1], want[i, -1]), numeric(1))
    expect_lt(max(errors), 3 * 2^-52 * cond, label = info)
  }
})

test_that("a window's result does not depend on min_obs", {
  # A window is derived from the one before only if that one had at least as
  # many rows, so any min_obs that computes a window computes its whole
  # chain: lowering min_obs adds windows and changes none, bit for bit, also
  # where missing rows enter and leave and for the block iteration.
  runs <- list(
    list(p = 8, k = 8, width = 40, factors = FALSE),
    list(p = 24, k = 3, width = 60, factors = TRUE)
  )
  for (run in runs) {
    d <- update_pcr_data(700, run$p, seed = run$p, na = TRUE,
                         factors = run$factors)
    w <- case_weights("exp", run$width, decay = 0.97)
    fit <- function(min_obs) {
      roll_pcr(d$x, d$y, run$width, n_comps = run$k, weights = w,
               min_obs = min_obs)
    }
    all <- fit(run$k + 1)
    for (min_obs in c(run$width - 5, run$width)) {
      info <- sprintf("p = %d, min_obs = %d", run$p, min_obs)
      got <- fit(min_obs)
      computed <- !is.na(got$r.squared[, 1])
      expect_gt(sum(computed), 300)
      expect_lt(sum(computed), sum(!is.na(all$r.squared[, 1])))
      expect_identical(got$coefficients[computed, ],
                       all$coefficients[computed, ], info = info)
      expect_identical(got$r.squared[computed, ], all$r.squared[computed, ],
                       info = info)
    }
  }
})
