# roll_cov(): every window's matrix against cov.wt(), across the settings,
# the missing-value rules, steps and chunks, and its methods.

cov_cases <- function() {
  x <- make_series(n = 70, p = 4, seed = 31)
  colnames(x) <- c("a", "b", "c", "d")
  gappy <- x
  gappy[c(3, 20, 21, 44), 2] <- NA
  gappy[c(30, 52), 4] <- NaN
  w <- 0.92^(14:0)
  list(
    "equal" = list(x = x, args = list()),
    "exponential" = list(x = x, args = list(weights = w)),
    "correlations" = list(x = x, args = list(weights = w, scale = TRUE)),
    "uncentred" = list(x = x, args = list(center = FALSE)),
    "offline" = list(x = x, args = list(weights = w, online = FALSE)),
    "custom weights" = list(x = x, args = list(weights = c(1:10, 10:6))),
    "complete rows, NA windows" = list(x = gappy, args = list(min_obs = 13)),
    "pairwise rows" = list(x = gappy, args = list(complete_obs = FALSE,
                                                   min_obs = 13)),
    "pairwise, correlations" = list(x = gappy, args = list(
      complete_obs = FALSE, min_obs = 5, scale = TRUE)),
    "short min_obs" = list(x = x, args = list(min_obs = 3)),
    "step" = list(x = gappy, args = list(step = 9, min_obs = 12)),
    "step, exponential, correlations" = list(x = x, args = list(
      step = 4, weights = w, scale = TRUE)),
    "step, uncentred" = list(x = x, args = list(step = 5, center = FALSE)),
    # So many windows that the online passes run through the rows between
    # them rather than each window being computed from its rows.
    "at, most rows" = list(x = gappy, args = list(
      at = setdiff(15:70, c(30L, 44L)), min_obs = 12)),
    "at" = list(x = x, args = list(at = c(2L, 15L, 16L, 70L), weights = w)),
    "chunks" = list(x = gappy, args = list(chunks = 3, min_obs = 12)),
    "chunks and step" = list(x = x, args = list(chunks = 4, step = 6,
                                                scale = TRUE))
  )
}

test_that("every window is cov.wt() of its rows, within 1e-12 of its largest element", {
  width <- 15
  old <- future::plan(future::sequential)
  on.exit(future::plan(old))
  for (name in names(cov_cases())) {
    case <- cov_cases()[[name]]
    a <- case$args
    fit <- suppressWarnings(do.call(roll_cov, c(list(case$x, width), a)))
    rows <- attr(fit, "data")$rows %||% seq_len(nrow(case$x))
    if (!is.null(a$step))
      expect_identical(rows, as.integer(rev(seq(nrow(case$x), 1, by = -a$step))),
                       label = name)
    if (!is.null(a$at)) expect_identical(rows, a$at, label = name)
    ref <- ref_roll_cov(case$x, width, a$weights %||% rep(1, width),
                        center = a$center %||% TRUE,
                        scale = a$scale %||% FALSE,
                        min_obs = a$min_obs %||% width,
                        complete_obs = a$complete_obs %||% TRUE, rows = rows)
    expect_s3_class(fit, "roll_cov")
    expect_identical(dim(fit$matrices), c(4L, 4L, length(rows)), label = name)
    expect_identical(dimnames(fit$matrices)[1:2],
                     list(colnames(case$x), colnames(case$x)), label = name)
    expect_identical(unname(is.na(fit$matrices)), is.na(ref$matrices),
                     label = name)
    expect_true(any(!is.na(ref$matrices)), label = name)
    expect_lte(window_scaled_diff(fit$matrices, ref$matrices), 1e-12,
               label = name)
    if (isTRUE(a$complete_obs %||% TRUE)) {
      expect_lte(window_scaled_diff(unname(plain(fit$scale)), ref$scale),
                 1e-12, label = paste(name, "scale"))
      if (!isFALSE(a$center))
        expect_lte(window_scaled_diff(unname(plain(fit$center)), ref$center),
                   1e-12, label = paste(name, "center"))
    }
    expect_identical(is.null(fit$center), isFALSE(a$center), label = name)
  }
})

# At a few dozen columns a block of windows is shorter than a segment of
# rows (whose online sums start from the window before it), so a long call
# runs through several blocks per segment and several segments: the later
# segments take over the states of the earlier ones. A stretch of missing
# rows and a constant column reach over segment starts.
test_that("windows through many blocks and segments at 40 columns are cov.wt() of their rows", {
  x <- make_series(n = 1300, p = 40, seed = 12)
  x[1010:1040, ] <- NA
  x[500:1100, 7] <- 2
  w <- 0.9^(19:0)
  for (a in list(list(), list(weights = w, scale = TRUE))) {
    fit <- do.call(roll_cov, c(list(x, 20, min_obs = 5), a))
    ref <- ref_roll_cov(x, 20, a$weights %||% rep(1, 20),
                        scale = a$scale %||% FALSE, min_obs = 5)
    label <- deparse(names(a))
    expect_identical(unname(is.na(fit$matrices)), is.na(ref$matrices),
                     label = label)
    expect_lte(window_scaled_diff(fit$matrices, ref$matrices), 1e-12,
               label = label)
    # The means and deviations are NA where the column's diagonal is (a
    # correlation of the constant column too), and cov.wt()'s elsewhere.
    na_diagonal <- t(apply(fit$matrices, 3, function(m) is.na(diag(m))))
    expect_true(any(na_diagonal) && !all(na_diagonal), label = label)
    for (v in c("center", "scale")) {
      expect_identical(unname(is.na(plain(fit[[v]]))), na_diagonal,
                       label = paste(label, v))
      expect_lte(window_scaled_diff(unname(plain(fit[[v]])), ref[[v]]), 1e-12,
                 label = paste(label, v))
    }
  }
})

test_that("a chunked or stepped roll_cov() is the object of one call", {
  x <- wandering_series(300, p = 3)
  old <- future::plan(future::sequential)
  on.exit(future::plan(old))
  for (args in list(list(), list(step = 7), list(at = c(5L, 120L, 121L, 300L)),
                    list(scale = TRUE, step = 50))) {
    one <- do.call(roll_cov, c(list(x, 40), args))
    chunked <- do.call(roll_cov, c(list(x, 40, chunks = 4), args))
    expect_same_as_one_call(chunked, one, label = deparse(args))
  }
})

test_that("a propagated missing value and an infinite value leave only their windows' entries NA", {
  x <- make_series(n = 40, p = 3, seed = 4)
  x[25, 2] <- NA
  x[10, 3] <- Inf
  fit <- roll_cov(x, 8, complete_obs = FALSE, propagate_na = TRUE, min_obs = 4)
  # Row 25's own missing value: every pair with column 2 in its window.
  expect_true(all(is.na(fit$matrices[2, , 25])))
  expect_false(anyNA(fit$matrices[c(1, 3), c(1, 3), 25]))
  expect_true(is.na(fit$scale[25, 2]))
  expect_false(is.na(fit$scale[25, 1]))
  ref <- ref_window_cov(x[19:26, ], rep(1, 8), complete_obs = FALSE)
  expect_equal(fit$matrices[, , 26], ref, tolerance = 1e-12)
  # The infinity stays in the windows that hold it only.
  expect_true(all(is.na(fit$matrices[3, 3, 10:17]) |
                  !is.finite(fit$matrices[3, 3, 10:17])))
  expect_equal(fit$matrices[, , 18],
               ref_window_cov(x[11:18, ], rep(1, 8), complete_obs = FALSE),
               tolerance = 1e-12)
})

test_that("a column whose squares overflow gives NA correlations, not 0, on every path", {
  # Values near 2^520: the column's sum of squared deviations lies beyond
  # double range, so its correlations cannot be divided out; the other
  # columns' correlations are cor() of their rows.
  x <- make_series(n = 60, p = 3, seed = 12)
  x[, 1] <- x[, 1] * 2^520
  paths <- list("online" = list(), "offline" = list(online = FALSE),
                "step" = list(step = 10), "pairwise" = list(complete_obs = FALSE))
  for (path in names(paths)) {
    fit <- do.call(roll_cov, c(list(x, 20, scale = TRUE), paths[[path]]))
    last <- as.matrix(fit)
    expect_true(all(is.na(last[1, ])) && all(is.na(last[, 1])), info = path)
    expect_equal(unname(last[2:3, 2:3]), unname(cor(x[41:60, 2:3])),
                 tolerance = 1e-12, info = path)
  }
  both <- x
  both[, 3] <- both[, 3] * 2^520
  fit <- quintarel(both, 20, scale = TRUE)
  expect_true(all(is.na(fit$values[20:60, ])))
})

test_that("roll_cov() methods show, cut and reshape the windows", {
  x <- make_series(n = 30, p = 3, seed = 9)
  colnames(x) <- c("a", "b", "c")
  days <- as.Date("2019-01-01") + 0:29
  fit <- roll_cov(xts::xts(x, days), 5, step = 4)
  rows <- attr(fit, "data")$rows
  expect_identical(rows, as.integer(c(2, 6, 10, 14, 18, 22, 26, 30)))
  expect_identical(as.numeric(zoo::index(fit$scale)), as.numeric(days[rows]))
  out <- capture.output(print(fit))
  expect_match(out[1], "Rolling covariance matrices: 8 windows of 3 variables (a, b, c)",
               fixed = TRUE)
  expect_match(out, "Windows: 7 computed, 1 NA", fixed = TRUE, all = FALSE)
  expect_match(out, "Last computed window (row 30, 2019-01-30)", fixed = TRUE,
               all = FALSE)
  s <- summary(fit)
  expect_s3_class(s, "summary.roll_cov")
  ref <- ref_roll_cov(x, 5, rows = rows)
  expect_equal(unname(s$sd[, "mean"]), colMeans(ref$scale[-1, ]),
               tolerance = 1e-12)
  cors <- apply(ref$matrices[, , -1], 3, function(m) {
    r <- stats::cov2cor(m)
    (colSums(r) - 1) / 2
  })
  expect_equal(unname(s$correlation[, "max"]), apply(cors, 1, max),
               tolerance = 1e-12)
  expect_output(print(s), "Mean correlation with the other variables")
  # One window as a matrix, by position or by time.
  expect_equal(as.matrix(fit), `dimnames<-`(ref$matrices[, , 8],
                                            list(colnames(x), colnames(x))),
               tolerance = 1e-12)
  expect_identical(as.matrix(fit, at = 3), as.matrix(fit, at = "2019-01-12"))
  expect_error(as.matrix(fit, at = 9), class = "quintarel_argument_error")
  # Parts keep every element and the rows.
  part <- tail(fit, 3)
  expect_s3_class(part, "roll_cov")
  expect_identical(part$matrices, fit$matrices[, , 6:8, drop = FALSE])
  expect_identical(attr(part, "data")$rows, rows[6:8])
  expect_identical(fit[c(2, 5), ]$matrices, fit$matrices[, , c(2, 5)])
  expect_identical(head(fit, 2)$scale, fit$scale[1:2, ])
  expect_identical(window(fit, start = "2019-01-10", end = "2019-01-20")$matrices,
                   fit$matrices[, , 3:5])
  expect_identical(fit["scale"], list(scale = fit$scale))
  # Long form: window, time, row, column, value.
  d <- as.data.frame(fit)
  expect_identical(names(d), c("window", "time", "row", "column", "value"))
  expect_identical(nrow(d), 3L * 3L * 8L)
  pick <- d$window == 26 & d$row == "c" & d$column == "a"
  expect_identical(d$value[pick], fit$matrices["c", "a", 7])
  expect_identical(d$time[pick], days[26])
  expect_identical(levels(d$row), colnames(x))
})

test_that("step and at are checked, naming the argument", {
  x <- make_series(n = 20, p = 2)
  bad <- list(
    list(args = list(step = 0), arg = "step"),
    list(args = list(step = 2.5), arg = "step"),
    list(args = list(step = "a"), arg = "step"),
    list(args = list(step = NA), arg = "step"),
    list(args = list(at = c(5, 3)), arg = "at"),
    list(args = list(at = c(5, 5)), arg = "at"),
    list(args = list(at = c(0, 3)), arg = "at"),
    list(args = list(at = 21), arg = "at"),
    list(args = list(at = c(2, NA)), arg = "at"),
    list(args = list(at = 2.5), arg = "at"),
    list(args = list(at = TRUE), arg = "at"),
    list(args = list(at = 3, step = 2), arg = "at"),
    list(args = list(at = as.Date("2020-01-01")), arg = "at")
  )
  for (fun in list(roll_cov, quintarel,
                   function(x, ...) roll_pcr(x[, 1], x[, 2], ...))) {
    for (case in bad) {
      err <- tryCatch(do.call(fun, c(list(x, 5), case$args)),
                      error = function(e) e)
      expect_s3_class(err, "quintarel_argument_error")
      expect_identical(err$argument, case$arg, label = deparse(case$args))
      expect_match(conditionMessage(err), sprintf("'%s'", case$arg),
                   fixed = TRUE)
    }
  }
})
