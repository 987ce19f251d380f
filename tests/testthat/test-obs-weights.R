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

# Every feature of the eigen analysis with weights per row, at an order where
# the full chain updates by rank-one steps (and on wide windows), against
# eigen() of cov.wt() on each window's rows of positive weight. Components
# tracked or matched to a reference may leave rank order, so each window's
# values are compared sorted.
obs_feature_cases <- list(
  list(name = "every window", args = list()),
  list(name = "n_comps = 3", args = list(n_comps = 3)),
  list(name = "step = 4", args = list(step = 4)),
  list(name = "at rows", args = list(at = c(20, 47, 78, 100, 140))),
  list(name = "order = TRUE", args = list(order = TRUE)),
  list(name = "order by reference", reference = TRUE, args = list()),
  list(name = "chunks = 3", args = list(chunks = 3)),
  list(name = "equal weights by age", equal = TRUE, args = list()),
  list(name = "wide windows, n_comps = 2", p = 30,
       args = list(n_comps = 2)))

test_that("every feature of quintarel() takes obs_weights (cov.wt() reference)", {
  skip_if_not_installed("future")
  future::plan(future::sequential)
  width <- 20
  min_obs <- 14
  for (case in obs_feature_cases) {
    d <- obs_factor_fixture(p = case$p %||% 8)
    age <- if (isTRUE(case$equal)) rep(1, width) else 0.95^((width - 1):0)
    args <- case$args
    if (isTRUE(case$reference))
      args$order <- stats::prcomp(d$x)$rotation[, 1:2]
    fit <- do.call(quintarel, c(list(d$x, width, weights = age,
                                     min_obs = min_obs, obs_weights = d$obs),
                                args))
    want <- ref_obs_values(d$x, width, age, d$obs, min_obs)
    rows <- attr(fit, "data")$rows %||% seq_len(nrow(d$x))
    k <- ncol(fit$values)
    want <- want[rows, seq_len(k), drop = FALSE]
    na <- is.na(want[, 1])
    expect_true(any(na) && !all(na), info = case$name)
    expect_identical(is.na(fit$values[, 1]), na, info = case$name)
    got <- t(apply(unname(fit$values[!na, , drop = FALSE]), 1, sort,
                   decreasing = TRUE))
    expect_equal(got / want[!na, 1], want[!na, , drop = FALSE] / want[!na, 1],
                 tolerance = 1e-10, info = case$name)
  }
})

test_that("with obs_weights the full chain still updates its windows", {
  # Each window's covariances are its co-moments over a denominator that the
  # weights per row change from window to window: the chain must scale the
  # previous window by that change, or every window goes to LAPACK.
  d <- obs_factor_fixture(n = 400)
  age <- 0.97^(39:0)
  for (obs in list(NULL, d$obs)) {
    engine_windows()
    fit <- quintarel(d$x, 40, weights = age, min_obs = 30, obs_weights = obs)
    counts <- engine_windows()
    computed <- sum(!is.na(fit$values[, 1]))
    expect_gt(counts[["rank_one"]], 0.8 * computed)
  }
})

test_that("roll_pcr() inference with obs_weights matches summary.lm()", {
  d <- obs_factor_fixture(p = 5)
  width <- 20
  age <- 0.95^((width - 1):0)
  for (k in c(5, 2)) {
    fit <- roll_pcr(d$x, d$y, width, n_comps = k, weights = age,
                    min_obs = 14, obs_weights = d$obs)
    got <- pcr_inference(fit)
    want <- ref_obs_inference(d$x, d$y, width, age, d$obs, 14, k)
    na <- vapply(want, is.null, logical(1))
    expect_identical(is.na(got$sigma), na)
    for (i in which(!na)) {
      w <- want[[i]]
      info <- sprintf("n_comps %d, window %d", k, i)
      expect_equal(got$std.error[i, ], unname(w$std.error), tolerance = 1e-9,
                   info = info)
      expect_equal(got$t.value[i, ], unname(w$t.value), tolerance = 1e-9,
                   info = info)
      expect_equal(lapply(got[c("sigma", "nobs", "n_eff", "df.residual")],
                          `[`, i),
                   w[c("sigma", "nobs", "n_eff", "df.residual")],
                   tolerance = 1e-9, info = info)
    }
    # vcov() recomputes one window from the data the result keeps
    for (i in c(60, 100))
      expect_equal(unname(vcov(fit, at = i)), unname(want[[i]]$vcov),
                   tolerance = 1e-9, info = sprintf("vcov, n_comps %d", k))
  }
})

test_that("nobs() and the NA reasons count rows of positive weight", {
  d <- obs_factor_fixture(p = 3)
  d$x[90, 2] <- NA
  width <- 20
  min_obs <- 14
  age <- rep(1, width)
  positive <- vapply(seq_len(nrow(d$x)), function(i) {
    rows <- obs_window(i, width, age, d$obs)$rows
    sum(stats::complete.cases(d$x[rows, , drop = FALSE]))
  }, numeric(1))
  held <- pmin(seq_len(nrow(d$x)), width)
  fits <- list(
    quintarel = quintarel(d$x, width, min_obs = min_obs, obs_weights = d$obs),
    roll_cov = roll_cov(d$x, width, min_obs = min_obs, obs_weights = d$obs),
    roll_pcr = roll_pcr(d$x[, 1:2], d$x[, 3], width, min_obs = min_obs,
                        obs_weights = d$obs))
  for (name in names(fits)) {
    fit <- fits[[name]]
    expect_equal(as.vector(nobs(fit)), positive, info = name)
    if (name == "roll_cov") next
    reasons <- summary(fit)$na_reasons
    if (name == "roll_pcr") reasons <- summary(fit)$responses[[1]]$na_reasons
    short <- positive < min_obs
    expect_equal(reasons[["short"]], sum(held < min_obs), info = name)
    expect_equal(reasons[["unweighted"]], sum(short & held >= min_obs),
                 info = name)
    expect_match(capture.output(print(fit)),
                 "rows of weight zero in 'obs_weights' leave fewer than 14",
                 all = FALSE, info = name)
  }
})

test_that("a chunk whose rows all weigh zero gives the windows of one call", {
  skip_if_not_installed("future")
  future::plan(future::sequential)
  d <- obs_factor_fixture(n = 150, p = 3)
  d$obs[30:110] <- 0  # chunks 3 and 4 of 6 read rows of weight zero alone
  calls <- list(
    quintarel = function(...) quintarel(d$x, 10, obs_weights = d$obs, ...),
    roll_cov = function(...) roll_cov(d$x, 10, obs_weights = d$obs, ...),
    roll_pcr = function(...) roll_pcr(d$x[, 1:2], d$x[, 3], 10,
                                      obs_weights = d$obs, ...))
  for (name in names(calls)) {
    one <- calls[[name]]()
    chunked <- calls[[name]](chunks = 6)
    expect_equal(chunked, one, tolerance = 1e-12, info = name)
    expect_equal(as.vector(nobs(chunked)), as.vector(nobs(one)), info = name)
  }
})

test_that("roll_cov() correlations at a step with obs_weights match cov.wt()", {
  d <- obs_factor_fixture(p = 4)
  age <- 0.95^(19:0)
  cv <- roll_cov(d$x, 20, weights = age, scale = TRUE, min_obs = 14,
                 obs_weights = d$obs, step = 3)
  rows <- attr(cv, "data")$rows
  want <- ref_obs_cov(d$x, 20, age, d$obs, 14)[rows]
  na <- vapply(want, anyNA, logical(1))
  expect_true(any(na) && !all(na))
  expect_identical(apply(is.na(cv$matrices), 3, any), na)
  for (i in which(!na))
    expect_equal(cv$matrices[, , i], stats::cov2cor(want[[i]]),
                 tolerance = 1e-12, ignore_attr = TRUE,
                 info = sprintf("window %d", rows[i]))
})

test_that("wide windows with obs_weights take the Gram side and agree with the full path", {
  # A row of weight zero is a missing row for the counts, but propagate_na
  # reads the values alone: row 33 weighs zero and keeps its window, row 120
  # holds a missing value and gives its own window NA.
  d <- obs_factor_fixture(p = 30)
  d$x[120, 4] <- NA
  for (propagate_na in c(FALSE, TRUE)) {
    engine_windows()
    wide <- quintarel(d$x, 20, n_comps = 2, min_obs = 14,
                      obs_weights = d$obs, propagate_na = propagate_na)
    computed <- !is.na(wide$values[, 1])
    expect_equal(engine_windows()[["wide"]], sum(computed))
    full <- quintarel(d$x, 20, min_obs = 14, obs_weights = d$obs,
                      propagate_na = propagate_na)
    expect_identical(computed, !is.na(full$values[, 1]))
    expect_equal(unname(wide$values[computed, ]),
                 unname(full$values[computed, 1:2]), tolerance = 1e-10)
    expect_identical(unname(is.na(wide$values[120, 1])), propagate_na)
    expect_false(is.na(wide$values[33, 1]))
  }
})
