# The inference of roll_pcr() against summary() of lm() on every window:
# on the columns of x with all components, on the k leading components'
# scores (mapped back) with fewer.

inference_data <- function(n = 70, p = 4, seed = 11) {
  set.seed(seed)
  x <- matrix(stats::rnorm(n * p), n, p)
  x[, 2] <- x[, 2] + 0.6 * x[, 1]
  colnames(x) <- paste0("x", seq_len(p))
  y <- cbind(a = make_response(x, 3), b = make_response(x, 4))
  list(x = x, y = y)
}

inference_fields <- c("coefficients", "std.error", "t.value", "p.value",
                      "sigma", "rss", "nobs", "n_eff", "df.residual",
                      "adj.r.squared", "fstatistic", "f.p.value")

# Every output on the windows the reference computes, and NA where it does
# not (apart from the counts of observations, given for every window).
expect_inference <- function(got, want, label) {
  done <- !is.na(want$sigma)
  expect_true(any(done), label = label)
  for (name in inference_fields) {
    g <- as.matrix(got[[name]])
    w <- as.matrix(want[[name]])
    expect_equal(g[done, , drop = FALSE], w[done, , drop = FALSE],
                 tolerance = 1e-10, label = sprintf("%s: %s", label, name))
    if (!name %in% c("nobs", "n_eff"))
      expect_true(all(is.na(g[!done, ])),
                  label = sprintf("%s: %s of NA windows", label, name))
  }
}

test_that("the inference matches summary(lm()) on every window", {
  d <- inference_data()
  width <- 24
  decay <- 3.5 * 0.93^((width - 1):0)
  custom <- seq(0.5, 2, length.out = width)^2
  x_na <- d$x
  x_na[c(5, 31, 32), 2] <- NA
  y_na <- d$y
  y_na[c(12, 50), 2] <- NA
  cases <- list(
    list(label = "equal weights", weights = NULL),
    list(label = "through the origin", weights = NULL, intercept = FALSE),
    list(label = "exponential weights", weights = decay),
    list(label = "exponential, offline", weights = decay, online = FALSE),
    list(label = "custom weights, origin", weights = custom,
         intercept = FALSE, online = FALSE),
    list(label = "missing rows", weights = decay, x = x_na, y = y_na,
         min_obs = 18),
    list(label = "two components", weights = decay, n_comps = 2),
    list(label = "one component, origin", weights = NULL, n_comps = 1,
         intercept = FALSE),
    list(label = "two components, scaled", weights = custom, n_comps = 2,
         scale = TRUE, x = x_na, y = y_na, min_obs = 20, online = FALSE),
    list(label = "all components, scaled", weights = decay, scale = TRUE)
  )
  for (cs in cases) {
    x <- cs$x %||% d$x
    y <- cs$y %||% d$y
    intercept <- cs$intercept %||% TRUE
    n_comps <- cs$n_comps %||% ncol(x)
    min_obs <- cs$min_obs %||% width
    fit <- roll_pcr(x, y, width, n_comps = n_comps, weights = cs$weights,
                    intercept = intercept, scale = cs$scale %||% FALSE,
                    min_obs = min_obs, online = cs$online %||% TRUE)
    for (j in seq_len(ncol(y))) {
      want <- ref_roll_inference(x, y[, j], width, n_comps,
                                 weights = cs$weights %||% rep(1, width),
                                 min_obs = min_obs, intercept = intercept,
                                 scale = cs$scale %||% FALSE)
      expect_inference(pcr_inference(fit, j), want,
                       sprintf("%s, response %d", cs$label, j))
    }
  }
})

test_that("vcov() and confint() give one window's lm() values", {
  d <- inference_data()
  w <- 2 * 0.95^(29:0)
  cases <- list(list(n_comps = 4, intercept = TRUE),
                list(n_comps = 4, intercept = FALSE),
                list(n_comps = 2, intercept = TRUE, scale = TRUE))
  for (cs in cases) {
    fit <- roll_pcr(d$x, d$y, 30, n_comps = cs$n_comps, weights = w,
                    intercept = cs$intercept, scale = cs$scale %||% FALSE)
    for (at in c(30, 55)) {
      rows <- (at - 29):at
      win <- list(x = d$x[rows, ], y = d$y[rows, "b"], w = w)
      want <- ref_window_inference(win, cs$n_comps, cs$intercept,
                                   cs$scale %||% FALSE)
      got <- vcov(fit, at = at, response = "b")
      expect_equal(unname(got), unname(want$vcov), tolerance = 1e-9)
      expect_equal(sqrt(diag(got)),
                   fit$std.error$b[at, ], tolerance = 1e-9)
      ci <- confint(fit, level = 0.9, at = at, response = "b")
      q <- stats::qt(0.95, want$df.residual)
      expect_equal(unname(ci),
                   unname(cbind(want$coefficients - q * want$std.error,
                                want$coefficients + q * want$std.error)),
                   tolerance = 1e-10)
      expect_identical(colnames(ci), c("5 %", "95 %"))
    }
  }
  # By default the last window; a window without a fit is NA.
  fit <- roll_pcr(d$x, d$y[, 1], 30)
  expect_equal(vcov(fit), vcov(fit, at = nrow(d$x)))
  expect_true(all(is.na(vcov(fit, at = 10))))
  expect_error(confint(fit, level = 2), class = "quintarel_argument_error")
})

test_that("chunks and threads give the inference of one call", {
  d <- inference_data(n = 90)
  w <- 0.97^(19:0)
  one <- roll_pcr(d$x, d$y, 20, n_comps = 3, weights = w)
  chunked <- with_plan(function() future::plan(future::sequential),
                       roll_pcr(d$x, d$y, 20, n_comps = 3, weights = w,
                                chunks = 3))
  expect_identical(names(chunked), names(one))
  for (name in names(one))
    expect_equal(chunked[[name]], one[[name]], tolerance = 1e-10,
                 label = name)
  old <- options(quintarel.threads = 1)
  serial <- roll_pcr(d$x, d$y, 20, n_comps = 3, weights = w)
  options(quintarel.threads = 4)
  parallel <- roll_pcr(d$x, d$y, 20, n_comps = 3, weights = w)
  options(old)
  expect_identical(unclass(serial)[names(one)], unclass(parallel)[names(one)])
})

test_that("summary(), tidy() and glance() carry the inference", {
  d <- inference_data()
  fit <- roll_pcr(d$x, d$y[, "a", drop = FALSE], 25, n_comps = 2)
  n <- nrow(d$x)
  rows <- (n - 24):n
  want <- ref_window_inference(list(x = d$x[rows, ], y = d$y[rows, "a"],
                                    w = rep(1, 25)), 2, TRUE, FALSE)
  inf <- summary(fit)$responses$a$inference
  expect_equal(unname(inf$coefficients[, "Pr(>|t|)"]), want$p.value,
               tolerance = 1e-10)
  expect_equal(inf$f.p.value, unname(want$f.p.value), tolerance = 1e-10)
  expect_output(print(summary(fit)), "Residual standard error: .* on 22 degrees")
  skip_if_not_installed("generics")
  tidy <- generics::tidy(fit)
  last <- tidy[tidy$window == n, ]
  expect_equal(last$std.error, want$std.error, tolerance = 1e-10)
  expect_equal(last$statistic, want$t.value, tolerance = 1e-10)
  expect_equal(last$p.value, want$p.value, tolerance = 1e-10)
  glance <- generics::glance(fit)
  g <- glance[glance$window == n, ]
  expect_equal(c(g$sigma, g$adj.r.squared, g$statistic, g$p.value,
                 g$df.residual, g$deviance),
               unname(c(want$sigma, want$adj.r.squared, want$fstatistic,
                        want$f.p.value, want$df.residual, want$rss)),
               tolerance = 1e-10)
})
