# The online path after a disturbance has passed through the window: an
# outlier row, a bad tick or a level shift must leave no trace in the
# windows after it, which are compared with the offline path and with
# window-by-window references (cov.wt() and eigen(), lm.wfit()).

recovery_width <- 50
recovery_rows <- 650  # the disturbance leaves at row 150: 500 windows after

recovery_cases <- list(
  list(what = "an outlier row of 1e4", kind = "row", size = 1e4),
  list(what = "an outlier row of 1e8", kind = "row", size = 1e8),
  list(what = "an outlier row of 1e12", kind = "row", size = 1e12),
  list(what = "a level shift of 1e6", kind = "shift", size = 1e6),
  list(what = "a bad tick of 1e4 on returns of sd 0.01", kind = "tick",
       size = 1e4, sd = 0.01),
  list(what = "an outlier row of 1e8, exponential weights (decay 0.999)",
       kind = "row", size = 1e8, decay = 0.999),
  list(what = "an outlier row of 1e12, pairwise missing values around it",
       kind = "row", size = 1e12, pairwise = TRUE)
)

for (cs in recovery_cases) {
  d <- disturbed_series(cs$kind, cs$size, recovery_rows, 4, recovery_width,
                        sd = if (is.null(cs$sd)) 1 else cs$sd)
  pairwise <- isTRUE(cs$pairwise)
  if (pairwise) d$x <- missing_around(d$x, 100)
  w <- if (is.null(cs$decay)) rep(1, recovery_width)
       else cs$decay^((recovery_width - 1):0)
  after <- seq(d$after, recovery_rows)
  # Windows with a missing value still count: fewer rows than the width.
  min_obs <- if (pairwise) recovery_width - 10 else recovery_width

  test_that(sprintf("online eigenvalues recover from %s", cs$what), {
    skip_if_no_long_double()
    for (scale in c(FALSE, TRUE)) {
      run <- function(online, ...)
        quintarel(d$x, recovery_width, w, scale = scale, min_obs = min_obs,
                  complete_obs = !pairwise, online = online, ...)
      online <- run(TRUE)
      offline <- run(FALSE)
      info <- sprintf("scale %s", scale)
      # Every window, the disturbance's own included, and its values
      # against the reference after it has left.
      expect_identical(is.na(online$values), is.na(offline$values))
      expect_lt(eigen_value_diff(online$values, offline$values), 1e-12,
                label = info)
      want <- ref_quintarel(d$x, recovery_width, w, scale = scale,
                            complete_obs = !pairwise, min_obs = min_obs)
      expect_false(anyNA(online$values[after, ]), info = info)
      expect_lt(eigen_value_diff(online$values[after, ],
                                 want$values[after, ]), 1e-12, label = info)
      # No negative variance: a covariance or correlation matrix of complete
      # rows has no eigenvalue below zero beyond the rounding of the largest
      # (one of pairwise-complete rows may have, offline as well).
      lowest <- apply(online$values, 1, min) / apply(online$values, 1, max)
      if (!pairwise)
        expect_gt(min(lowest, na.rm = TRUE), -1e-12, label = info)
      # The leading components alone: the same eigenvalues.
      lead <- run(TRUE, n_comps = 2)
      expect_lt(eigen_value_diff(lead$values[after, ],
                                 offline$values[after, 1:2]), 1e-12,
                label = info)
    }
  })

  test_that(sprintf("online regression coefficients recover from %s",
                    cs$what), {
    skip_if_no_long_double()
    got <- roll_pcr(d$x, d$y, recovery_width, weights = w, min_obs = min_obs)
    offline <- roll_pcr(d$x, d$y, recovery_width, weights = w,
                        min_obs = min_obs, online = FALSE)
    want <- ref_roll_wls_centred(d$x, d$y, recovery_width, w, min_obs)
    expect_false(anyNA(got$coefficients[after, ]))
    expect_lt(coefficient_diff(got$coefficients, want$coefficients, after),
              1e-9)
    expect_lt(coefficient_diff(got$coefficients, offline$coefficients,
                               after), 1e-9)
    expect_lt(coefficient_diff(got$r.squared, want$r.squared, after), 1e-9)
  })
}

test_that("the reference agrees with cov.wt() and eigen() on the windows after an outlier", {
  # ref_quintarel() is written from the definitions; here it meets R's own
  # covariance on complete windows, outlier data included.
  d <- disturbed_series("row", 1e12, 300, 4, recovery_width)
  want <- ref_quintarel(d$x, recovery_width)
  for (i in c(120, 149, 150, 151, 300)) {
    rows <- (i - recovery_width + 1):i
    e <- eigen(stats::cov.wt(d$x[rows, ])$cov, symmetric = TRUE)$values
    expect_lt(max(abs(e - want$values[i, ])) / e[1], 1e-12)
  }
})

test_that("the guard's counts record its recomputations, and clean data has none", {
  # The benchmark reads these counts; the internal routine resets them.
  counts <- function() .Call(quintarel:::C_counters, TRUE)$recomputations
  d <- disturbed_series("row", 1e12, 300, 4, recovery_width)
  invisible(counts())
  invisible(quintarel(d$x, recovery_width))
  got <- counts()
  expect_named(got, c("scheduled", "columns", "pairs", "weights"))
  # The outlier's departure: each column once, each of the six pairs of
  # columns with it.
  expect_equal(got[["columns"]], 4)
  expect_equal(got[["pairs"]], 6)
  set.seed(3)
  invisible(quintarel(matrix(rnorm(1200), 300), recovery_width))
  expect_equal(counts()[c("columns", "pairs", "weights")],
               c(columns = 0, pairs = 0, weights = 0))
})

# Every engine against outliers across the range of double: after the
# outlier's rows have left, each window must be as right as on clean data,
# and so must the windows while it is in (relative to their own largest
# eigenvalue), except where its squares overflow double: those are NA.
outlier_engines <- list(
  list(what = "one column", p = 1, width = 50),
  list(what = "three columns (Jacobi)", p = 3, width = 50),
  list(what = "eight columns (rank-one updates)", p = 8, width = 50),
  list(what = "n_comps", p = 40, width = 50, k = 2),
  list(what = "the wide path", p = 30, width = 20, k = 2),
  list(what = "roll_pcr", p = 3, width = 50, pcr = TRUE),
  # A block of outlier rows leaves rounding in many more pairs.
  list(what = "fifty columns (blocks of outliers)", p = 50, width = 100,
       blocks_only = TRUE)
)
outlier_weights <- list(equal = NULL, "decay 0.5" = 0.5, "decay 0.97" = 0.97,
                        "decay 0.9999" = 0.9999)
outlier_cases <- c(
  unlist(lapply(c(1e8, 1e20, 1e30, 1e300), function(size)
    lapply(names(outlier_weights), function(wn)
      list(size = size, rows = 1, weights = wn))), recursive = FALSE),
  list(list(size = 1e30, rows = 5, weights = "equal"),
       list(size = 1e30, rows = 5, weights = "decay 0.97"))
)

for (eng in outlier_engines) {
  test_that(sprintf("%s: windows during and after an outlier match cov.wt() and eigen()",
                    eng$what), {
    skip_if_no_long_double()
    for (cs in outlier_cases) {
      if (isTRUE(eng$blocks_only) && cs$rows == 1) next
      decay <- outlier_weights[[cs$weights]]
      w <- if (is.null(decay)) rep(1, eng$width)
           else decay^((eng$width - 1):0)
      d <- outlier_block(cs$size, 100 + eng$width + 60, eng$p,
                         rows = cs$rows)
      during <- 100:(d$last + eng$width - 1)
      after <- (d$last + eng$width):nrow(d$x)
      info <- sprintf("outlier %g, %d row(s), %s", cs$size, cs$rows,
                      cs$weights)
      if (isTRUE(eng$pcr)) {
        got <- roll_pcr(d$x, d$y, eng$width, weights = w)
        want <- ref_roll_wls_centred(d$x, d$y, eng$width, w)
        expect_false(anyNA(got$coefficients[after, ]), info = info)
        expect_lt(coefficient_diff(got$coefficients, want$coefficients,
                                   after), 1e-9, label = info)
        next
      }
      for (online in c(TRUE, FALSE)) {
        fit <- quintarel(d$x, eng$width, w, online = online,
                         n_comps = eng$k)
        label <- sprintf("%s, online %s", info, online)
        for (rows in list(during, after)) {
          err <- window_errors(fit, d$x, eng$width, w, rows)
          expect_equal(err[["wrong"]], 0, label = label)
          expect_lt(err[["values"]], 1e-12, label = label)
          expect_lt(err[["residuals"]], 1e-12, label = label)
        }
      }
    }
  })
}
