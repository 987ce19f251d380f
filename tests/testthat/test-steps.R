# Windows at a step or at given rows: each computed window against a call
# on that window's rows alone, across the producers of results, and the
# result model of a stepped result against the full result cut to its rows.

step_data <- function() {
  x <- make_series(n = 90, p = 5, seed = 41)
  colnames(x) <- paste0("s", 1:5)
  gappy <- x
  gappy[c(7, 33, 34, 61), 3] <- NA
  set.seed(42)
  y <- cbind(u = drop(x %*% c(1, -0.5, 0.2, 0, 0.3)) + stats::rnorm(90),
             v = drop(x %*% c(0, 0.3, -1, 2, 0)) + stats::rnorm(90))
  list(x = x, gappy = gappy, y = y, width = 20, w = 0.93^(19:0))
}

# The last window of one call on the rows of window i alone, for each of
# `rows`: values and vectors (eigen) or coefficients and R-squared
# (regression), one row or slice per window.
per_window <- function(fun, x, y, rows, width, args) {
  parts <- lapply(rows, function(i) {
    r <- window_rows(i, width)
    xi <- x[r, , drop = FALSE]
    out <- if (is.null(y)) do.call(fun, c(list(xi, width), args))
           else do.call(fun, c(list(xi, y[r, , drop = FALSE], width), args))
    last <- length(r)
    if (is.null(y))
      list(values = plain(out$values)[last, ],
           vectors = out$vectors[, , last])
    else
      list(coefficients = plain(out$coefficients)[last, ],
           r.squared = plain(out$r.squared)[last, ])
  })
  if (is.null(y))
    list(values = do.call(rbind, lapply(parts, `[[`, "values")),
         vectors = simplify2array(lapply(parts, `[[`, "vectors")))
  else
    list(coefficients = do.call(rbind, lapply(parts, `[[`, "coefficients")),
         r.squared = vapply(parts, `[[`, numeric(1), "r.squared"))
}

test_that("every window computed at a step is the window of a call on its rows", {
  d <- step_data()
  w <- d$w
  cases <- list(
    "step, online" = list(step = 7, weights = w),
    "at, offline" = list(at = c(1L, 19L, 20L, 21L, 55L, 90L), online = FALSE),
    "custom weights" = list(step = 11, weights = c(1:10, 10:1),
                            online = FALSE),
    "scale" = list(step = 4, scale = TRUE, weights = w),
    "uncentred" = list(step = 13, center = FALSE),
    "n_comps" = list(step = 6, n_comps = 2, weights = w),
    "n_comps, scale" = list(step = 6, n_comps = 3, scale = TRUE),
    "complete rows" = list(step = 5, data = "gappy", min_obs = 15),
    "pairwise rows" = list(step = 5, data = "gappy", complete_obs = FALSE,
                           min_obs = 12),
    "propagate_na" = list(at = c(33L, 34L, 35L, 80L), data = "gappy",
                          propagate_na = TRUE, min_obs = 10),
    "one thread" = list(step = 3, threads = 1),
    # Windows so close together that the online passes run through the
    # rows between them rather than each being computed from its rows.
    "most rows" = list(at = setdiff(20:90, c(31L, 64L)), weights = w),
    "chunks" = list(step = 8, chunks = 3, weights = w),
    "chunks, n_comps" = list(step = 9, chunks = 4, n_comps = 2)
  )
  old <- future::plan(future::sequential)
  on.exit(future::plan(old))
  for (name in names(cases)) {
    a <- cases[[name]]
    x <- d[[a$data %||% "x"]]
    a$data <- NULL
    threads <- a$threads
    a$threads <- NULL
    if (!is.null(threads)) {
      old_threads <- options(quintarel.threads = threads)
    }
    fit <- do.call(quintarel, c(list(x, d$width), a))
    if (!is.null(threads)) options(old_threads)
    rows <- attr(fit, "data")$rows
    want_rows <- a$at %||% as.integer(rev(seq(90, 1, by = -a$step)))
    expect_identical(rows, want_rows, label = name)
    a$step <- a$at <- a$chunks <- NULL
    ref <- per_window(quintarel, x, NULL, rows, d$width, a)
    k <- as.integer(a$n_comps %||% 5)
    expect_identical(dim(fit$vectors), c(5L, k, length(rows)), label = name)
    expect_identical(is.na(plain(fit$values)), is.na(ref$values), label = name)
    expect_true(any(!is.na(ref$values)), label = name)
    expect_lte(window_scaled_diff(plain(fit$values), ref$values), 1e-10,
               label = name)
    vectors <- unname(fit$vectors)
    dim(ref$vectors) <- dim(vectors)
    expect_lte(window_scaled_diff(vectors, align_signs(ref$vectors, vectors)),
               1e-8, label = name)
  }
})

test_that("the wide windows' leading pairs at a step are those of a call on their rows", {
  set.seed(43)
  x <- matrix(stats::rnorm(60 * 300), 60)
  x[17, 5] <- NA
  invisible(.Call(quintarel:::C_counters, TRUE))
  fit <- quintarel(x, 25, n_comps = 3, step = 6, min_obs = 20)
  expect_gt(.Call(quintarel:::C_counters, TRUE)$engines[["wide"]], 0)
  rows <- attr(fit, "data")$rows
  ref <- per_window(quintarel, x, NULL, rows, 25,
                    list(n_comps = 3, min_obs = 20))
  expect_identical(is.na(plain(fit$values)), is.na(ref$values))
  expect_lte(window_scaled_diff(plain(fit$values), ref$values), 1e-10)
  vectors <- unname(fit$vectors)
  dim(ref$vectors) <- dim(vectors)
  expect_lte(window_scaled_diff(vectors, align_signs(ref$vectors, vectors)),
             1e-8)
  expect_equal(length(fit$total), length(rows))
})

test_that("order = TRUE at a step follows the computed windows from one to the next", {
  d <- step_data()
  for (args in list(list(step = 3), list(step = 5, n_comps = 3),
                    list(at = c(20L, 30L, 31L, 60L, 90L)))) {
    plain_fit <- do.call(quintarel, c(list(d$gappy, d$width, min_obs = 18),
                                      args))
    ordered <- do.call(quintarel, c(list(d$gappy, d$width, min_obs = 18,
                                         order = TRUE), args))
    ref <- ref_order(plain(plain_fit$values), unname(plain_fit$vectors))
    expect_lte(window_scaled_diff(plain(ordered$values), ref$values), 1e-12,
               label = deparse(args))
    expect_lte(window_scaled_diff(unname(ordered$vectors), ref$vectors),
               1e-10, label = deparse(args))
  }
})

test_that("every regression computed at a step is the regression of a call on its rows", {
  d <- step_data()
  cases <- list(
    "least squares" = list(step = 7, y = "u", weights = d$w),
    "components" = list(step = 5, y = "u", n_comps = 2),
    "scale" = list(step = 9, y = "u", n_comps = 3, scale = TRUE),
    "through the origin" = list(at = c(5L, 20L, 21L, 90L), y = "u",
                                intercept = FALSE),
    "two responses" = list(step = 6, y = c("u", "v"), n_comps = 4),
    "missing rows" = list(step = 4, y = "v", data = "gappy", min_obs = 14),
    "offline" = list(step = 10, y = "u", online = FALSE,
                     weights = c(1:10, 10:1)),
    "chunks" = list(step = 8, y = c("u", "v"), chunks = 3),
    "most rows" = list(at = setdiff(20:90, c(31L, 64L)), y = "u",
                       n_comps = 3)
  )
  old <- future::plan(future::sequential)
  on.exit(future::plan(old))
  for (name in names(cases)) {
    a <- cases[[name]]
    x <- d[[a$data %||% "x"]]
    y <- d$y[, a$y, drop = FALSE]
    a$data <- a$y <- NULL
    fit <- do.call(roll_pcr, c(list(x, y, d$width), a))
    rows <- attr(fit, "data")$rows
    expect_identical(rows, a$at %||% as.integer(rev(seq(90, 1, by = -a$step))),
                     label = name)
    a$step <- a$at <- a$chunks <- NULL
    coefs <- if (ncol(y) == 1) list(fit$coefficients) else fit$coefficients
    rsq <- if (ncol(y) == 1) list(fit$r.squared) else fit$r.squared
    for (j in seq_len(ncol(y))) {
      ref <- per_window(roll_pcr, x, y[, j, drop = FALSE], rows, d$width, a)
      got <- plain(coefs[[j]])
      expect_identical(nrow(got), length(rows), label = name)
      expect_identical(is.na(got), is.na(ref$coefficients), label = name)
      expect_true(any(!is.na(ref$coefficients)), label = name)
      expect_lte(window_scaled_diff(got, ref$coefficients), 1e-9,
                 label = name)
      expect_equal(as.vector(plain(rsq[[j]])), ref$r.squared,
                   tolerance = 1e-9, label = name)
    }
  }
})

test_that("a stepped result works in every method as the full result cut to its rows", {
  d <- step_data()
  days <- as.Date("2021-01-04") + 0:89
  x <- xts::xts(d$x, days)
  y <- xts::xts(d$y[, "u", drop = FALSE], days)
  month_ends <- as.integer(c(27, 55, 86, 90))
  eig <- list(
    step = list(quintarel(x, 20, step = 10), quintarel(x, 20)),
    at = list(quintarel(x, 20, at = month_ends, n_comps = 2),
              quintarel(x, 20, n_comps = 2)),
    dates = list(quintarel(x, 20, at = days[month_ends] + c(0, 0, 0, 3)),
                 quintarel(x, 20)))
  for (name in names(eig)) {
    stepped <- eig[[name]][[1]]
    rows <- attr(stepped, "data")$rows
    cut <- eig[[name]][[2]][rows, ]
    expect_equal(as.numeric(zoo::index(stepped$values)),
                 as.numeric(days[rows]), label = name)
    expect_equal(plain(stepped$values), plain(cut$values), tolerance = 1e-10,
                 label = name)
    expect_equal(plain(scores(stepped)), plain(scores(cut)), tolerance = 1e-8,
                 label = name)
    expect_equal(plain(scores(stepped, lag = 1)), plain(scores(cut, lag = 1)),
                 tolerance = 1e-8, label = name)
    expect_identical(capture.output(print(stepped)),
                     capture.output(print(cut)), label = name)
    expect_identical(capture.output(print(summary(stepped))),
                     capture.output(print(summary(cut))), label = name)
    df <- as.data.frame(stepped)
    expect_equal(df[, c("window", "time")],
                 as.data.frame(cut)[, c("window", "time")], label = name)
    expect_identical(attr(tail(stepped, 2), "data")$rows, utils::tail(rows, 2))
    expect_identical(attr(window(stepped, start = days[40]), "data")$rows,
                     rows[rows >= 40])
    pdf(NULL)
    expect_silent(plot(stepped))
    dev.off()
  }
  # times pick the last row at or before each
  expect_identical(attr(eig$dates[[1]], "data")$rows, month_ends)

  stepped <- roll_pcr(x, y, 20, step = 10)
  rows <- attr(stepped, "data")$rows
  cut <- roll_pcr(x, y, 20)[rows, ]
  expect_equal(plain(stepped$coefficients), plain(cut$coefficients),
               tolerance = 1e-10)
  for (f in list(function(o) fitted(o), function(o) residuals(o),
                 function(o) fitted(o, lag = 1),
                 function(o) predict(o, newdata = d$x[1:3, ], at = 4)))
    expect_equal(plain(f(stepped)), plain(f(cut)), tolerance = 1e-9)
  expect_identical(capture.output(print(summary(stepped))),
                   capture.output(print(summary(cut))))
  expect_equal(as.data.frame(stepped)[, 1:4], as.data.frame(cut)[, 1:4])
})

test_that("windows at a step of a ts keep the series' times", {
  d <- step_data()
  x <- stats::ts(d$x, start = c(2020, 3), frequency = 12)
  y <- stats::ts(d$y[, "u"], start = c(2020, 3), frequency = 12)
  months <- as.numeric(stats::time(x))
  fits <- list(eigen = quintarel(x, 20, step = 7),
               pcr = roll_pcr(x, y, 20, step = 7),
               at = quintarel(x, 20, at = c(25L, 60L, 90L), n_comps = 2))
  for (name in names(fits)) {
    rows <- attr(fits[[name]], "data")$rows
    expect_equal(time(fits[[name]]), months[rows], label = name)
    expect_equal(as.data.frame(fits[[name]])$time[1], months[rows[1]], label = name)
  }
})

test_that("windows far apart, each computed from its rows, keep the digits of offset, large and small data", {
  x <- make_series(n = 400, p = 7, seed = 44)
  x[c(50, 51, 200), 3] <- NA
  colnames(x) <- NULL
  off <- x + 1e9
  counted <- function() .Call(quintarel:::C_counters, TRUE)$direct_windows
  # `back`: the data the reference is computed on, whose windows have the
  # same moments exactly (an offset taken away again) or `unit` squared
  # times them (a power of two divided out).
  w <- 0.97^(59:0)
  cases <- list(
    "offset" = list(x = off, back = off - 1e9, args = list(step = 13)),
    "offset, exponential" = list(x = off, back = off - 1e9,
                                 args = list(step = 17, weights = w)),
    "large" = list(x = x * 2^500, back = x, unit = 2^500,
                   args = list(step = 13)),
    "large, correlations" = list(x = x * 2^500, back = x,
                                 args = list(step = 13, scale = TRUE)),
    "small" = list(x = x * 2^-500, back = x, unit = 2^-500,
                   args = list(step = 11, weights = w)),
    "uncentred" = list(x = x, back = x, args = list(step = 9, center = FALSE))
  )
  invisible(counted())
  for (name in names(cases)) {
    case <- cases[[name]]
    a <- case$args
    fit <- do.call(roll_cov, c(list(case$x, 60), a))
    expect_gt(counted(), 0, label = name)
    rows <- attr(fit, "data")$rows
    ref <- ref_roll_cov(case$back, 60, a$weights %||% rep(1, 60),
                        center = a$center %||% TRUE, scale = isTRUE(a$scale),
                        rows = rows)
    expect_identical(unname(is.na(fit$matrices)), is.na(ref$matrices),
                     label = name)
    expect_lte(window_scaled_diff(unname(fit$matrices) / (case$unit %||% 1)^2,
                                  ref$matrices), 1e-12, label = name)
  }
  # The means of offset data keep the offset's digits and the window's.
  fit <- roll_cov(off, 60, step = 13)
  ref <- ref_roll_cov(off - 1e9, 60, rows = attr(fit, "data")$rows)
  expect_lte(max(abs(unname(plain(fit$center)) - 1e9 - ref$center), na.rm = TRUE),
             1e9 * .Machine$double.eps)
})

test_that("windows computed from their rows are the same on any thread count and close on the portable kernel", {
  x <- make_series(n = 900, p = 23, seed = 45)
  y <- x[, 1] - 0.5 * x[, 2] + stats::rnorm(900)
  run <- function(threads) {
    old <- options(quintarel.threads = threads)
    on.exit(options(old))
    list(cov = roll_cov(x, 120, step = 10, weights = 0.99^(119:0)),
         eig = quintarel(x, 120, step = 10),
         pcr = roll_pcr(x[, -1], y, 120, step = 10, n_comps = 5))
  }
  invisible(.Call(quintarel:::C_counters, TRUE))
  one <- run(1)
  expect_gt(.Call(quintarel:::C_counters, TRUE)$direct_windows, 0)
  for (threads in c(2, 3)) {
    more <- run(threads)
    expect_identical(more$cov$matrices, one$cov$matrices, label = threads)
    expect_identical(more$eig$values, one$eig$values, label = threads)
    expect_identical(more$pcr$coefficients, one$pcr$coefficients,
                     label = threads)
  }
  portable <- in_portable_process(list(x = x),
    c("suppressPackageStartupMessages(library(quintarel))",
      "result <- roll_cov(job$x, 120, step = 10, weights = 0.99^(119:0))$matrices"))
  expect_null(attr(portable$output, "status"))
  ref <- ref_roll_cov(x, 120, 0.99^(119:0), rows = attr(one$cov, "data")$rows)
  expect_lte(window_scaled_diff(unname(portable$result), ref$matrices), 1e-12)
  expect_lte(window_scaled_diff(unname(one$cov$matrices), ref$matrices), 1e-12)
})
