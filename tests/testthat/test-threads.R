# Every window and column pair is computed by one index whatever the split,
# so results do not depend on the number of threads. The package reads
# RCPP_PARALLEL_NUM_THREADS at every call; unset, the session's cores count.
# The counts change from call to call, back to one seen before too.

thread_settings <- list(
  "1 thread" = c(RCPP_PARALLEL_NUM_THREADS = "1"),
  "2 threads" = c(RCPP_PARALLEL_NUM_THREADS = "2"),
  "default threads" = c(RCPP_PARALLEL_NUM_THREADS = NA),
  "2 threads after the default" = c(RCPP_PARALLEL_NUM_THREADS = "2"),
  "3 threads" = c(RCPP_PARALLEL_NUM_THREADS = "3"),
  "4 threads" = c(RCPP_PARALLEL_NUM_THREADS = "4"),
  "8 threads" = c(RCPP_PARALLEL_NUM_THREADS = "8"),
  "15 threads" = c(RCPP_PARALLEL_NUM_THREADS = "15")
)

# Inputs long enough for several ranges: 240 windows, 4 columns (2 per
# thread for the online workers), missing values in places.
thread_runs <- function() {
  x <- make_series(240, 4, seed = 21)
  x[c(30, 31, 150), 2] <- NA
  x[200, 4] <- NaN
  y <- drop(x[, 1:3] %*% c(1, 0.5, -1)) + stats::rnorm(240, sd = 0.5)
  y[c(90, 91)] <- NA
  decay <- 0.97^(59:0)
  bumpy <- stats::runif(60, 0.5, 1.5)
  # Long enough for several blocks of windows, each of which restarts its
  # chain, and wide enough for the leading components' block iteration: the
  # threads then share a call's blocks, and the windows of a block.
  long <- make_series(900, 24, seed = 22)
  long_y <- drop(long[, 1:4] %*% c(1, -1, 0.5, 2)) + stats::rnorm(900)
  # Wide enough for moments blocks of a hundred-odd windows, so that the
  # leading components' chains and the regressions share the threads with
  # the next block's moments; NA windows in the middle.
  wide <- make_series(700, 60, seed = 23)
  wide[c(300, 301), 5] <- NA
  wide_y <- drop(wide[, 1:3] %*% c(1, -1, 0.5)) + stats::rnorm(700)
  # Order above a hundred with one block of windows: a single chain, whose
  # largest products, secular roots and clean-ups the idle threads share.
  # Noise, so that the leading components' router turns to the full chain.
  set.seed(24)
  big <- matrix(stats::rnorm(190 * 130), 190, 130)
  big_y <- drop(big[, 1:3] %*% c(1, -1, 0.5)) + stats::rnorm(190)
  # Noise at order 100, windows wider than that, online moments: the leading
  # components' router sends most windows straight to the direct solver,
  # several at a time, which the idle threads solve ahead of the chain.
  noise <- matrix(stats::rnorm(420 * 100), 420, 100)
  # Order above 200: each LAPACK window is decomposed in steps, the last of
  # them in panels of columns that the idle threads share.
  large <- make_series(222, 210, seed = 25)
  # Several moments blocks of thousands of windows, each holding many
  # decomposition blocks: a block's chains run beside the next block's
  # moments, which write the slices beyond them in the same result.
  many <- make_series(12000, 6, seed = 26)
  # Windows narrower than their columns, on the Gram side: several
  # segments of windows, fewer than the threads, each starting with the
  # product of its rows, which the threads left without a segment share.
  set.seed(27)
  gram <- matrix(stats::rnorm(140 * 90), 140, 90)
  list(
    eigen_gram = function() eigen_call(gram, 40L, n_comps = 3L),
    eigen_many = function() eigen_call(many, 100L, order = TRUE),
    pcr_many = function() pcr_call(many[, 1:5], many[, 6], 100L, 3L),
    eigen_large = function() eigen_call(large, 215L),
    eigen_large_offline = function() eigen_call(large[1:218, ], 215L, online = FALSE),
    eigen_big = function() eigen_call(big, 150L, 0.99^(149:0)),
    eigen_big_leading = function() eigen_call(big, 150L, n_comps = 3L),
    eigen_noise_leading = function() eigen_call(noise, 150L, n_comps = 3L),
    pcr_big = function() pcr_call(big, big_y, 150L, 3L),
    eigen_long = function() eigen_call(long[, 1:8], 40L, order = TRUE),
    eigen_long_leading = function() eigen_call(long, 40L, n_comps = 3L),
    eigen_wide_leading = function() eigen_call(wide, 120L, n_comps = 3L, order = TRUE),
    pcr_wide = function() pcr_call(wide, wide_y, 120L, 4L),
    pcr_long = function() pcr_call(long, long_y, 40L, 3L),
    eigen_online = function() eigen_call(x, 60L, decay),
    eigen_online_order = function() eigen_call(x, 60L, decay, order = TRUE, min_obs = 20L),
    eigen_offline = function() eigen_call(x, 60L, bumpy, online = FALSE),
    eigen_offline_order_scaled = function()
      eigen_call(x, 60L, bumpy, scale = TRUE, order = TRUE, complete_obs = FALSE,
                 online = FALSE),
    eigen_propagate = function() eigen_call(x, 60L, decay, propagate_na = TRUE),
    pcr_online = function() pcr_call(x[, 1:3], y, 60L, 2L, decay),
    pcr_offline = function() pcr_call(x[, 1:3], y, 60L, 3L, bumpy, online = FALSE),
    pcr_two_responses = function() pcr_call(x[, 1:3], cbind(y, x[, 4]), 60L, 1L, decay),
    # The covariance matrices in blocks of a segment of rows per thread.
    cov_many = function() cov_call(many, 100L, weights = 0.99^(99:0)),
    cov_wide = function() cov_call(wide, 120L, scale = TRUE),
    cov_pairwise = function() cov_call(x, 60L, complete_obs = FALSE, min_obs = 20L),
    cov_wide_step = function() cov_call(wide, 120L, step = 7L)
  )
}

test_that("results are bit-identical across thread counts", {
  runs <- thread_runs()
  reference <- with_envvars(thread_settings[[1]], lapply(runs, function(f) f()))
  for (setting in names(thread_settings)[-1]) {
    got <- with_envvars(thread_settings[[setting]], lapply(runs, function(f) f()))
    for (run in names(runs))
      expect_identical(got[[run]], reference[[run]],
                       label = paste(run, "with", setting))
  }
})

test_that("by default a call uses the cores its session is given", {
  skip_if_not_installed("parallelly")
  old <- options(quintarel.threads = NULL, mc.cores = NULL)
  on.exit(options(old))
  with_envvars(c(RCPP_PARALLEL_NUM_THREADS = NA), {
    machine <- unname(parallelly::availableCores())
    expect_equal(quintarel:::default_threads(), machine)
    # A multisession worker is started with mc.cores = 1; the answer follows
    # the option when it changes, and back.
    options(mc.cores = 1)
    expect_equal(quintarel:::default_threads(), 1)
    options(mc.cores = NULL)
    expect_equal(quintarel:::default_threads(), machine)
    options(quintarel.threads = 3)
    expect_equal(quintarel:::default_threads(), 3)
  })
  with_envvars(c(RCPP_PARALLEL_NUM_THREADS = "2"),
               expect_equal(quintarel:::default_threads(), 2))
})
