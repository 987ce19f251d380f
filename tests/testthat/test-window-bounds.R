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
      expect_equal(align_signs(got$vectors, want$vectors), want$vectors,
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
