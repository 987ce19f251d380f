# What a user reaches for: the generics of base R and stats on the results,
# labels, hints in messages, defaults that do not warn. One row per
# behaviour, each against an independent computation where there is one.

conv_data <- function(n = 60, p = 3, seed = 21) {
  set.seed(seed)
  x <- matrix(stats::rnorm(n * p), n, p,
              dimnames = list(NULL, letters[seq_len(p)]))
  x[, 2] <- x[, 2] + 0.6 * x[, 1]
  x
}

conv_dates <- function(n = 60) as.Date("2021-01-04") + seq_len(n) - 1

# The usable rows of each window by a loop: complete rows among the last
# `width`.
ref_rows <- function(data, width) {
  ok <- stats::complete.cases(data)
  vapply(seq_len(nrow(data)), function(i)
    sum(ok[max(1, i - width + 1):i]), numeric(1))
}

conventions <- list(
  "weights longer than the longest window warn once, and are read by age" = function() {
    x <- conv_data()
    w <- seq_len(nrow(x))
    expect_warning(fit <- quintarel(x, 10, weights = w),
                   "only the last 10 are used, the last one for the newest row",
                   fixed = TRUE, class = "quintarel_weights_warning")
    expect_identical(fit$values, quintarel(x, 10, weights = tail(w, 10))$values)
    expect_warning(roll_pcr(x[, -1], x[, 1], 10, weights = w),
                   class = "quintarel_weights_warning")
    # the documented forms: width elements, even on a short series, and all
    # rows of an expanding window
    expect_no_warning(quintarel(x, 100, weights = exp_weights(100, decay = 0.9)))
    expect_no_warning(quintarel(x, Inf, weights = w))
    expect_warning(quintarel(x, Inf, weights = c(1, w)),
                   class = "quintarel_weights_warning")
  },
  "print() of an ordered result says labels follow vectors" = function() {
    x <- conv_data()
    note <- "labels follow the vectors, not the ranks"
    expect_output(print(quintarel(x, 10, order = TRUE)), note, fixed = TRUE)
    out <- capture.output(print(quintarel(x, 10)))
    expect_false(any(grepl(note, out, fixed = TRUE)))
  },
  "summary() of an ordered result says labels follow vectors" = function() {
    expect_output(print(summary(quintarel(conv_data(), 10, order = TRUE))),
                  "labels follow the vectors, not the ranks", fixed = TRUE)
  },
  "plot() of an ordered result says labels follow vectors" = function() {
    fit <- quintarel(conv_data(), 10, order = TRUE)
    for (what in c("share", "vectors")) {
      drawn <- with_png(plot(fit, what = what))$value
      expect_match(drawn$note, "labels follow the tracked vectors, not the ranks",
                   fixed = TRUE)
    }
    expect_null(with_png(plot(quintarel(conv_data(), 10)))$value$note)
  },
  "predict() gives the scores of new rows, as predict.prcomp() does" = function() {
    x <- conv_data()
    fit <- quintarel(x, 20)
    expect_identical(predict(fit), scores(fit))
    new <- x[1:4, ]
    got <- predict(fit, newdata = new, at = 40)
    ref <- stats::predict(stats::prcomp(x[21:40, ]), new)
    # each component up to its sign
    expect_equal(abs(unname(got)), abs(unname(ref)), tolerance = 1e-10)
  },
  "nobs() gives each window's rows, and the computed windows" = function() {
    x <- conv_data()
    x[c(5, 30, 31), 2] <- NA
    fit <- quintarel(x, 8, min_obs = 6)
    expect_identical(nobs(fit), as.integer(ref_rows(x, 8)))
    expect_identical(nobs(fit, what = "windows"),
                     sum(stats::complete.cases(fit$values)))
    reg <- roll_pcr(x[, -1], cbind(u = x[, 1], v = x[, 1]^2), 8, min_obs = 6)
    expect_identical(unname(nobs(reg)[, "u"]),
                     as.integer(ref_rows(x, 8)))
    expect_identical(nobs(reg, what = "windows"),
                     c(u = sum(stats::complete.cases(reg$coefficients$u)),
                       v = sum(stats::complete.cases(reg$coefficients$v))))
  },
  "sigma() gives each window's residual standard deviation" = function() {
    x <- conv_data(p = 4)
    reg <- roll_pcr(x[, -1], x[, 1], 25, n_comps = 2)
    s <- sigma(reg)
    i <- 50
    rows <- (i - 24):i
    pcs <- stats::prcomp(x[rows, -1])$x[, 1:2]
    expect_equal(unname(s[i, 1]), summary(stats::lm(x[rows, 1] ~ pcs))$sigma,
                 tolerance = 1e-9)
    expect_true(all(is.na(s[1:24, 1])))
    # weights by age, as given, and a row of zero weight: lm()'s sigma of
    # the window's weighted least squares
    w <- 3 * exp_weights(25, half_life = 10)
    w[5] <- 0
    full <- roll_pcr(x[, -1], x[, 1], 25, weights = w)
    ref <- summary(stats::lm(x[rows, 1] ~ x[rows, -1], weights = w))$sigma
    expect_equal(unname(sigma(full)[i, 1]), ref, tolerance = 1e-9)
  },
  "coef() and fitted() of an eigen analysis name scores() and $values" = function() {
    fit <- quintarel(conv_data(), 10)
    for (f in list(stats::coef, stats::fitted))
      expect_error(f(fit), "scores().*\\$values", class = "quintarel_method_error")
  },
  "time() gives the result's time index" = function() {
    x <- conv_data()
    expect_identical(time(quintarel(x, 10)), seq_len(nrow(x)))
    tsx <- stats::ts(x, start = c(2001, 3), frequency = 12)
    expect_equal(time(quintarel(tsx, 10)), as.numeric(stats::time(tsx)))
    skip_if_not_installed("xts")
    xx <- xts::xts(x, order.by = conv_dates())
    at <- time(tail(quintarel(xx, 10), 5))
    expect_s3_class(at, "Date")
    expect_identical(format(at), format(tail(conv_dates(), 5)))
    expect_identical(format(time(roll_pcr(xx[, -1], xx[, 1], 10))),
                     format(conv_dates()))
  },
  "as.matrix() returns the values as a matrix" = function() {
    x <- conv_data()
    fit <- quintarel(x, 10)
    expect_identical(as.matrix(fit), unclass(fit$values))
    expect_error(as.matrix(roll_pcr(x[, -1], cbind(x[, 1], x[, 1]), 10)),
                 "coef\\(x, response = \\)", class = "quintarel_method_error")
  },
  "merge() with an xts series gives one row per time" = function() {
    skip_if_not_installed("xts")
    xx <- xts::xts(conv_data(), order.by = conv_dates())
    other <- xts::xts(seq_len(60), order.by = conv_dates())
    m <- merge(tail(quintarel(xx, 10), 3), other)
    expect_identical(dim(m), c(60L, 4L))
    expect_identical(format(zoo::index(m)), format(conv_dates()))
    expect_equal(unname(zoo::coredata(m[58:60, 1:3])),
                 unname(zoo::coredata(tail(quintarel(xx, 10)$values, 3))))
    expect_error(merge(quintarel(conv_data(), 10), other),
                 class = "quintarel_method_error")
    expect_error(merge(quintarel(xx, 10), data.frame(a = 1)),
                 "as.data.frame", class = "quintarel_method_error")
  },
  "quintarel() keeps row names, as roll_pcr() does" = function() {
    x <- conv_data()
    rownames(x) <- format(conv_dates())
    expect_identical(rownames(quintarel(x, 10)$values), rownames(x))
    expect_identical(rownames(quintarel(x, 10)$values),
                     rownames(roll_pcr(x[, -1], x[, 1], 10)$coefficients))
  },
  "the third dimension of vectors carries the row labels" = function() {
    x <- conv_data()
    rownames(x) <- format(conv_dates())
    fit <- quintarel(x, 10)
    expect_identical(dimnames(fit$vectors)[[3]], rownames(x))
    expect_identical(fit$vectors[, , "2021-02-01"], fit$vectors[, , 29])
  },
  "a character date column gets a hint to as.Date()" = function() {
    d <- data.frame(Index = format(conv_dates()), conv_data())
    expect_error(quintarel(d, 10), "convert it with as.Date()", fixed = TRUE,
                 class = "quintarel_argument_error")
  },
  "long data get a hint to reshape" = function() {
    long <- data.frame(date = rep(conv_dates(10), each = 3),
                       ticker = rep(c("A", "B", "C"), 10),
                       ret = stats::rnorm(30))
    expect_error(quintarel(long, 5), "reshape them to one column per series",
                 fixed = TRUE, class = "quintarel_argument_error")
    long$date <- format(long$date)
    expect_error(quintarel(long, 5), "reshape them to one column per series",
                 fixed = TRUE, class = "quintarel_argument_error")
  },
  "at = takes a plain time on a ts result" = function() {
    tsx <- stats::ts(conv_data(), start = c(2001, 3), frequency = 12)
    fit <- quintarel(tsx, 10)
    new <- conv_data()[1:2, ]
    # 2003.5 is July 2003, the 29th month from March 2001
    expect_identical(scores(fit, newdata = new, at = 2003.5),
                     scores(fit, newdata = new, at = 29))
    expect_identical(scores(fit, newdata = new, at = 2003.5),
                     scores(fit, newdata = new, at = c(2003, 7)))
    expect_error(scores(fit, newdata = new, at = 1990.5),
                 "before the first window", class = "quintarel_argument_error")
  },
  "summary() truncates like print()" = function() {
    set.seed(4)
    wide <- matrix(stats::rnorm(150 * 120), 150, 120)
    fit <- quintarel(wide, 130, n_comps = 30)
    out <- capture.output(print(summary(fit)))
    expect_lt(length(out), 40)
    expect_match(out, "... and 22 more components", fixed = TRUE, all = FALSE)
    expect_match(out, "... and 112 more variables", fixed = TRUE, all = FALSE)
    reg <- roll_pcr(wide[, 1:30], wide[, 31:45], 130, n_comps = 3)
    out <- capture.output(print(summary(reg)))
    expect_match(out, "... and 7 more responses", fixed = TRUE, all = FALSE)
    expect_match(out, "... and 23 more coefficients", fixed = TRUE, all = FALSE)
  },
  "online left at its default is silent; online = TRUE still warns" = function() {
    x <- conv_data()
    bumpy <- c(1, 3, 2, 5, 4, 1, 2, 3, 2, 1)
    expect_no_warning(quiet <- quintarel(x, 10, weights = bumpy))
    expect_warning(loud <- quintarel(x, 10, weights = bumpy, online = TRUE),
                   "'online' is only supported", fixed = TRUE)
    expect_identical(quiet, loud)
    expect_no_warning(roll_pcr(x[, -1], x[, 1], 10, weights = bumpy))
    expect_warning(roll_pcr(x[, -1], x[, 1], 10, weights = bumpy, online = TRUE),
                   "'online' is only supported", fixed = TRUE)
    # other warnings and errors still name the user's call
    e <- tryCatch(quintarel(x, 0), error = identity)
    expect_identical(conditionCall(e), quote(quintarel(x, 0)))
  },
  "windows of one row are explained by the two rows a covariance needs" = function() {
    out <- capture.output(print(quintarel(conv_data(), 1)))
    expect_match(out, "a covariance needs at least 2 rows", fixed = TRUE,
                 all = FALSE)
    expect_match(out, "Hint: a 'width' of at least 2", fixed = TRUE, all = FALSE)
    expect_false(any(grepl("min_obs", out[-2], fixed = TRUE)))
  },
  "the size-limit error suggests n_comps and chunks" = function() {
    expect_error(quintarel(matrix(0, 2, 46341), 2),
                 "keep fewer components with 'n_comps'.*'chunks'",
                 class = "quintarel_argument_error")
  }
)

for (name in names(conventions)) test_that(name, {
  conventions[[name]]()
})
