# Weights per row (obs_weights) times weights by age, against cov.wt() and
# lm.wfit() on each window's rows of positive weight.

obs_fixture <- function(n = 90, p = 4, seed = 11) {
  set.seed(seed)
  x <- matrix(rnorm(n * p), n, p) + outer(seq_len(n) / n, seq_len(p))
  obs <- runif(n, 0.1, 4)
  # a single zero, a run of zeros longer than the slack of min_obs, and
  # zeros at the start
  obs[c(1:3, 27, 40:46)] <- 0
  list(x = x, y = drop(x %*% c(0.5, -1, 2, 0.3)) + rnorm(n), obs = obs)
}

obs_cases <- list(
  list(name = "equal, online", age = function(w) rep(1, w), online = TRUE),
  list(name = "equal, offline", age = function(w) rep(1, w), online = FALSE),
  list(name = "exponential, online", age = function(w) 0.93^((w - 1):0),
       online = TRUE),
  list(name = "exponential, offline", age = function(w) 0.93^((w - 1):0),
       online = FALSE),
  list(name = "other, offline", age = function(w) c(seq_len(w - 1), w * 3),
       online = FALSE))

for (case in obs_cases) {
  test_that(sprintf("roll_cov and quintarel with obs_weights match cov.wt() (%s)",
                    case$name), {
    d <- obs_fixture()
    width <- 15
    age <- case$age(width)
    min_obs <- width - 4
    want <- ref_obs_cov(d$x, width, age, d$obs, min_obs)
    got <- suppressWarnings(roll_cov(d$x, width, weights = age,
                                     min_obs = min_obs, online = case$online,
                                     obs_weights = d$obs))
    na_want <- vapply(want, anyNA, logical(1))
    # windows that lost rows to the zeros are NA exactly where fewer than
    # min_obs positive rows remain
    expect_true(any(na_want[width:nrow(d$x)]))
    expect_identical(apply(is.na(got$matrices), 3, any), na_want)
    for (i in which(!na_want))
      expect_equal(got$matrices[, , i], want[[i]], tolerance = 1e-12,
                   ignore_attr = TRUE, info = sprintf("window %d", i))
    fit <- suppressWarnings(quintarel(d$x, width, weights = age,
                                      min_obs = min_obs, online = case$online,
                                      obs_weights = d$obs))
    for (i in which(!na_want))
      expect_equal(unname(fit$values[i, ]),
                   eigen(want[[i]], symmetric = TRUE)$values,
                   tolerance = 1e-10, info = sprintf("window %d", i))
    expect_true(all(is.na(fit$values[na_want, ])))
  })

  test_that(sprintf("roll_pcr with obs_weights matches lm.wfit() (%s)",
                    case$name), {
    d <- obs_fixture()
    width <- 15
    age <- case$age(width)
    min_obs <- width - 4
    want <- ref_obs_wls(d$x, d$y, width, age, d$obs, min_obs)
    got <- suppressWarnings(roll_pcr(d$x, d$y, width, weights = age,
                                     min_obs = min_obs, online = case$online,
                                     obs_weights = d$obs))
    n_coef <- ncol(d$x) + 1
    expect_identical(is.na(got$coefficients[, 1]), is.na(want[, 1]))
    expect_equal(unname(got$coefficients), want[, seq_len(n_coef)],
                 tolerance = 1e-9)
    # in the units of the product weights, as lm.wfit() gives them
    expect_equal(unname(got$rss[, 1]), want[, n_coef + 1], tolerance = 1e-9)
    # rows of positive weight are the observations
    ok <- !is.na(want[, 1])
    positive <- vapply(seq_len(nrow(d$x)), function(i)
      length(obs_window(i, width, age, d$obs)$rows), numeric(1))
    expect_equal(unname(got$nobs[ok, 1]), positive[ok])
  })
}

test_that("unit obs_weights change nothing, and only their ratios matter", {
  d <- obs_fixture()
  age <- 0.95^(19:0)
  plain <- quintarel(d$x, 20, weights = age)
  expect_identical(quintarel(d$x, 20, weights = age,
                             obs_weights = rep(1, nrow(d$x)))$values,
                   plain$values)
  expect_equal(roll_cov(d$x, 20, obs_weights = d$obs * 2^40)$matrices,
               roll_cov(d$x, 20, obs_weights = d$obs)$matrices,
               tolerance = 1e-14)
})

test_that("chunks give the obs_weights of their rows to their windows", {
  skip_if_not_installed("future")
  d <- obs_fixture(n = 120)
  age <- 0.9^(14:0)
  one <- roll_cov(d$x, 15, weights = age, obs_weights = d$obs,
                  min_obs = 11)
  future::plan(future::sequential)
  chunked <- roll_cov(d$x, 15, weights = age, obs_weights = d$obs,
                      min_obs = 11, chunks = 3)
  expect_equal(chunked$matrices, one$matrices, tolerance = 1e-13)
  stepped <- roll_pcr(d$x, d$y, 15, weights = age, obs_weights = d$obs,
                      min_obs = 11, chunks = 3, step = 7)
  full <- roll_pcr(d$x, d$y, 15, weights = age, obs_weights = d$obs,
                   min_obs = 11)
  rows <- attr(stepped, "data")$rows
  expect_equal(unname(stepped$coefficients),
               unname(full$coefficients[rows, , drop = FALSE]),
               tolerance = 1e-12)
})

obs_errors <- list(
  list(obs = function(n) rep(1, n - 1), msg = "length of 'obs_weights'"),
  list(obs = function(n) c(-1, rep(1, n - 1)), msg = "not negative"),
  list(obs = function(n) c(Inf, rep(1, n - 1)), msg = "finite"),
  list(obs = function(n) c(NA, rep(1, n - 1)), msg = "finite"),
  list(obs = function(n) rep(0, n), msg = "all zero"),
  list(obs = function(n) rep("a", n), msg = "obs_weights"))

test_that("bad obs_weights are refused, naming the argument", {
  d <- obs_fixture(n = 30)
  for (e in obs_errors) {
    for (f in list(function(o) quintarel(d$x, 10, obs_weights = o),
                   function(o) roll_cov(d$x, 10, obs_weights = o),
                   function(o) roll_pcr(d$x, d$y, 10, obs_weights = o)))
      expect_error(f(e$obs(30)), e$msg, class = "quintarel_argument_error")
  }
})

test_that("the long-weights warning points to obs_weights", {
  d <- obs_fixture(n = 30)
  expect_warning(quintarel(d$x, 10, weights = seq_len(30)), "'obs_weights'",
                 class = "quintarel_weights_warning")
})
