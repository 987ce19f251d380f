# Inputs as users hold them: data frames (and tibbles) of numeric columns
# are taken as the matrix of those columns; other columns are refused by name.

input_matrix <- function() {
  x <- make_series(n = 30, p = 3, seed = 5)
  colnames(x) <- c("a", "b", "c")
  x
}

# Each case: a data frame built from the matrix, and the matrix it stands for.
frame_cases <- function() {
  x <- input_matrix()
  df <- as.data.frame(x)
  mixed <- df
  mixed$b <- as.integer(round(10 * x[, "b"]))
  mixed$c <- x[, "c"] > 0
  named <- df
  rownames(named) <- sprintf("d%02d", 1:30)
  tbl <- df
  # What a tibble is, without the tibble package: a data frame subclass.
  class(tbl) <- c("tbl_df", "tbl", "data.frame")
  nested <- data.frame(a = x[, "a"])
  nested$m <- x[, c("b", "c")]
  list(
    numeric = list(df = df, x = x),
    "integer and logical" = list(
      df = mixed, x = cbind(a = x[, "a"], b = round(10 * x[, "b"]),
                            c = as.numeric(x[, "c"] > 0))),
    "row names" = list(df = named, x = `rownames<-`(x, rownames(named))),
    tibble = list(df = tbl, x = x),
    "matrix column" = list(
      df = nested, x = `colnames<-`(x, c("a", "m.b", "m.c")))
  )
}

test_that("quintarel() takes a data frame as the matrix of its columns", {
  for (name in names(frame_cases())) {
    case <- frame_cases()[[name]]
    got <- quintarel(case$df, 8, 0.9^(7:0))
    expect_equal(got, quintarel(case$x, 8, 0.9^(7:0)), label = name)
    ref <- ref_quintarel(case$x, 8, 0.9^(7:0))
    expect_equal(unname(got$values), ref$values, tolerance = 1e-8,
                 label = name)
    expect_identical(dimnames(got$vectors)[[1]], colnames(case$x))
  }
})

test_that("roll_pcr() takes data frames for x and y", {
  x <- input_matrix()
  y <- cbind(u = x[, "a"] - x[, "b"] + sin(1:30), v = cos(1:30) * x[, "c"])
  for (name in names(frame_cases())) {
    case <- frame_cases()[[name]]
    got <- roll_pcr(case$df, y[, "u"], 10, n_comps = 2)
    expect_equal(got, roll_pcr(case$x, y[, "u"], 10, n_comps = 2),
                 label = name)
    expect_identical(rownames(got$coefficients), rownames(case$x))
  }
  ref <- ref_roll_wls(x, y[, "u"], 10)
  one <- roll_pcr(x, as.data.frame(y[, "u", drop = FALSE]), 10)
  # A one-column data frame is a one-column matrix: matrices, not lists,
  # and its column names the response. The results keep their own y.
  expect_equal(one, roll_pcr(x, y[, "u", drop = FALSE], 10), ignore_attr = "data")
  expect_identical(attr(one, "response"), "u")
  expect_equal(unname(one$coefficients), ref$coefficients, tolerance = 1e-6)

  two <- roll_pcr(as.data.frame(x), as.data.frame(y), 10)
  expect_equal(two, roll_pcr(x, y, 10))
  expect_identical(names(two$coefficients), c("u", "v"))
  expect_identical(names(two$r.squared), c("u", "v"))
})

test_that("a column that is not numeric is refused by name", {
  x <- as.data.frame(input_matrix())
  cases <- list(
    list(col = "label", value = letters[1:30], arg = "x"),
    list(col = "group", value = factor(rep(1:3, 10)), arg = "x"),
    list(col = "cplx", value = complex(real = 1:30, imaginary = 1), arg = "y"),
    list(col = "nested", value = I(as.list(1:30)), arg = "x")
  )
  for (case in cases) {
    bad <- x
    bad[[case$col]] <- case$value
    msg <- sprintf("column '%s' of '%s' is not numeric", case$col, case$arg)
    if (case$arg == "x") {
      expect_error(quintarel(bad, 5), msg, fixed = TRUE)
      expect_error(roll_pcr(bad, x$a, 5), msg, fixed = TRUE)
    } else {
      expect_error(roll_pcr(x, bad, 5), msg, fixed = TRUE)
    }
  }
  two <- transform(x, s = "k", t = factor("f"))
  expect_error(quintarel(two, 5), "columns 's', 't' of 'x' are not numeric",
               fixed = TRUE)
})

test_that("data frames without columns or rows reach the library's own checks", {
  x <- as.data.frame(input_matrix())
  expect_error(quintarel(x[, 0], 5), "'x' must have at least one column",
               fixed = TRUE)
  empty <- quintarel(x[0, ], 5)
  expect_identical(dim(empty$values), c(0L, 3L))
  expect_identical(dim(empty$vectors), c(3L, 3L, 0L))
})

test_that("one Date or POSIXct column of a data frame becomes the time index", {
  x <- input_matrix()
  days <- as.Date("2024-01-01") + 0:29
  stamps <- as.POSIXct("2024-01-01 09:00", tz = "UTC") + 3600 * 0:29
  for (dates in list(days, stamps)) {
    df <- data.frame(day = dates, as.data.frame(x))
    tbl <- df
    class(tbl) <- c("tbl_df", "tbl", "data.frame")
    for (input in list(df, tbl, df[c(2, 1, 3, 4)])) {
      got <- quintarel(input, 8, 0.9^(7:0))
      want <- quintarel(xts::xts(x, dates), 8, 0.9^(7:0))
      expect_s3_class(got$values, "xts")
      expect_identical(zoo::index(got$values), zoo::index(want$values))
      expect_equal(got$values, want$values)
      expect_identical(dimnames(got$vectors)[[1]], c("a", "b", "c"))
    }
  }
  y <- x[, "a"] - x[, "b"] + sin(1:30)
  reg <- roll_pcr(data.frame(when = days, x[, -1]), y, 10)
  expect_s3_class(reg$coefficients, "xts")
  expect_identical(colnames(reg$coefficients), c("(Intercept)", "b", "c"))
  expect_equal(unname(as.matrix(reg$coefficients)),
               ref_roll_wls(x[, -1], y, 10)$coefficients, tolerance = 1e-6)
  # The response's dates date an x without its own.
  reg <- roll_pcr(x[, -1], data.frame(when = days, y = y), 10)
  expect_identical(as.numeric(zoo::index(reg$coefficients)), as.numeric(days))
  expect_identical(as.numeric(zoo::index(fitted(reg))), as.numeric(days))

  # A tibble as the tibble package makes it.
  skip_if_not_installed("tibble")
  tb <- tibble::tibble(day = days, a = x[, "a"], b = x[, "b"], c = x[, "c"])
  got <- quintarel(tb, 8)
  expect_identical(as.numeric(zoo::index(got$values)), as.numeric(days))
  expect_equal(unname(as.matrix(got$values)), ref_quintarel(x, 8)$values,
               tolerance = 1e-8)
})

test_that("date columns that cannot be a time index are refused by name", {
  x <- as.data.frame(input_matrix())
  days <- as.Date("2024-01-01") + 0:29
  two <- data.frame(d1 = days, d2 = days + 1, x)
  expect_error(quintarel(two, 5),
               "columns 'd1', 'd2' of 'x' are dates: only one can be the time index",
               fixed = TRUE)
  for (bad in list(rev(days), replace(days, 3, NA)))
    expect_error(quintarel(data.frame(day = bad, x), 5),
                 "the date column of 'x' must be in increasing order without missing values",
                 fixed = TRUE)
  expect_error(roll_pcr(x, data.frame(day = rev(days), y = x$a), 5),
               "the date column of 'y' must be in increasing order",
               fixed = TRUE)
})

test_that("dates kept beside a matrix (without xts and zoo) are the methods' time axis", {
  x <- input_matrix()
  days <- as.Date("2024-01-01") + 0:29
  fallback <- x
  attr(fallback, "index") <- days
  fit <- quintarel(fallback, 8)
  expect_identical(quintarel:::fit_index(fit, fit$values)$at, days)
  expect_identical(as.data.frame(fit)$time, rep(days, each = 3))
  expect_output(print(fit), "row 30, 2024-01-30", fixed = TRUE)
  expect_identical(quintarel:::fit_index(tail(fit, 2), tail(fit, 2)$values)$at,
                   days[29:30])
})

test_that("a class that is not a time series is not carried to the results", {
  x <- input_matrix()
  want <- quintarel(x, 8)
  counts <- table(rep(1:6, c(3, 1, 4, 1, 5, 9)))
  for (input in list(I(x), structure(x, class = "weird"))) {
    for (chunks in c(1, 3)) {
      if (chunks > 1) skip_if_not_installed("future")
      got <- quintarel(input, 8, chunks = chunks)
      expect_identical(class(got$values), c("matrix", "array"))
      expect_identical(class(got$center), c("matrix", "array"))
      expect_equal(unclass(got$values), unclass(want$values), tolerance = 1e-12)
    }
  }
  # A table of counts is analysed as its counts.
  got <- quintarel(counts, 3, min_obs = 2)
  expect_identical(class(got$values), c("matrix", "array"))
  expect_equal(unname(got$values[6, 1]), var(c(1, 5, 9)))
})
