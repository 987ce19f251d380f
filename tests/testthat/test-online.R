# The recursive (online) moments against recomputation per window (offline)
# and against the independent reference.

long_x <- with_missing(make_series(10000, 4, seed = 11), 400)

long_cases <- expand.grid(weights = c("equal", "exp"),
                          complete_obs = c(TRUE, FALSE),
                          scale = c(FALSE, TRUE), center = c(TRUE, FALSE),
                          stringsAsFactors = FALSE)

for (k in seq_len(nrow(long_cases))) {
  cs <- long_cases[k, ]
  test_that(sprintf(
    "online equals offline over 10^4 rows (%s weights, complete_obs %s, scale %s, center %s)",
    cs$weights, cs$complete_obs, cs$scale, cs$center), {
    skip_if_no_long_double()
    w <- case_weights(cs$weights, 150, decay = 0.98)
    run <- function(online) {
      quintarel(long_x, 150, w, center = cs$center, scale = cs$scale,
                min_obs = 20, complete_obs = cs$complete_obs,
                online = online)
    }
    expect_same_eigen(run(TRUE), run(FALSE))
  })
}

test_that("the running sums keep extended precision for data far from zero", {
  skip_if_no_long_double()
  # With an offset of 10^4 the raw sums S_a are 10^4 times the spread of the
  # data: double running sums lose about 10^-12 relative here, the 64-bit
  # significand about 10^-15.
  x <- make_series(5000, 3, seed = 2) + 1e4
  for (kind in c("equal", "exp")) {
    w <- case_weights(kind, 100, decay = 0.97)
    online <- quintarel(x, 100, w)$values
    offline <- quintarel(x, 100, w, online = FALSE)$values
    expect_lt(eigen_value_diff(online, offline), 1e-13)
  }
})

# A long call's rows are cut into segments whose running sums start from a
# direct computation of the window before their first row, so that the
# segments can run on different threads. Stretches of missing rows and a
# column without spread, each longer than several windows, reach over some
# of those starts; every window must keep the numbers of its own rows.
restart_x <- make_series(2100, 3, seed = 31)
restart_x[1000:1060, ] <- NA
restart_x[1400:1700, 2] <- 4
restart_cases <- list(
  list(what = "equal weights, correlations", args = list(scale = TRUE)),
  list(what = "exponential weights", args = list(weights = 0.95^(19:0))),
  list(what = "uncentred", args = list(center = FALSE)),
  list(what = "observation weights",
       args = list(obs_weights = local({ set.seed(32); stats::runif(2100, 0.5, 2) })))
)

test_that("online sums restarted along a long series keep every window's numbers", {
  skip_if_no_long_double()
  for (cs in restart_cases) {
    run <- function(online)
      do.call(quintarel, c(list(restart_x, 20, min_obs = 5, online = online),
                           cs$args))
    got <- run(TRUE)
    want <- run(FALSE)
    expect_same_eigen(got, want)
    expect_true(all(is.na(got$values[1019:1060, ])), label = cs$what)
  }
  # The regression's cross-products, against each window's own.
  y <- drop(restart_x %*% c(1, -0.5, 2)) + stats::rnorm(2100, sd = 0.1)
  got <- roll_pcr(restart_x, y, 20, min_obs = 5)
  want <- roll_pcr(restart_x, y, 20, min_obs = 5, online = FALSE)
  expect_identical(is.na(got$coefficients), is.na(want$coefficients))
  expect_true(all(is.na(got$coefficients[1019:1060, ])))
  expect_lt(max(abs(got$coefficients - want$coefficients), na.rm = TRUE), 1e-8)
})

short_x <- make_series(60, 3, seed = 5)
short_x[c(9, 30), 1] <- NA
short_x[c(17, 30, 41), 3] <- NA

for (k in seq_len(nrow(long_cases))) {
  cs <- long_cases[k, ]
  test_that(sprintf(
    "online equals the reference on a short series (%s weights, complete_obs %s, scale %s, center %s)",
    cs$weights, cs$complete_obs, cs$scale, cs$center), {
    # min_obs below width: the windows still filling up are compared as well.
    w <- case_weights(cs$weights, 12)
    got <- quintarel(short_x, 12, w, center = cs$center, scale = cs$scale,
                     min_obs = 4, complete_obs = cs$complete_obs)
    want <- ref_quintarel(short_x, 12, w, center = cs$center,
                          scale = cs$scale, min_obs = 4,
                          complete_obs = cs$complete_obs)
    expect_same_eigen(got, want)
  })
}

test_that("the older weight of (1, 0.5, 0.25) grows online while no row leaves", {
  # Ratio 2 > 1 is accepted only because nothing ever leaves the window.
  x <- make_series(3, 2)
  w <- c(1, 0.5, 0.25)
  expect_no_warning(got <- quintarel(x, 3, w, min_obs = 2))
  expect_same_eigen(got, ref_quintarel(x, 3, w, min_obs = 2))
})

online_msg <- "'online' is only supported for equal or exponential decay 'weights'"

weight_cases <- list(
  list(what = "geometric", w = c(0.25, 0.5, 1), width = 3, n = 10, ok = TRUE),
  list(what = "equal", w = rep(2, 3), width = 3, n = 10, ok = TRUE),
  list(what = "older larger, rows leave", w = c(1, 0.5, 0.25), width = 3,
       n = 10, ok = FALSE),
  list(what = "older larger, no row leaves", w = c(1, 0.5, 0.25), width = 3,
       n = 3, ok = TRUE),
  list(what = "ratio 1/0", w = c(1, 0), width = 2, n = 2, ok = FALSE),
  list(what = "ratio 0/0", w = c(0, 0, 1), width = 3, n = 10, ok = FALSE),
  list(what = "ratio 0/1", w = c(0, 1), width = 2, n = 10, ok = TRUE),
  list(what = "ratios within 2^-26", w = 0.9^(4:0) * c(1 + 1e-9, 1, 1, 1, 1),
       width = 5, n = 10, ok = TRUE),
  list(what = "ratios beyond 2^-26", w = 0.9^(4:0) * c(1 + 1e-6, 1, 1, 1, 1),
       width = 5, n = 10, ok = FALSE),
  # Only the last `width` weights reach a window.
  list(what = "a leading weight outside the window is ignored",
       w = c(3, 0.25, 0.5, 1), width = 3, n = 10, ok = TRUE)
)

for (cs in weight_cases) {
  test_that(sprintf("online weights: %s", cs$what), {
    x <- make_series(cs$n, 2)
    run <- function(online) {
      fit <- function() quintarel(x, cs$width, cs$w, min_obs = 2,
                                  online = online)
      # Weights longer than the window are warned about, and read by age.
      if (length(cs$w) <= cs$width) return(fit())
      expect_warning(out <- fit(), "weights are by age",
                     class = "quintarel_weights_warning")
      out
    }
    expect_no_warning(offline <- run(FALSE))
    if (cs$ok) {
      expect_no_warning(online <- run(TRUE))
      expect_equal(online, offline, tolerance = 1e-8)
    } else {
      expect_warning(online <- run(TRUE), online_msg, fixed = TRUE)
      # Refused weights fall back to recomputing every window.
      expect_identical(online, offline)
    }
  })
}

test_that("accepted, nearly geometric weights run online with lambda and the last weight", {
  # The offline worker uses every weight as given; the online one decays by
  # w[4] / w[5] and removes the oldest row with lambda * w[1], so the
  # perturbation of w[1] (within the test's tolerance) shows which ran.
  x <- make_series(40, 2)
  w <- 0.9^(4:0) * c(1 + 1e-9, 1, 1, 1, 1)
  online <- quintarel(x, 5, w)$values
  offline <- quintarel(x, 5, w, online = FALSE)$values
  d <- eigen_value_diff(online, offline)
  expect_gt(d, 1e-12)
  expect_lt(d, 1e-6)
})

empty_cases <- expand.grid(weights = c("equal", "exp"), scale = c(FALSE, TRUE),
                           center = c(TRUE, FALSE), stringsAsFactors = FALSE)

for (k in seq_len(nrow(empty_cases))) {
  cs <- empty_cases[k, ]
  test_that(sprintf(
    "a window that loses all its observations is NA, then recovers (%s weights, scale %s, center %s)",
    cs$weights, cs$scale, cs$center), {
    # Column 2 is missing for 22 rows, longer than the window of 8: its pairs
    # run empty, and must restart cleanly when observations come back.
    # min_obs 3: a window of two observations has a rank-one matrix, whose
    # repeated zero eigenvalue leaves the eigenvectors undetermined.
    width <- 8
    x <- make_series(70, 3, seed = 3)
    x[20:41, 2] <- NA
    w <- case_weights(cs$weights, width, decay = 0.7)
    got <- quintarel(x, width, w, center = cs$center, scale = cs$scale,
                     min_obs = 3, complete_obs = FALSE)
    in_window <- vapply(seq_len(nrow(x)), function(i) {
      sum(!is.na(x[max(1, i - width + 1):i, 2]))
    }, numeric(1))
    expect_identical(unname(is.na(got$values[, 1])), in_window < 3)
    expect_true(all(in_window[30:41] == 0))
    want <- ref_quintarel(x, width, w, center = cs$center, scale = cs$scale,
                          min_obs = 3, complete_obs = FALSE)
    expect_same_eigen(got, want)
    offline <- quintarel(x, width, w, center = cs$center, scale = cs$scale,
                         min_obs = 3, complete_obs = FALSE, online = FALSE)
    expect_same_eigen(got, offline)
  })
}

propagate_cases <- expand.grid(weights = c("equal", "exp"),
                               complete_obs = c(TRUE, FALSE),
                               stringsAsFactors = FALSE)

for (k in seq_len(nrow(propagate_cases))) {
  cs <- propagate_cases[k, ]
  test_that(sprintf(
    "propagate_na online: rows with a missing value are NA, the rest as usual (%s weights, complete_obs %s)",
    cs$weights, cs$complete_obs), {
    x <- make_series(40, 3, seed = 9)
    x[7, 2] <- NA
    x[15, 3] <- NaN
    x[22, 1] <- NA
    w <- case_weights(cs$weights, 6)
    got <- quintarel(x, 6, w, min_obs = 3, complete_obs = cs$complete_obs,
                     propagate_na = TRUE)
    # The missing rows still leave their windows correctly: every other row
    # is the plain reference result.
    want <- ref_quintarel(x, 6, w, min_obs = 3,
                          complete_obs = cs$complete_obs)
    want$values[c(7, 15, 22), ] <- NA
    want$vectors[, , c(7, 15, 22)] <- NA
    expect_same_eigen(got, want)
    offline <- quintarel(x, 6, w, min_obs = 3,
                         complete_obs = cs$complete_obs, propagate_na = TRUE,
                         online = FALSE)
    expect_same_eigen(got, offline)
  })
}

test_that("width 1 gives NA everywhere, online and offline", {
  x <- make_series(12, 3)
  x[4, 2] <- NA
  for (online in c(TRUE, FALSE)) for (propagate_na in c(TRUE, FALSE)) {
    got <- quintarel(x, 1, 1, min_obs = 1, complete_obs = FALSE,
                     propagate_na = propagate_na, online = online)
    expect_true(all(is.na(got$values)))
    expect_true(all(is.na(got$vectors)))
    expect_identical(dim(got$values), c(12L, 3L))
  }
})

pcr_cases <- expand.grid(weights = c("equal", "exp"), n_comps = c(1, 3),
                         stringsAsFactors = FALSE)

for (k in seq_len(nrow(pcr_cases))) {
  cs <- pcr_cases[k, ]
  test_that(sprintf(
    "online cross-products give the offline regression (%s weights, %d components)",
    cs$weights, cs$n_comps), {
    x <- with_missing(make_series(3000, 3, seed = 4), 60)
    y <- drop(x %*% c(1, -0.5, 0.25)) + stats::rnorm(3000)
    w <- case_weights(cs$weights, 100, decay = 0.97)
    run <- function(online) {
      roll_pcr(x, y, 100, cs$n_comps, w, min_obs = 20, online = online)
    }
    online <- run(TRUE)
    offline <- run(FALSE)
    expect_identical(is.na(online$coefficients), is.na(offline$coefficients))
    expect_true(any(!is.na(offline$coefficients)))
    expect_equal(online, offline, tolerance = 1e-10)
  })
}

test_that("an infinite value spoils only the windows that hold it", {
  x <- make_series(n = 40, p = 3, seed = 21)
  x[12, 2] <- Inf
  y <- drop(x[, c(1, 3)] %*% c(1, -1)) + stats::rnorm(40, sd = 0.1)
  for (routine in c("quintarel", "roll_pcr")) {
    fit <- function(online) {
      if (routine == "quintarel") quintarel(x, 6, online = online)$values
      else roll_pcr(x, y, 6, online = online)$coefficients
    }
    on <- fit(TRUE)
    expect_identical(on, fit(FALSE), label = routine)
    expect_true(all(is.na(on[12:17, ])), label = routine)
    expect_false(anyNA(on[18:40, ]), label = routine)
  }
})

test_that("online results do not depend on blocking or on the path taken", {
  # Rows are processed in blocks whose state carries over, and a column's
  # sums are shared by its pairs when every pair has the same rows; a
  # missing value in the last row forces the pairwise recursion on the rows
  # before it. All must agree bit for bit with the plain run of a prefix.
  set.seed(41)
  n <- 1200
  p <- 30  # wide enough that the rows are split into many blocks
  x <- matrix(stats::rnorm(n * p), n, p) %*% matrix(stats::runif(p * p), p)
  for (args in list(list(center = TRUE, scale = FALSE),
                    list(center = TRUE, scale = TRUE),
                    list(center = FALSE, scale = TRUE),
                    list(center = FALSE, scale = FALSE))) {
    run <- function(x, complete_obs) {
      do.call(quintarel, c(list(x, 60, weights = 0.98^(59:0), min_obs = 2,
                                complete_obs = complete_obs), args))
    }
    whole <- run(x, TRUE)
    for (k in c(1, 70, 700)) {
      part <- run(x[1:k, , drop = FALSE], TRUE)
      expect_identical(part$values, whole$values[1:k, , drop = FALSE])
      expect_identical(part$vectors, whole$vectors[, , 1:k, drop = FALSE])
    }
    x_na <- x
    x_na[n, 2] <- NA
    pairwise <- run(x_na, FALSE)
    expect_identical(pairwise$values[-n, ], whole$values[-n, ])
    expect_identical(pairwise$vectors[, , -n], whole$vectors[, , -n])
    # Rows missing in every column leave every pair alike: the shared path
    # (complete rows) and the pairwise one must agree on every window,
    # including those the gaps enter and leave.
    x_gaps <- x
    x_gaps[c(3, 200:204, 640), ] <- NA
    expect_identical(run(x_gaps, TRUE), run(x_gaps, FALSE),
                     ignore_attr = "settings")
    # Deviations of subnormal size do not fit two doubles exactly: the
    # shared pass takes that column's pairs by its long double factors and
    # the others by the split ones, and must still round as the pairwise
    # recursion does.
    x_tiny <- x_gaps
    x_tiny[, 5] <- x_tiny[, 5] * 1e-315
    expect_identical(run(x_tiny, TRUE), run(x_tiny, FALSE),
                     ignore_attr = "settings")
  }
})
