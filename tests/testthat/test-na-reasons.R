# print() and summary() say why windows are NA and what to change.

na_fixture <- function() {
  x <- make_series(n = 40, p = 3, seed = 17)
  colnames(x) <- c("a", "b", "c")
  x
}

test_that("NA windows are counted by reason, matching the reference's NA windows", {
  x <- na_fixture()
  with_na <- x
  with_na[15, 2] <- NA
  with_inf <- x
  with_inf[30, 1] <- Inf
  constant <- x
  constant[1:14, 3] <- 1
  cases <- list(
    list(name = "start of the data", x = x, args = list(),
         want = c(short = 7L)),
    list(name = "missing value", x = with_na, args = list(),
         want = c(short = 7L, missing = 8L)),
    # Pairwise, the pairs with column b still hold only 7 of 8 rows.
    list(name = "missing value, pairwise", x = with_na,
         args = list(complete_obs = FALSE), want = c(short = 7L, missing = 8L)),
    list(name = "missing value, fewer rows needed", x = with_na,
         args = list(min_obs = 6), want = c(short = 5L)),
    list(name = "missing value in the own row", x = with_na,
         args = list(propagate_na = TRUE),
         want = c(own_row = 1L, short = 7L, missing = 7L)),
    list(name = "infinite value", x = with_inf, args = list(min_obs = 4),
         want = c(short = 3L, infinite = 8L)),
    list(name = "constant column, correlation", x = constant,
         args = list(scale = TRUE), want = c(short = 7L, other = 7L)),
    list(name = "min_obs above width", x = x, args = list(min_obs = 9),
         want = c(short = 40L))
  )
  for (case in cases) {
    fit <- do.call(quintarel, c(list(case$x, 8), case$args))
    s <- summary(fit)
    expect_identical(s$na_reasons, case$want, label = case$name)
    # Every NA window has exactly one reason.
    expect_identical(sum(s$na_reasons), s$na, label = case$name)
    ref <- do.call(ref_quintarel, c(list(case$x, 8),
                                    case$args[intersect(names(case$args),
                                                        c("min_obs", "scale", "complete_obs"))]))
    if (is.null(case$args$propagate_na) && !any(is.infinite(case$x)))
      expect_identical(s$na, sum(!stats::complete.cases(ref$values)),
                       label = case$name)
  }
})

test_that("print() explains NA windows and suggests min_obs or complete_obs", {
  x <- na_fixture()
  x[15, 2] <- NA
  out <- capture.output(print(quintarel(x, 8)))
  expect_match(out, "^  7 NA: the window holds fewer than 8 rows \\(start of the data\\)$",
               all = FALSE)
  expect_match(out, "^  8 NA: missing values leave fewer than 8 usable rows, in column 'b'$",
               all = FALSE)
  expect_match(out, "Hint: a smaller 'min_obs'", fixed = TRUE, all = FALSE)
  expect_match(out, "Hint: 'complete_obs = FALSE'", fixed = TRUE, all = FALSE)
  # Already pairwise: no suggestion to go pairwise.
  out <- capture.output(print(quintarel(x, 8, complete_obs = FALSE)))
  expect_false(any(grepl("complete_obs = FALSE'", out, fixed = TRUE)))
  expect_match(out, "complete_obs = FALSE", fixed = TRUE, all = FALSE)

  out <- capture.output(print(quintarel(x, 8, min_obs = 9)))
  expect_match(out, "fewer than 9 rows ('min_obs' exceeds 'width')",
               fixed = TRUE, all = FALSE)
  x[30, 1] <- Inf
  expect_output(print(summary(quintarel(x, 8))),
                "8 NA: an infinite value in the window", fixed = TRUE)
  # Nothing to explain: no reason lines.
  clean <- capture.output(print(tail(quintarel(na_fixture(), 8), 5)))
  expect_false(any(grepl(" NA: ", clean, fixed = TRUE)))
})

test_that("a regression explains its NA windows for each response", {
  set.seed(8)
  x <- matrix(stats::rnorm(80), 40, 2)
  y <- cbind(u = stats::rnorm(40), v = stats::rnorm(40))
  y[20, "v"] <- NA
  x[35, 1] <- x[36, 1] <- 2   # not NA: fine
  fit <- roll_pcr(x, y, 6)
  s <- summary(fit)
  expect_identical(s$responses$u$na_reasons, c(short = 5L))
  expect_identical(s$responses$v$na_reasons, c(short = 5L, missing = 6L))
  out <- capture.output(print(fit))
  expect_match(out, "Why windows of v are NA:", fixed = TRUE, all = FALSE)
  expect_match(out, "6 NA: missing values leave fewer than 6 usable rows",
               fixed = TRUE, all = FALSE)
  # Three columns of x need at least four rows, whatever min_obs says.
  three <- roll_pcr(cbind(x, x[, 1] * x[, 2]), y[, "u"], 6, min_obs = 2)
  expect_identical(summary(three)$responses$y$na_reasons, c(short = 3L))
  expect_output(print(three), "fewer than 4 rows", fixed = TRUE)
})

test_that("NA explanations name the columns responsible", {
  x <- na_fixture()
  late <- x
  late[1:20, "c"] <- NA          # starts in row 21
  gap <- x
  gap[c(12, 30), "a"] <- NA      # two rows missing, each window loses one
  flat <- x
  flat[25:36, "b"] <- 3          # constant over the windows in rows 25 to 36
  zero <- x
  zero[25:36, "b"] <- 0
  set.seed(3)
  y <- stats::rnorm(40)
  cases <- list(
    list(name = "late starter", call = quote(quintarel(late, 8)),
         want = "fewer than 8 usable rows, in column 'c' (first value in row 21)"),
    list(name = "late starter, pairwise",
         call = quote(quintarel(late, 8, complete_obs = FALSE)),
         want = "fewer than 8 usable rows, in column 'c' (first value in row 21)"),
    list(name = "gaps", call = quote(quintarel(gap, 8, min_obs = 8)),
         want = "fewer than 8 usable rows, in column 'a'"),
    list(name = "constant column", call = quote(quintarel(flat, 8, scale = TRUE)),
         want = "no eigen decomposition: column 'b' constant over the window"),
    list(name = "column of zeros, uncentred",
         call = quote(quintarel(zero, 8, scale = TRUE, center = FALSE)),
         want = "no eigen decomposition: column 'b' zero throughout the window"),
    list(name = "regression, constant column",
         call = quote(roll_pcr(flat, y, 8, scale = TRUE)),
         want = "cannot be solved: column 'b' constant over the window"),
    list(name = "regression, late starter",
         call = quote(roll_pcr(late, y, 8)),
         want = "fewer than 8 usable rows, in column 'c' (first value in row 21)")
  )
  for (case in cases) {
    out <- capture.output(print(eval(case$call)))
    expect_true(sum(endsWith(out, case$want)) == 1,
                label = paste(c(case$name, out), collapse = "\n"))
  }
  # No column is to blame when only the window's own rows are short.
  out <- capture.output(print(quintarel(x, 8)))
  expect_false(any(grepl("in column", out, fixed = TRUE)))
})

test_that("a regression of n_comps components needs n_comps + 1 rows, not ncol(x) + 1", {
  x <- na_fixture()
  fit <- roll_pcr(x, x[, 1] + x[, 2], 6, n_comps = 1, min_obs = 2)
  # Windows 1 is short: a fit of one component and an intercept needs two
  # rows.
  expect_identical(summary(fit)$responses$y$na_reasons, c(short = 1L))
  expect_identical(sum(is.na(fit$coefficients[, 1])), 1L)
})

test_that("print() and summary() show the settings, the order switch included", {
  x <- na_fixture()
  out <- capture.output(print(quintarel(x, 10, exp_weights(10, half_life = 5),
                                        order = TRUE, scale = TRUE)))
  expect_match(out, "^Settings: width 10, min_obs 10, exponential weights \\(decay 0\\.8706, half-life 5\\.000 rows\\)$",
               all = FALSE)
  expect_match(out, "center = TRUE, scale = TRUE, order = TRUE, complete_obs = TRUE",
               fixed = TRUE, all = FALSE)
  s <- summary(quintarel(x, 10, rep(2, 10)))
  expect_identical(s$settings$weights$kind, "equal")
  expect_identical(s$settings$order, FALSE)
  expect_identical(summary(quintarel(x, 10, 1:10, online = FALSE))$settings$weights$kind,
                   "other")
  expect_output(print(roll_pcr(x[, 1:2], x[, 3], 10, n_comps = 1)),
                "Settings: width 10, min_obs 10, n_comps 1, equal weights",
                fixed = TRUE)
})

test_that("tables print every number to four significant digits", {
  x <- na_fixture()
  out <- capture.output(print(summary(quintarel(x, 10))))
  rows <- grep("^pc[0-9] ", out, value = TRUE)
  numbers <- unlist(strsplit(trimws(sub("^pc[0-9]", "", rows)), " +"))
  mantissa <- sub("e.*$", "", sub("^-", "", numbers))
  digits <- nchar(gsub("^0\\.0*|\\.", "", mantissa))
  expect_true(all(digits == 4), label = paste(numbers, collapse = " "))
})
