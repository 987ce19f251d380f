# head(), tail() and window() keep the class of a result and cut every
# element the same way.

windows_cases <- function() {
  x <- make_series(n = 30, p = 3, seed = 9)
  colnames(x) <- c("a", "b", "c")
  days <- as.Date("2019-01-01") + 0:29
  list(
    matrix = list(x = x, at = 1:30),
    xts = list(x = xts::xts(x, days), at = days),
    ts = list(x = stats::ts(x, start = c(2000, 1), frequency = 12),
              at = as.numeric(stats::time(stats::ts(x, start = c(2000, 1),
                                                    frequency = 12))))
  )
}

expect_cut <- function(part, whole, rows, label) {
  expect_s3_class(part, class(whole))
  expect_identical(names(part), names(whole))
  expect_equal(unname(plain(part$values)),
               unname(plain(whole$values))[rows, , drop = FALSE],
               label = label)
  expect_identical(part$vectors, whole$vectors[, , rows, drop = FALSE],
                   label = label)
  for (el in c("center", "scale"))
    if (!is.null(whole[[el]]))
      expect_equal(unname(plain(part[[el]])),
                   unname(plain(whole[[el]]))[rows, , drop = FALSE])
  expect_identical(attr(part, "data")$rows, rows, label = label)
}

test_that("head(), tail() and window() of an eigen analysis keep the class and every element", {
  for (name in names(windows_cases())) {
    case <- windows_cases()[[name]]
    fit <- quintarel(case$x, 5, scale = TRUE)
    expect_cut(head(fit), fit, 1:6, name)
    expect_cut(tail(fit, 4), fit, 27:30, name)
    expect_cut(head(fit, -25), fit, 1:5, name)
    part <- window(fit, start = case$at[10], end = case$at[14])
    expect_cut(part, fit, 10:14, name)
    # The time index goes with the rows.
    idx <- quintarel:::fit_index(part, part$values)
    expect_equal(as.numeric(idx$at), as.numeric(case$at[10:14]),
                     label = name)
    # print() names the rows of the input the windows end at.
    expect_output(print(tail(fit, 2)), "row 30", fixed = TRUE)
    expect_match(capture.output(print(part)), "^Windows: 5 computed, 0 NA$",
                 all = FALSE)
  }
  # A ts result is cut on its own time grid, by time or c(year, period).
  ts_fit <- quintarel(windows_cases()$ts$x, 5)
  part <- window(ts_fit, start = c(2000, 6), end = c(2001, 2))
  expect_identical(stats::tsp(part$values), c(2000 + 5 / 12, 2001 + 1 / 12, 12))
  expect_s3_class(part$values, "ts")
  xts_fit <- quintarel(windows_cases()$xts$x, 5)
  expect_cut(window(xts_fit, start = "2019-01-25"), xts_fit, 25:30, "xts")
  # The list behaviour of `[` stays.
  expect_identical(xts_fit["values"], list(values = xts_fit$values))
})

test_that("scores() and NA explanations of a part match those of the whole", {
  x <- make_series(n = 30, p = 3, seed = 9)
  fit <- quintarel(x, 8)
  expect_identical(scores(tail(fit, 10)), scores(fit)[21:30, ])
  part <- head(fit, 10)
  s <- summary(part)
  # Windows 1 to 7 are short of rows in the whole series, and so in the part.
  expect_identical(s$na_reasons, c(short = 7L))
})

test_that("head(), tail() and window() of a regression keep the class, every response and the fitted values", {
  set.seed(6)
  x <- matrix(stats::rnorm(60), 30, 2)
  y <- cbind(u = x[, 1] + stats::rnorm(30), v = x[, 2] - stats::rnorm(30))
  fit <- roll_pcr(x, y, 6)
  part <- tail(fit, 8)
  expect_s3_class(part, "roll_pcr")
  for (el in c("coefficients", "r.squared"))
    for (name in c("u", "v"))
      expect_identical(part[[el]][[name]], fit[[el]][[name]][23:30, , drop = FALSE])
  expect_identical(fitted(part), fitted(fit)[23:30, , drop = FALSE])
  expect_identical(residuals(part), residuals(fit)[23:30, , drop = FALSE])
  one <- window(roll_pcr(x, y[, "u"], 6), start = 11, end = 12)
  expect_identical(dim(one$coefficients), c(2L, 3L))
  expect_identical(attr(one, "data")$rows, 11:12)
})

test_that("parts of an n_comps result cut total with their windows, and read a whole one by their rows", {
  x <- make_series(n = 30, p = 4, seed = 9)
  fit <- quintarel(x, 6, n_comps = 2)
  part <- tail(fit, 5)
  expect_identical(part$total, fit$total[26:30])
  share <- plain(fit$values)[26:30, ] / fit$total[26:30]
  expect_equal(unname(summary(part)$share[, "last"]), unname(share[5, ]),
               tolerance = 1e-14)
  # A part holding the whole result's total, one per input row.
  whole_total <- part
  whole_total$total <- fit$total
  expect_identical(summary(whole_total)$share, summary(part)$share)
})
