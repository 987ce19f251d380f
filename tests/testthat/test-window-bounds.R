# Windows at the edges of their inputs: weights longer than needed (only the
# last ones count), a width beyond the data, and min_obs beyond the width.
# Results must match the references, which read only the window's own rows
# and weights.

bounds_cases <- function() {
  decay <- 0.8^(14:0)                                 # exponential: online runs
  bumpy <- c(2, 7, 1, 8, 2, 8, 1, 8, 2, 8, 4, 5, 9, 0.5, 3)   # offline only
  list(
    list(name = "weights longer than the width, exponential", n = 20, width = 5L,
         weights = decay, min_obs = 5L),
    list(name = "weights longer than the width, arbitrary", n = 20, width = 5L,
         weights = bumpy, min_obs = 5L),
    list(name = "weights far longer than the data", n = 8, width = 4L,
         weights = c(rep(1e6, 40), decay[12:15]), min_obs = 4L),
    list(name = "width beyond the rows, weights as long as the rows", n = 9,
         width = 50L, weights = decay[7:15], min_obs = 4L),
    list(name = "width of the largest int", n = 9,
         width = .Machine$integer.max, weights = rep(1, 9), min_obs = 4L),
    list(name = "min_obs beyond the width", n = 12, width = 4L,
         weights = decay, min_obs = 5L),
    list(name = "min_obs of the largest int", n = 12, width = 4L,
         weights = rep(1, 4), min_obs = .Machine$integer.max)
  )
}

test_that("the eigen analysis reads only each window's rows and last weights", {
  for (case in bounds_cases()) {
    x <- make_series(case$n, 3, seed = case$n)
    x[3, 2] <- NA
    want <- ref_quintarel(x, min(case$width, case$n), utils::tail(case$weights, case$n),
                          min_obs = case$min_obs)
    for (online in c(TRUE, FALSE)) {
      got <- withCallingHandlers(
        eigen_call(x, case$width, case$weights, min_obs = case$min_obs,
                   online = online),
        warning = function(w) invokeRestart("muffleWarning"))
      label <- paste(case$name, if (online) "(online)" else "(offline)")
      expect_equal(unname(got$values), want$values, tolerance = 1e-9, label = label)
      expect_equal(align_signs(unname(got$vectors), want$vectors), want$vectors,
                   tolerance = 1e-7, label = label)
    }
  }
})

test_that("the regression reads only each window's rows and last weights", {
  for (case in bounds_cases()) {
    x <- make_series(case$n, 2, seed = case$n + 1)
    y <- drop(x %*% c(1, -2)) + stats::rnorm(case$n, sd = 0.3)
    y[4] <- NA
    want <- ref_roll_wls(x, y, min(case$width, case$n),
                         utils::tail(case$weights, case$n), case$min_obs)
    for (online in c(TRUE, FALSE)) {
      got <- withCallingHandlers(
        pcr_call(x, y, case$width, 2L, case$weights, min_obs = case$min_obs,
                 online = online),
        warning = function(w) invokeRestart("muffleWarning"))
      label <- paste(case$name, if (online) "(online)" else "(offline)")
      expect_equal(unname(got$coefficients), want$coefficients, tolerance = 1e-8,
                   label = label)
      expect_equal(unname(got$r.squared), want$r.squared, tolerance = 1e-8,
                   label = label)
    }
  }
})

test_that("windows below min_obs are NA and leave the later windows bit for bit as they were", {
  # The rows of the windows that cannot reach min_obs only advance the
  # online state: every later window must be what a run that computes all
  # windows (min_obs 2) gives, on the shared path (complete rows), the
  # pairwise path and offline, and for the regression.
  set.seed(51)
  x <- matrix(stats::rnorm(300 * 4), 300, 4) %*% matrix(stats::runif(16), 4)
  y <- drop(x %*% c(1, -1, 0.5, 0)) + stats::rnorm(300)
  x_gaps <- x
  x_gaps[c(5, 90), 2] <- NA
  w <- 0.97^(59:0)
  # Rows of column 2 in each window: the fewest of any pair.
  rows_of_2 <- function(x) {
    vapply(seq_len(300), function(i) sum(!is.na(x[max(1, i - 59):i, 2])),
           numeric(1))
  }
  for (min_obs in c(30L, 60L, 61L)) {
    for (args in list(list(x = x, online = TRUE, complete_obs = TRUE),
                      list(x = x_gaps, online = TRUE, complete_obs = FALSE),
                      list(x = x, online = FALSE, complete_obs = TRUE))) {
      run <- function(m) {
        quintarel(args$x, 60, w, scale = TRUE, min_obs = m,
                  complete_obs = args$complete_obs, online = args$online)
      }
      all <- run(2L)
      got <- run(min_obs)
      computed <- rows_of_2(args$x) >= min_obs
      expect_identical(unname(!is.na(got$values[, 1])), computed)
      expect_true(all(is.na(got$values[!computed, ])))
      expect_true(all(is.na(got$vectors[, , !computed])))
      expect_true(all(is.na(got$center[!computed, ])))
      expect_identical(got$values[computed, ], all$values[computed, ])
      expect_identical(got$vectors[, , computed], all$vectors[, , computed])
      expect_identical(got$scale[computed, ], all$scale[computed, ])
    }
    computed <- seq_len(300) >= min_obs & min_obs <= 60
    for (online in c(TRUE, FALSE)) {
      all <- roll_pcr(x, y, 60, 2, w, min_obs = 5L, online = online)
      got <- roll_pcr(x, y, 60, 2, w, min_obs = min_obs, online = online)
      expect_true(all(is.na(got$coefficients[!computed, ])))
      expect_identical(got$coefficients[computed, ],
                       all$coefficients[computed, ])
      expect_identical(got$r.squared[computed, ], all$r.squared[computed, ])
    }
  }
})
