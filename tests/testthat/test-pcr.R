# Rolling principal-component regression: values against window-by-window
# references (lm.wfit for all components, cov.wt and eigen for fewer),
# collinear, wide and nearly singular designs, scale and intercept,
# several responses, missing data and degenerate windows, result shapes and
# labels, time indices, argument checks and warnings.

pcr_x <- make_series(40, 3)
pcr_y <- make_response(pcr_x)

# Weight schemes: equal, exponential, exponential with a vector longer than
# the window (its leading elements ignored), and a scheme the online update
# cannot follow (older weights larger), which falls back to recomputing.
pcr_weights <- list(
  equal = list(w = rep(1, 12), warns = FALSE),
  exponential = list(w = 0.9^(11:0), warns = FALSE),
  longer = list(w = 0.8^(19:0), warns = FALSE),
  decreasing = list(w = 0.9^(0:11), warns = TRUE)
)

expect_pcr_equal <- function(got, want, info) {
  expect_equal(unname(got$coefficients), want$coefficients,
               tolerance = 1e-8, info = info)
  expect_equal(unname(got$r.squared), want$r.squared, tolerance = 1e-8,
               info = info)
}

# Runs roll_pcr, expecting the online-weights warning exactly when the
# scheme asks for it with online = TRUE, and the warning that weights are
# by age when they are longer than the window.
run_pcr <- function(scheme, online, ...) {
  fit <- function() roll_pcr(pcr_x, pcr_y, 12, weights = scheme$w,
                             online = online, ...)
  call <- if (length(scheme$w) <= 12) fit
          else function() {
            expect_warning(out <- fit(), "weights are by age",
                           class = "quintarel_weights_warning")
            out
          }
  if (scheme$warns && online) {
    expect_warning(
      out <- call(),
      "'online' is only supported for equal or exponential decay 'weights'",
      fixed = TRUE
    )
  } else {
    expect_no_warning(out <- call())
  }
  out
}

test_that("all components give weighted least squares in every window", {
  for (name in names(pcr_weights)) for (online in c(TRUE, FALSE))
    for (min_obs in c(12, 5)) {
      scheme <- pcr_weights[[name]]
      info <- sprintf("%s weights, online = %s, min_obs = %d", name, online,
                      min_obs)
      got <- run_pcr(scheme, online, min_obs = min_obs)
      want <- ref_roll_wls(pcr_x, pcr_y, 12, scheme$w, min_obs)
      expect_pcr_equal(got, want, info)
      expect_equal(sum(!is.na(got$r.squared)), 40 - min_obs + 1, info = info)
    }
})

test_that("fewer components give the principal-component regression", {
  for (name in names(pcr_weights)) for (online in c(TRUE, FALSE))
    for (k in 1:2) {
      scheme <- pcr_weights[[name]]
      info <- sprintf("%s weights, online = %s, n_comps = %d", name, online, k)
      got <- run_pcr(scheme, online, n_comps = k)
      expect_pcr_equal(got, ref_roll_pcr(pcr_x, pcr_y, 12, k, scheme$w), info)
    }
  # Dropping components changes the fit: the references above are not all
  # the least-squares one.
  full <- ref_roll_wls(pcr_x, pcr_y, 12)$coefficients
  one <- roll_pcr(pcr_x, pcr_y, 12, n_comps = 1)$coefficients
  expect_gt(max(abs(unname(one) - full), na.rm = TRUE), 0.1)
})

test_that("one explanatory column gives the slope b / A", {
  x <- c(1, 2, 3, 5, 4, 6)
  y <- c(2, 4, 7, 8, 11, 10)
  got <- roll_pcr(x, y, 3)
  win <- 4:6
  b <- sum((x[win] - mean(x[win])) * (y[win] - mean(y[win])))
  a <- sum((x[win] - mean(x[win]))^2)
  syy <- sum((y[win] - mean(y[win]))^2)
  expect_equal(unname(got$coefficients[6, ]),
               c(mean(y[win]) - b / a * mean(x[win]), b / a))
  expect_equal(got$r.squared[6, 1], b^2 / (a * syy), ignore_attr = TRUE)
  expect_equal(unname(got$coefficients), ref_roll_wls(x, y, 3)$coefficients)
})

test_that("missing values drop the row and short windows are NA", {
  set.seed(5)
  x <- matrix(rnorm(24), 12, 2)
  y <- rnorm(12)
  x[5, 1] <- NA
  y[8] <- NaN
  for (online in c(TRUE, FALSE)) {
    info <- sprintf("online = %s", online)
    got <- roll_pcr(x, y, 4, min_obs = 1, online = online)
    expect_pcr_equal(got, ref_roll_wls(x, y, 4, min_obs = 1), info)
    ok <- !is.na(got$r.squared[, 1])
    # Two explanatory columns need three observations: rows 1 and 2 have too
    # few; row 8's window (rows 5 to 8) keeps only rows 6 and 7; rows 3 and 5
    # keep exactly three, which fit exactly.
    expect_equal(which(!ok), c(1, 2, 8), info = info)
    expect_true(all(is.na(got$coefficients[!ok, ])), info = info)
    expect_equal(got$r.squared[c(3, 5), 1], c(1, 1), ignore_attr = TRUE,
                 info = info)

    # A row's own missing value makes its result NA; other rows keep theirs.
    prop <- roll_pcr(x, y, 4, min_obs = 1, online = online,
                     propagate_na = TRUE)
    expect_equal(which(is.na(prop$r.squared[, 1])), c(1, 2, 5, 8),
                 info = info)
    keep <- -c(5, 8)
    expect_equal(prop$coefficients[keep, ], got$coefficients[keep, ],
                 info = info)
  }
  # With a full window required, any dropped row leaves too few.
  full <- roll_pcr(x, y, 4)
  expect_equal(which(!is.na(full$r.squared[, 1])), c(4, 12))
})

test_that("windows that cannot be solved or have no spread are flagged", {
  set.seed(6)
  x <- matrix(rnorm(24), 12, 2)
  y <- c(rep(3, 6), rnorm(6))
  for (online in c(TRUE, FALSE)) {
    info <- sprintf("online = %s", online)
    # A constant response: coefficients (slopes 0, intercept the constant)
    # but no R-squared.
    got <- roll_pcr(x, y, 4, online = online)
    flat <- 4:6
    expect_true(all(is.na(got$r.squared[flat, 1])), info = info)
    expect_equal(unname(got$coefficients[flat, ]),
                 cbind(rep(3, 3), 0, 0), tolerance = 1e-10, info = info)
    expect_false(anyNA(got$r.squared[10:12, 1]), info = info)

    # A column without spread gives a zero eigenvalue: NA, not an error,
    # when its component is selected; with only the leading component the
    # window is fitted, and the column gets no weight.
    yy <- rnorm(12)
    sing <- roll_pcr(cbind(x[, 1], 0), yy, 4, online = online)
    expect_true(all(is.na(sing$coefficients)), info = info)
    expect_true(all(is.na(sing$r.squared)), info = info)
    lead <- roll_pcr(cbind(x[, 1], 0), yy, 4, n_comps = 1, online = online)
    expect_equal(unname(lead$coefficients[, 1:2]),
                 ref_roll_wls(x[, 1], yy, 4)$coefficients, info = info)
    expect_equal(unname(lead$coefficients[4:12, 3]), rep(0, 9), info = info)
  }
  # Whether a response varies is judged against its own level: a response
  # far from zero that is constant has no R-squared, while one that varies
  # on a tiny scale has one.
  x <- make_series(30, 2, seed = 7)
  level <- roll_pcr(x, rep(1e6, 30), 10)
  expect_true(all(is.na(level$r.squared)))
  expect_equal(unname(level$coefficients[10:30, ]),
               cbind(rep(1e6, 21), 0, 0), tolerance = 1e-10)
  set.seed(8)
  tiny <- 1e-12 * (drop(x %*% c(1, 2)) + rnorm(30))
  got <- roll_pcr(x, tiny, 10)
  expect_false(anyNA(got$r.squared[10:30, 1]))
  expect_pcr_equal(got, ref_roll_wls(x, tiny, 10), "tiny response")
})

test_that("wide designs are solved, and flagged only when nearly singular", {
  # Seven and twelve columns: beyond the orders Armadillo multiplies itself,
  # and wide enough for the condition of A V to vary over many magnitudes.
  set.seed(11)
  for (p in c(7, 12)) {
    x <- make_series(90, p)
    y <- make_response(x)
    width <- p + 15
    cases <- list(
      plain = x,
      # condition about 1e8: solved, the estimate of the condition decides
      close = cbind(x[, 1] + 1e-4 * rnorm(90), x[, -1]),
      # exactly collinear: singular in every window
      collinear = cbind(2 * x[, 2], x[, -1])
    )
    for (name in names(cases)) for (online in c(TRUE, FALSE)) {
      info <- sprintf("p = %d, %s, online = %s", p, name, online)
      got <- roll_pcr(cases[[name]], y, width, online = online)
      if (name == "collinear") {
        expect_true(all(is.na(got$coefficients)), info = info)
        expect_true(all(is.na(got$r.squared)), info = info)
      } else {
        want <- ref_roll_wls(cases[[name]], y, width)
        tol <- if (name == "close") 1e-5 else 1e-8
        expect_equal(unname(got$coefficients), want$coefficients,
                     tolerance = tol, info = info)
        expect_equal(unname(got$r.squared), want$r.squared, tolerance = 1e-8,
                     info = info)
        expect_equal(sum(!is.na(got$r.squared)), 90 - width + 1, info = info)
      }
    }
  }
})

test_that("collinear and wide designs are fitted on their leading components", {
  # Components that are not selected never make a window NA: a duplicated
  # column, or more columns than rows, leaves zero eigenvalues that the
  # leading components do not use.
  set.seed(41)
  n <- 70
  a <- rnorm(n)
  b <- rnorm(n)
  cc <- rnorm(n)
  wide <- matrix(rnorm(n * 30), n, 30) %*% diag(seq(3, 0.1, length.out = 30)) +
    rnorm(n)
  y <- a + 2 * b - cc + rnorm(n, sd = 0.3)
  cases <- list(
    duplicated = list(x = cbind(a, a, b, cc), width = 20, comps = 1:3),
    three_copies = list(x = cbind(a, b, a, a), width = 15, comps = 1:2),
    wide = list(x = wide, width = 20, comps = c(1, 3, 8))
  )
  for (name in names(cases)) for (online in c(TRUE, FALSE))
    for (scheme in c("equal", "exponential")) {
      cs <- cases[[name]]
      w <- if (scheme == "equal") rep(1, cs$width) else 0.95^((cs$width - 1):0)
      for (k in cs$comps) {
        info <- sprintf("%s, %s weights, online = %s, n_comps = %d", name,
                        scheme, online, k)
        got <- roll_pcr(cs$x, y, cs$width, n_comps = k, weights = w,
                        online = online)
        want <- ref_roll_pcr(cs$x, y, cs$width, k, w)
        expect_equal(sum(!is.na(got$r.squared)), n - cs$width + 1,
                     info = info)
        expect_pcr_equal(got, want, info)
      }
    }
  # Selecting a zero eigenvalue is what makes a window NA.
  got <- roll_pcr(cbind(a, a, b, cc), y, 20, n_comps = 4)
  expect_true(all(is.na(got$coefficients)))
  got <- roll_pcr(wide, y, 20, n_comps = 20)
  expect_true(all(is.na(got$coefficients)))
})

test_that("nearly singular designs give QR-accurate coefficients or NA", {
  # The fourth column is the first plus noise of size eps: the condition of
  # the cross-products grows like eps^-2. Every window is either within
  # 1e-6 of a QR fit (lm.wfit) or NA, never silently wrong; well-conditioned
  # windows are all fitted and hopeless ones all NA.
  n <- 100
  width <- 30
  base <- make_series(n, 3, seed = 43)
  y <- make_response(base, seed = 44)
  set.seed(45)
  noise <- rnorm(n)
  rel_err <- function(got, want) sqrt(sum((got - want)^2) / sum(want^2))
  n_na <- c()
  for (eps in c(1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-8)) {
    x <- cbind(base, base[, 1] + eps * noise)
    for (online in c(TRUE, FALSE)) {
      info <- sprintf("eps = %g, online = %s", eps, online)
      got <- roll_pcr(x, y, width, online = online)
      want <- ref_roll_wls(x, y, width)
      fitted <- which(!is.na(got$coefficients[, 1]))
      errors <- vapply(fitted, function(i)
        rel_err(got$coefficients[i, ], want$coefficients[i, ]), numeric(1))
      expect_true(all(errors < 1e-6), info = info)
      expect_equal(unname(got$r.squared[fitted, 1]),
                   want$r.squared[fitted, 1], tolerance = 1e-6, info = info)
      expect_true(all(fitted >= width), info = info)
      n_na[sprintf("%g", eps)] <- n - width + 1 - length(fitted)
    }
  }
  expect_equal(unname(n_na[c("0.1", "0.01")]), c(0, 0))
  expect_equal(unname(n_na["1e-08"]), n - width + 1)
})

test_that("scale = TRUE regresses on the components of the correlation matrix", {
  # Columns on very different scales: the correlation matrix's components
  # differ from the cross-products', and the coefficients come back in the
  # units of x.
  x <- cbind(pcr_x[, 1] * 100, pcr_x[, 2] + 50, pcr_x[, 3] / 10)
  for (name in c("equal", "exponential")) for (online in c(TRUE, FALSE))
    for (k in 1:3) {
      w <- pcr_weights[[name]]$w
      info <- sprintf("%s weights, online = %s, n_comps = %d", name, online, k)
      got <- roll_pcr(x, pcr_y, 12, n_comps = k, weights = w, scale = TRUE,
                      online = online)
      expect_pcr_equal(got, ref_roll_pcr(x, pcr_y, 12, k, w, scale = TRUE),
                       info)
    }
  # All components span the same space: least squares whatever the scaling.
  expect_pcr_equal(roll_pcr(x, pcr_y, 12, scale = TRUE),
                   ref_roll_wls(x, pcr_y, 12), "all components")
  one <- roll_pcr(x, pcr_y, 12, n_comps = 1)$coefficients
  one_scaled <- roll_pcr(x, pcr_y, 12, n_comps = 1, scale = TRUE)$coefficients
  expect_gt(max(abs(one - one_scaled), na.rm = TRUE), 0.01)
  # A column that does not vary cannot be standardised: its windows are NA.
  flat <- x
  flat[1:15, 2] <- 7
  got <- roll_pcr(flat, pcr_y, 12, n_comps = 1, scale = TRUE)
  expect_true(all(is.na(got$coefficients[12:15, ])))
  expect_false(anyNA(got$coefficients[16:40, ]))
})

test_that("intercept = FALSE fits through the origin on uncentred products", {
  # Columns and response away from zero, so that centring would matter.
  x <- pcr_x + rep(c(3, -2, 1), each = 40)
  y <- pcr_y + 5
  for (scale in c(FALSE, TRUE)) for (online in c(TRUE, FALSE))
    for (k in 1:3) {
      info <- sprintf("scale = %s, online = %s, n_comps = %d", scale, online,
                      k)
      got <- roll_pcr(x, y, 12, n_comps = k, weights = 0.9^(11:0),
                      intercept = FALSE, scale = scale, online = online)
      expect_equal(colnames(got$coefficients), c("x1", "x2", "x3"),
                   info = info)
      expect_pcr_equal(got, ref_roll_pcr(x, y, 12, k, 0.9^(11:0),
                                         intercept = FALSE, scale = scale),
                       info)
    }
  # All components: lm.wfit without intercept, and R-squared about zero.
  got <- roll_pcr(x, y, 12, intercept = FALSE)
  expect_pcr_equal(got, ref_roll_wls(x, y, 12, intercept = FALSE),
                   "all components")
  # Fewer rows than components fitted, and a response that is all zero.
  short <- roll_pcr(x, y, 12, n_comps = 2, intercept = FALSE, min_obs = 1)
  expect_equal(which(is.na(short$r.squared[, 1])), 1)
  zero <- roll_pcr(x, rep(0, 40), 12, intercept = FALSE)
  expect_true(all(is.na(zero$r.squared)))
  expect_equal(unname(zero$coefficients[12:40, ]), matrix(0, 29, 3))
})

test_that("several responses share one pass and equal separate calls", {
  y <- cbind(a = pcr_y, b = -2 * pcr_y + 3, c = rev(pcr_y), d = pcr_y^2)
  # Responses missing in different rows (or infinite) take passes of their
  # own: no response loses rows to another's missing values.
  y[c(5, 17), "c"] <- NA
  y[9, "d"] <- Inf
  settings <- list(
    list(n_comps = 2),
    list(n_comps = 3, intercept = FALSE, scale = TRUE),
    list(n_comps = 1, propagate_na = TRUE, min_obs = 8),
    list(n_comps = 2, weights = 0.9^(11:0), online = FALSE)
  )
  for (st in settings) {
    info <- paste(deparse(st), collapse = "")
    several <- do.call(roll_pcr, c(list(pcr_x, y, 12), st))
    for (k in colnames(y)) {
      one <- do.call(roll_pcr, c(list(pcr_x, y[, k], 12), st))
      expect_equal(several$coefficients[[k]], one$coefficients,
                   tolerance = 1e-13, info = paste(info, k))
      expect_equal(several$r.squared[[k]], one$r.squared, tolerance = 1e-13,
                   info = paste(info, k))
    }
    expect_false(all(is.na(several$coefficients$d)), info = info)
  }
  # More responses than one pass takes.
  many <- sapply(1:20, function(k) pcr_y * k + sin(k * seq_len(40)))
  several <- roll_pcr(pcr_x, many, 12, n_comps = 2)
  for (k in c(1, 16, 17, 20))
    expect_equal(several$coefficients[[k]],
                 roll_pcr(pcr_x, many[, k], 12, n_comps = 2)$coefficients,
                 tolerance = 1e-13, info = k)
})

test_that("time-indexed x and y must share their index", {
  skip_if_not_installed("xts")
  days <- as.Date("2024-01-01") + 0:39
  x <- xts::xts(pcr_x, days)
  y <- xts::xts(cbind(DAX = pcr_y), days)
  # A day missing from y: the rows after it are paired with the wrong day.
  moved <- days
  moved[17:40] <- moved[17:40] + 1
  cases <- list(
    list(y = xts::xts(pcr_y, days + 1),
         msg = "row 1 is 2024-01-01 in 'x' but 2024-01-02 in 'y'"),
    list(y = xts::xts(pcr_y, moved),
         msg = "row 17 is 2024-01-17 in 'x' but 2024-01-18 in 'y'"),
    list(y = y[-40], msg = "'x' has 40 rows, 'y' has 39"),
    list(y = xts::xts(pcr_y, as.POSIXct(days)),
         msg = "'x' is indexed by Date, 'y' by POSIXct"),
    list(x = stats::ts(pcr_x, start = 2000, frequency = 12),
         y = stats::ts(pcr_y, start = 2001, frequency = 12),
         msg = "'x' runs from 2000 to 2003.25 with frequency 12, 'y' from 2001")
  )
  for (cs in cases) {
    xx <- if (is.null(cs$x)) x else cs$x
    err <- tryCatch(roll_pcr(xx, cs$y, 12), error = identity)
    expect_s3_class(err, "quintarel_argument_error")
    expect_identical(err$argument, "y")
    expect_match(conditionMessage(err), "the time indices of 'x' and 'y' differ",
                 fixed = TRUE)
    expect_match(conditionMessage(err), cs$msg, fixed = TRUE)
    expect_identical(conditionCall(err)[[1]], as.name("roll_pcr"))
  }
  # The same index: fitted, and the response named after y's column.
  fit <- roll_pcr(x, y, 12)
  expect_identical(attr(fit, "response"), "DAX")
  expect_named(summary(fit)$responses, "DAX")
  expect_output(print(fit), "DAX")
  expect_equal(unname(zoo::coredata(fit$coefficients)),
               ref_roll_wls(pcr_x, pcr_y, 12)$coefficients, tolerance = 1e-8)
  # A zoo y on the same dates is as good as an xts one.
  expect_equal(roll_pcr(x, zoo::zoo(pcr_y, days), 12)$coefficients,
               fit$coefficients)
})

test_that("a response of one column gives matrices, several give named lists", {
  y3 <- cbind(a = pcr_y, b = -pcr_y + 1, c = rev(pcr_y))
  single <- roll_pcr(pcr_x, pcr_y, 12)
  expect_s3_class(single, "roll_pcr")
  expect_named(single, quintarel:::pcr_outputs)
  # (each result keeps the y it was given)
  expect_identical(roll_pcr(pcr_x, matrix(pcr_y), 12), single,
                   ignore_attr = "data")
  expect_equal(dim(single$coefficients), c(40, 4))
  expect_equal(colnames(single$coefficients), c("(Intercept)", "x1", "x2", "x3"))
  expect_equal(dim(single$r.squared), c(40, 1))
  expect_equal(colnames(single$r.squared), "R-squared")

  several <- roll_pcr(pcr_x, y3, 12, n_comps = 2)
  expect_named(several$coefficients, c("a", "b", "c"))
  expect_named(several$r.squared, c("a", "b", "c"))
  for (k in 1:3) {
    one <- roll_pcr(pcr_x, y3[, k], 12, n_comps = 2)
    expect_identical(several$coefficients[[k]], one$coefficients, info = k)
    expect_identical(several$r.squared[[k]], one$r.squared, info = k)
  }
  unnamed <- roll_pcr(pcr_x, unname(y3), 12)
  expect_named(unnamed$coefficients, c("y1", "y2", "y3"))
  expect_named(unnamed$r.squared, c("y1", "y2", "y3"))

  # No response columns: nothing is fitted.
  empty <- roll_pcr(pcr_x, matrix(0, 40, 0), 5)
  expect_equal(empty$coefficients, setNames(list(), character()))
  expect_equal(empty$r.squared, setNames(list(), character()))
})

test_that("a vector x is one column with generated labels", {
  x <- pcr_x[, 1]
  got <- roll_pcr(x, pcr_y, 12)
  expect_identical(got, roll_pcr(unname(pcr_x[, 1, drop = FALSE]), pcr_y, 12),
                   ignore_attr = "data")
  expect_equal(colnames(got$coefficients), c("(Intercept)", "x1"))
  expect_null(rownames(got$coefficients))
  expect_pcr_equal(got, ref_roll_wls(x, pcr_y, 12), "vector x")
  expect_error(roll_pcr(x, pcr_y, 12, n_comps = 2),
               "maximum value of 'n_comps'", fixed = TRUE)
})

test_that("results carry the row names and column names of x", {
  x <- pcr_x[1:15, 1:2]
  dimnames(x) <- list(sprintf("r%02d", 1:15), c("p", "q"))
  y <- cbind(u = pcr_y[1:15], v = pcr_y[15:1])
  for (yy in list(y[, 1], y)) {
    got <- roll_pcr(x, yy, 6)
    coefs <- if (is.list(got$coefficients)) got$coefficients else
      list(got$coefficients)
    rsqs <- if (is.list(got$r.squared)) got$r.squared else list(got$r.squared)
    for (k in seq_along(coefs)) {
      expect_equal(dimnames(coefs[[k]]),
                   list(rownames(x), c("(Intercept)", "p", "q")))
      expect_equal(dimnames(rsqs[[k]]), list(rownames(x), "R-squared"))
    }
  }
})

test_that("time-series attributes reach every result", {
  skip_if_not_installed("xts")
  idx <- as.Date("2024-01-01") + 0:39
  x <- xts::xts(pcr_x, idx)
  y <- xts::xts(cbind(pcr_y, -pcr_y), idx)
  check <- function(obj, src, info) {
    expect_true(xts::is.xts(obj), info = info)
    expect_identical(attr(obj, "index"), attr(src, "index"), info = info)
    expect_identical(class(obj), class(src), info = info)
  }
  got <- roll_pcr(x, y[, 1], 12)
  check(got$coefficients, x, "xts x")
  check(got$r.squared, x, "xts x")
  expect_equal(unname(zoo::coredata(got$coefficients)),
               ref_roll_wls(pcr_x, pcr_y, 12)$coefficients, tolerance = 1e-8)

  # A plain vector x takes the time stamps of a matrix y.
  got <- roll_pcr(pcr_x[, 1], y, 12)
  for (k in 1:2) {
    check(got$coefficients[[k]], y, sprintf("vector x, column %d", k))
    check(got$r.squared[[k]], y, sprintf("vector x, column %d", k))
  }
})

test_that("zero rows give empty results of the right width", {
  got <- roll_pcr(matrix(0, 0, 2), numeric(0), 3)
  expect_equal(dim(got$coefficients), c(0, 3))
  expect_equal(colnames(got$coefficients), c("(Intercept)", "x1", "x2"))
  expect_equal(dim(got$r.squared), c(0, 1))
})

test_that("argument checks run in order with their messages", {
  x <- pcr_x[1:10, 1:2]
  y <- pcr_y[1:10]
  msg <- list(
    rows = paste("error: number of rows in 'x' must equal the number of rows",
                 "in 'y': 'y' has 9 rows, 'x' has 10"),
    width = "error: value of 'width' must be greater than or equal to one",
    comps = "error: value of 'n_comps' must be greater than or equal to one",
    no_x = "error: 'x' must have at least one column",
    max = paste("error: maximum value of 'n_comps' must be less than or",
                "equal to number of columns in 'x': 'n_comps' is 3, 'x' has",
                "2 columns"),
    weights = paste("error: length of 'weights' must be greater than or",
                    "equal to the number of rows in 'x' (and 'y') or 'width':",
                    "'weights' has 3 elements, the longest window has 5",
                    "rows"),
    online = paste("warning: 'online' is only supported for equal or",
                   "exponential decay 'weights'"),
    center = paste("warning: 'center = FALSE' is ignored: a fit with an",
                   "intercept is centred (use 'intercept = FALSE' for a fit",
                   "through the origin)"),
    complete = "warning: 'complete_obs = FALSE' is not supported",
    min_obs = "error: value of 'min_obs' must be greater than or equal to one"
  )
  bad_w <- c(1, 3, 2, 5, 4)
  cases <- list(
    list(args = list(y = y[-1], width = 0), want = "rows"),
    list(args = list(width = 0, n_comps = 0), want = "width"),
    list(args = list(n_comps = 0, weights = 1), want = "comps"),
    list(args = list(n_comps = 3, weights = 1), want = "max"),
    list(args = list(n_comps = -1, weights = 1), want = "comps"),
    list(args = list(x = x[, 0], n_comps = -1), want = "no_x"),
    list(args = list(x = x[, 0]), want = "no_x"),
    list(args = list(weights = rep(1, 3), intercept = FALSE),
         want = "weights"),
    list(args = list(weights = bad_w, online = TRUE, min_obs = 0),
         want = c("online", "min_obs")),
    list(args = list(center = FALSE, min_obs = 0),
         want = c("center", "min_obs")),
    list(args = list(weights = bad_w, online = TRUE, center = FALSE,
                     scale = TRUE, complete_obs = FALSE),
         want = c("online", "center", "complete")),
    # Through the origin nothing is centred: center = FALSE asks for nothing
    # else, and intercept and scale are fitted without a word.
    list(args = list(weights = bad_w, online = TRUE, intercept = FALSE,
                     center = FALSE, scale = TRUE, complete_obs = FALSE),
         want = c("online", "complete")),
    # complete_obs is looked at only after min_obs has passed.
    list(args = list(complete_obs = FALSE, min_obs = 0), want = "min_obs"),
    # Weights need only cover the shorter of the data and the window.
    list(args = list(x = x[1:3, ], y = y[1:3], weights = rep(1, 3)),
         want = character()),
    list(args = list(weights = bad_w, online = FALSE), want = character()),
    # Left at its default, online means "where the weights allow it".
    list(args = list(weights = bad_w), want = character())
  )
  base <- list(x = x, y = y, width = 5)
  for (case in cases) {
    args <- utils::modifyList(base, case$args)
    got <- conditions_of(do.call(roll_pcr, args))
    expect_identical(got, as.character(unlist(msg[case$want])),
                     info = paste(deparse(case$args), collapse = ""))
  }
})

test_that("ignored options warn and change nothing", {
  x <- cbind(pcr_x[, 1] * 100, pcr_x[, 2] + 50)
  x[c(7, 20), 1] <- NA
  y <- pcr_y + 10
  y[c(13, 30)] <- NA
  default <- roll_pcr(x, y, 10, n_comps = 1, min_obs = 6)
  options <- list(
    list(arg = list(center = FALSE), msg = "'center = FALSE' is ignored"),
    list(arg = list(complete_obs = FALSE),
         msg = "'complete_obs = FALSE' is not supported")
  )
  for (opt in options) {
    args <- c(list(x, y, 10, n_comps = 1, min_obs = 6), opt$arg)
    expect_warning(got <- do.call(roll_pcr, args), opt$msg, fixed = TRUE)
    expect_identical(got, default, info = opt$msg)
  }
  expect_pcr_equal(default, ref_roll_pcr(x, y, 10, 1, min_obs = 6),
                   "missing values, one component")
})

test_that("warnings come once per call, whatever the number of responses", {
  y3 <- cbind(pcr_y, -pcr_y, pcr_y^2)
  y3[5, 2] <- NA  # two passes
  for (arg in list(list(complete_obs = FALSE), list(center = FALSE))) {
    got <- conditions_of(do.call(roll_pcr, c(list(pcr_x, y3, 12), arg)))
    expect_length(got, 1)
  }
})

test_that("a warning turned into an error ends the call cleanly", {
  y2 <- cbind(pcr_y, -pcr_y)
  old <- options(warn = 2)
  on.exit(options(old))
  expect_error(roll_pcr(pcr_x, y2, 12, complete_obs = FALSE),
               "'complete_obs = FALSE' is not supported", fixed = TRUE)
  options(old)
  expect_pcr_equal(roll_pcr(pcr_x, pcr_y, 12), ref_roll_wls(pcr_x, pcr_y, 12),
                   "call after the error")
})

test_that("results do not depend on how the windows are split into blocks", {
  # The regression runs its windows in blocks whose size follows the number
  # of rows, carrying the online state from block to block: a shorter series
  # is split differently, and its windows must come out bit for bit the same.
  # Blocks hold at least a few MiB, so the series is wide enough (60
  # columns, some 60 windows a block) to span several of them. Prefixes of
  # up to 4 MiB of blocks share the long run's block boundaries, so the
  # windows are also checked against the window-by-window fit.
  set.seed(31)
  n <- 400
  p <- 60
  x <- matrix(stats::rnorm(n * p), n, p)
  y <- drop(x %*% stats::rnorm(p)) + stats::rnorm(n)
  x[c(100, 270), 2] <- NA
  w <- 0.97^(79:0)
  want <- ref_roll_wls(x, y, 80, w)
  for (online in c(TRUE, FALSE)) {
    all_comps <- roll_pcr(x, y, 80, weights = w, online = online)
    expect_equal(unname(all_comps$coefficients), want$coefficients,
                 tolerance = 1e-7, info = sprintf("online = %s", online))
    expect_equal(unname(all_comps$r.squared), want$r.squared,
                 tolerance = 1e-7, info = sprintf("online = %s", online))
    long <- roll_pcr(x, y, 80, n_comps = 20, weights = 0.97^(79:0),
                     online = online)
    for (k in c(1, 37, 150, 333)) {
      short <- roll_pcr(x[1:k, , drop = FALSE], y[1:k], 80, n_comps = 20,
                        weights = 0.97^(79:0), online = online)
      expect_identical(short$coefficients, long$coefficients[1:k, , drop = FALSE])
      expect_identical(short$r.squared, long$r.squared[1:k, , drop = FALSE])
    }
  }

  # Beyond 4 MiB, block size follows the number of rows: a series of 300,000
  # rows and a prefix of 250,000 are cut at different rows (some 7,600 and
  # 6,400 windows a block), and must agree bit for bit.
  n <- 300000
  x <- matrix(stats::rnorm(n * 4), n, 4)
  y <- drop(x %*% c(1, -1, 0.5, 2)) + stats::rnorm(n)
  x[c(7000, 123456), 3] <- NA
  for (online in c(TRUE, FALSE)) {
    long <- roll_pcr(x, y, 30, weights = 0.95^(29:0), online = online)
    k <- 250000
    short <- roll_pcr(x[1:k, ], y[1:k], 30, weights = 0.95^(29:0),
                      online = online)
    expect_identical(short$coefficients, long$coefficients[1:k, ])
    expect_identical(short$r.squared, long$r.squared[1:k, , drop = FALSE])
  }
})

test_that("a call's fits do not depend on the calls before it", {
  # Consecutive calls reuse the regression's block buffers: what a larger
  # call of another order leaves in them must not reach a smaller call,
  # whose missing rows and shorter windows read less of each slice.
  small <- make_series(60, 3, seed = 8)
  small_y <- make_response(small, seed = 9)
  small[20:22, 2] <- NA
  big <- make_series(300, 12, seed = 10)
  first <- roll_pcr(small, small_y, 15, n_comps = 2, min_obs = 10)
  invisible(roll_pcr(big, make_response(big), 80, n_comps = 5))
  again <- roll_pcr(small, small_y, 15, n_comps = 2, min_obs = 10)
  expect_identical(again$coefficients, first$coefficients)
  expect_identical(again$r.squared, first$r.squared)
  expect_pcr_equal(again, ref_roll_pcr(small, small_y, 15, 2, min_obs = 10),
                   "after a larger call")
})
