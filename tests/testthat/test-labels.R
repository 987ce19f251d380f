# Result labels and time-series attributes, including generated labels for a
# matrix with row names but no column names, and the "tsp" of a base R time
# series carried with its class.

labels_data <- function(n = 40, p = 3, seed = 5) {
  set.seed(seed)
  matrix(stats::rnorm(n * p), n, p)
}

# ---- rolling eigen analysis ----------------------------------------------

test_that("eigenvalue columns are pc1, pc2, ... without leading zeros", {
  r <- quintarel(labels_data(p = 12), 20)
  expect_identical(dimnames(r$values), list(NULL, paste0("pc", 1:12)))
  expect_identical(colnames(r$values)[9:12], c("pc9", "pc10", "pc11", "pc12"))
  expect_identical(colnames(quintarel(labels_data(p = 3), 5)$values),
                   c("pc1", "pc2", "pc3"))
})

test_that("an unnamed matrix gives plain results", {
  r <- quintarel(labels_data(), 5)
  expect_setequal(names(attributes(r$values)), c("dim", "dimnames"))
  # Only the components are named, as in values.
  expect_identical(attributes(r$vectors),
                   list(dim = c(3L, 3L, 40L),
                        dimnames = list(NULL, c("pc1", "pc2", "pc3"), NULL)))
  expect_identical(class(r), "quintarel")
  expect_identical(names(r), c("values", "vectors", "center"))
  expect_setequal(names(attributes(r$center)), "dim")
})

test_that("column names of x name the first dimension of vectors", {
  x <- labels_data()
  dimnames(x) <- list(paste0("r", 1:40), c("a", "b", "c"))
  for (order in c(FALSE, TRUE)) {
    r <- quintarel(x, 5, order = order)
    expect_identical(dimnames(r$vectors),
                     list(c("a", "b", "c"), c("pc1", "pc2", "pc3"),
                          paste0("r", 1:40)))
    expect_identical(r$vectors[, "pc2", 17], r$vectors[, 2, 17])
    expect_identical(r$vectors[, , "r17"], r$vectors[, , 17])
    # values are labelled by component, not by column, and by the row names
    expect_identical(dimnames(r$values),
                     list(paste0("r", 1:40), c("pc1", "pc2", "pc3")))
    expect_identical(rownames(r$center), paste0("r", 1:40))
    expect_identical(dim(r$vectors), c(3L, 3L, 40L))
  }
})

test_that("row names without column names name the rows only", {
  x <- labels_data()
  rownames(x) <- paste0("r", 1:40)
  r <- quintarel(x, 5)
  expect_identical(dimnames(r$values),
                   list(paste0("r", 1:40), c("pc1", "pc2", "pc3")))
  expect_null(dimnames(r$vectors)[[1]])
  expect_identical(dimnames(r$vectors)[[2]], c("pc1", "pc2", "pc3"))
  expect_identical(dimnames(r$vectors)[[3]], paste0("r", 1:40))
})

test_that("a vector gives values and vectors of dim (1, 1, n) named by component only", {
  set.seed(8)
  v <- stats::rnorm(30)
  for (input in list(v, stats::setNames(v, paste0("o", 1:30)))) {
    r <- quintarel(input, 6)
    expect_identical(attributes(r$values),
                     list(dim = c(30L, 1L), dimnames = list(NULL, "pc1")))
    expect_identical(attributes(r$vectors),
                     list(dim = c(1L, 1L, 30L),
                          dimnames = list(NULL, "pc1", NULL)))
    expect_true(all(is.na(r$vectors[, , 1:5])))
    expect_true(all(r$vectors[, , 6:30] == 1))
    expect_equal(r$values[, 1], ref_quintarel(matrix(v), 6)$values[, 1],
                 tolerance = 1e-10)
  }
})

test_that("xts input keeps index, tclass, tzone and class on values", {
  skip_if_not_installed("xts")
  old <- options(xts_check_TZ = FALSE)
  on.exit(options(old), add = TRUE)
  x <- labels_data()
  colnames(x) <- c("a", "b", "c")
  stamps <- as.POSIXct("2021-03-01 09:30:00", tz = "America/New_York") +
    3600 * (0:39)
  xx <- xts::xts(x, order.by = stamps)
  plain <- quintarel(x, 10)
  for (order in c(FALSE, TRUE)) {
    r <- quintarel(xx, 10, order = order)
    expect_true(xts::is.xts(r$values))
    expect_identical(class(r$values), class(xx))
    expect_identical(xts::tclass(r$values), xts::tclass(xx))
    expect_identical(xts::tzone(r$values), xts::tzone(xx))
    expect_identical(zoo::index(r$values), zoo::index(xx))
    expect_identical(colnames(r$values), c("pc1", "pc2", "pc3"))
    if (!order) {
      expect_identical(unname(zoo::coredata(r$values)), unname(plain$values))
    }
    # the eigenvector array stays a plain array with the column names
    # with the dates as text on its windows
    expect_identical(names(attributes(r$vectors)), c("dim", "dimnames"))
    expect_identical(dimnames(r$vectors),
                     list(c("a", "b", "c"), c("pc1", "pc2", "pc3"),
                          format(zoo::index(xx))))
  }
  # subsetting by time works on the result
  r <- quintarel(xx, 10)
  expect_identical(nrow(r$values["2021-03-02"]), nrow(xx["2021-03-02"]))

  # a Date index, one column
  days <- as.Date("2020-01-01") + 0:39
  x1 <- xts::xts(x[, 1], order.by = days)
  r <- quintarel(x1, 10)
  expect_identical(xts::tclass(r$values), "Date")
  expect_identical(zoo::index(r$values), zoo::index(x1))
  expect_identical(format(zoo::index(r$values)), format(days))
  expect_identical(dim(r$vectors), c(1L, 1L, 40L))
})

test_that("a ts input gives a valid ts with the same tsp", {
  set.seed(9)
  tsv <- stats::ts(stats::rnorm(48), start = c(2000, 1), frequency = 12)
  r <- quintarel(tsv, 6)
  expect_true(stats::is.ts(r$values))
  expect_identical(stats::tsp(r$values), stats::tsp(tsv))
  expect_equal(as.numeric(stats::time(r$values)), as.numeric(stats::time(tsv)))
  w <- stats::window(r$values, start = c(2001, 1))
  expect_identical(NROW(w), 36L)

  mts <- stats::ts(matrix(stats::rnorm(80), 40, 2,
                          dimnames = list(NULL, c("a", "b"))),
                   start = c(1990, 2), frequency = 4)
  r <- quintarel(mts, 6, order = TRUE)
  expect_identical(class(r$values), class(mts))
  expect_identical(stats::tsp(r$values), stats::tsp(mts))
  expect_identical(colnames(r$values), c("pc1", "pc2"))
  expect_identical(dimnames(r$vectors), list(c("a", "b"), c("pc1", "pc2"), NULL))
  expect_identical(NROW(stats::window(r$values, start = c(1995, 1))), 21L)

  # a plain matrix gets no time-series attributes
  expect_null(stats::tsp(quintarel(matrix(mts, 40, 2), 6)$values))
})

# ---- rolling principal-component regression ------------------------------

test_that("roll_pcr labels coefficients and R-squared", {
  x <- labels_data(p = 2)
  set.seed(6)
  y <- stats::rnorm(40)

  r <- roll_pcr(x, y, 10)
  expect_identical(dimnames(r$coefficients),
                   list(NULL, c("(Intercept)", "x1", "x2")))
  expect_identical(dimnames(r$r.squared), list(NULL, "R-squared"))
  expect_identical(dim(r$r.squared), c(40L, 1L))

  named <- x
  dimnames(named) <- list(paste0("d", 1:40), c("p", "q"))
  r <- roll_pcr(named, y, 10)
  expect_identical(dimnames(r$coefficients),
                   list(paste0("d", 1:40), c("(Intercept)", "p", "q")))
  expect_identical(dimnames(r$r.squared), list(paste0("d", 1:40), "R-squared"))

  # row names but no column names: generated labels, row names kept
  rows_only <- x
  rownames(rows_only) <- paste0("d", 1:40)
  r <- roll_pcr(rows_only, y, 10)
  expect_identical(dimnames(r$coefficients),
                   list(paste0("d", 1:40), c("(Intercept)", "x1", "x2")))
  expect_identical(dimnames(r$r.squared), list(paste0("d", 1:40), "R-squared"))

  # a vector x
  r <- roll_pcr(x[, 1], y, 10)
  expect_identical(dimnames(r$coefficients), list(NULL, c("(Intercept)", "x1")))
  expect_identical(dimnames(r$r.squared), list(NULL, "R-squared"))
})

test_that("roll_pcr names the results of several responses", {
  x <- labels_data(p = 2)
  set.seed(7)
  y <- matrix(stats::rnorm(120), 40, 3)

  r <- roll_pcr(x, y, 10)
  expect_identical(names(r$coefficients), c("y1", "y2", "y3"))
  expect_identical(names(r$r.squared), c("y1", "y2", "y3"))
  expect_identical(colnames(r$coefficients$y2), c("(Intercept)", "x1", "x2"))
  expect_identical(colnames(r$r.squared$y3), "R-squared")

  colnames(y) <- c("a", "b", "c")
  r <- roll_pcr(x, y, 10)
  expect_identical(names(r$coefficients), c("a", "b", "c"))
  expect_identical(names(r$r.squared), c("a", "b", "c"))

  # row names but no column names: generated names instead of an error
  y_rows <- unname(y)
  rownames(y_rows) <- paste0("d", 1:40)
  r <- roll_pcr(x, y_rows, 10)
  expect_identical(names(r$coefficients), c("y1", "y2", "y3"))

  # a one-column matrix is a single response, as a vector is, and keeps its
  # column name as the response's name (each result keeps the y it was given)
  one <- roll_pcr(x, y[, 1, drop = FALSE], 10)
  expect_identical(attr(one, "response"), "a")
  attr(one, "response") <- NULL
  expect_identical(one, roll_pcr(x, y[, 1], 10), ignore_attr = "data")
  expect_null(attr(roll_pcr(x, unname(y[, 1, drop = FALSE]), 10), "response"))
})

test_that("roll_pcr carries the time-series attributes of its input", {
  skip_if_not_installed("xts")
  x <- labels_data(p = 2)
  colnames(x) <- c("p", "q")
  set.seed(10)
  y <- matrix(stats::rnorm(80), 40, 2, dimnames = list(NULL, c("a", "b")))
  days <- as.Date("2020-01-01") + 0:39

  xx <- xts::xts(x, order.by = days)
  r <- roll_pcr(xx, y[, 1], 10)
  for (res in list(r$coefficients, r$r.squared)) {
    expect_identical(class(res), class(xx))
    expect_identical(zoo::index(res), zoo::index(xx))
    expect_identical(xts::tclass(res), xts::tclass(xx))
    expect_identical(xts::tzone(res), xts::tzone(xx))
  }
  expect_identical(colnames(r$coefficients), c("(Intercept)", "p", "q"))
  expect_identical(colnames(r$r.squared), "R-squared")

  # a vector x takes the time stamps of a time-series y
  yy <- xts::xts(y, order.by = days + 366)
  r <- roll_pcr(x[, 1], yy, 10)
  expect_identical(names(r$coefficients), c("a", "b"))
  for (res in c(r$coefficients, r$r.squared)) {
    expect_true(xts::is.xts(res))
    expect_identical(zoo::index(res), zoo::index(yy))
  }

  # a base R ts keeps its time grid
  tsx <- stats::ts(x, start = c(2000, 1), frequency = 12)
  r <- roll_pcr(tsx, y[, 1], 10)
  expect_identical(stats::tsp(r$coefficients), stats::tsp(tsx))
  expect_identical(stats::tsp(r$r.squared), stats::tsp(tsx))
  expect_true(stats::is.ts(r$coefficients))
})
