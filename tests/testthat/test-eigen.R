# The rolling eigen analysis against a window-by-window reference built from
# weighted moments (cov.wt semantics) and eigen().

expect_matches_reference <- function(fit, ref, tol = 1e-9) {
  expect_equal(unname(unclass(fit$values)), ref$values, tolerance = tol)
  got <- align_signs(unname(fit$vectors), ref$vectors)
  expect_equal(got, ref$vectors, tolerance = 1e-7)
}

test_that("values and vectors match the reference across weights and options", {
  x <- make_series(n = 40, p = 3, seed = 11)
  x_na <- x
  x_na[c(5, 17, 18), 1] <- NA
  x_na[c(9, 30), 3] <- NaN
  arbitrary <- c(0.3, 2, 1.1, 0.7, 1.9, 0.4, 1.3, 0.8)
  cases <- list(
    list(name = "equal", x = x, width = 8, weights = rep(1, 8)),
    list(name = "exponential", x = x, width = 8, weights = 0.8^(7:0)),
    list(name = "arbitrary", x = x, width = 8, weights = arbitrary),
    list(name = "longer weights", x = x, width = 6, weights = 0.9^(11:0)),
    list(name = "uncentred", x = x, width = 8, weights = 0.9^(7:0), center = FALSE),
    list(name = "correlation", x = x, width = 8, weights = 0.9^(7:0), scale = TRUE),
    list(name = "uncentred correlation", x = x, width = 8, weights = rep(1, 8),
         center = FALSE, scale = TRUE),
    list(name = "missing, complete rows", x = x_na, width = 8, weights = 0.9^(7:0),
         min_obs = 5),
    list(name = "missing, pairwise", x = x_na, width = 8, weights = 0.9^(7:0),
         min_obs = 5, complete_obs = FALSE),
    list(name = "min_obs below width", x = x, width = 8, weights = rep(1, 8),
         min_obs = 3)
  )
  for (case in cases) {
    args <- utils::modifyList(list(center = TRUE, scale = FALSE,
                                   min_obs = case$width, complete_obs = TRUE),
                              case[setdiff(names(case), c("name", "x", "width", "weights"))])
    for (online in c(TRUE, FALSE)) {
      fit <- suppressWarnings(quintarel(case$x, case$width, case$weights,
        center = args$center, scale = args$scale, min_obs = args$min_obs,
        complete_obs = args$complete_obs, online = online))
      ref <- ref_quintarel(case$x, case$width, case$weights, args$center,
                           args$scale, args$min_obs, args$complete_obs)
      expect_equal(is.na(fit$values), is.na(ref$values),
                   ignore_attr = TRUE, label = paste(case$name, online))
      expect_matches_reference(fit, ref)
    }
  }
})

test_that("windows of order 200 and more, decomposed in steps, match the reference", {
  # From order 200 on a LAPACK window is decomposed step by step, so that a
  # stopping call can leave it between steps; the first window of the
  # online chain and every window offline take that path.
  x <- make_series(n = 214, p = 210, seed = 12)
  ref <- ref_quintarel(x, 211L)
  for (online in c(TRUE, FALSE))
    expect_matches_reference(quintarel(x, 211L, online = online), ref)
})

test_that("a window without enough observations is NA and leaves its neighbours alone", {
  x <- make_series(n = 30, p = 3, seed = 2)
  x[15, 2] <- NA
  fit <- quintarel(x, 5)
  na_rows <- which(apply(is.na(fit$values), 1, all))
  # windows 1-4 are short; windows 15-19 contain the missing row
  expect_equal(na_rows, c(1:4, 15:19))
  expect_true(all(is.na(fit$vectors[, , 15:19])))
  ok <- setdiff(seq_len(30), na_rows)
  expect_false(anyNA(fit$values[ok, ]))
  # eigenvalues are in non-increasing order and vectors are unit length
  expect_true(all(apply(fit$values[ok, ], 1, function(v) all(diff(v) <= 0))))
  norms <- apply(fit$vectors[, , ok], c(2, 3), function(v) sum(v^2))
  expect_equal(unname(norms), matrix(1, 3, length(ok)), tolerance = 1e-12)
})

test_that("min_obs, width 1 and infinite values give NA windows", {
  x <- make_series(n = 12, p = 2, seed = 3)
  expect_true(all(is.na(quintarel(x, 1)$values)))
  expect_true(all(is.na(quintarel(x, 4, min_obs = 5)$values)))
  x[6, 1] <- Inf
  fit <- quintarel(x, 3)
  expect_true(all(is.na(fit$values[6:8, ])))
  expect_false(anyNA(fit$values[9:12, ]))
})

test_that("propagate_na makes a row's own missing value its result", {
  x <- make_series(n = 20, p = 3, seed = 4)
  x[12, 2] <- NA
  fit <- quintarel(x, 5, min_obs = 3, complete_obs = FALSE, propagate_na = TRUE)
  expect_true(all(is.na(fit$values[12, ])))
  # the next window is computed from its pairwise-complete rows as usual
  ref <- ref_quintarel(x, 5, rep(1, 5), min_obs = 3, complete_obs = FALSE)
  expect_equal(unname(fit$values[13, ]), ref$values[13, ], tolerance = 1e-10)
})

test_that("a vector is one column and a one-column result is the variance", {
  set.seed(5)
  v <- rnorm(25)
  fit <- quintarel(v, 6)
  expect_equal(dim(fit$values), c(25L, 1L))
  expect_equal(dim(fit$vectors), c(1L, 1L, 25L))
  expect_identical(dimnames(fit$values), list(NULL, "pc1"))
  want <- vapply(1:25, function(i) if (i < 6) NA_real_ else var(v[(i - 5):i]), 1)
  expect_equal(as.vector(fit$values), want, tolerance = 1e-12)
  expect_true(all(fit$vectors[1, 1, 6:25] == 1))
})

test_that("integer and logical inputs are read as doubles", {
  set.seed(6)
  xi <- matrix(sample(1:50, 60, replace = TRUE), 20, 3)
  expect_equal(quintarel(xi, 7, 1:7, online = FALSE)$values,
               quintarel(xi * 1.0, 7, as.numeric(1:7), online = FALSE)$values)
})

test_that("no rows gives empty results; no columns is refused", {
  fit <- quintarel(matrix(numeric(0), 0, 3), 5)
  expect_equal(dim(fit$values), c(0L, 3L))
  expect_equal(dim(fit$vectors), c(3L, 3L, 0L))
  expect_error(quintarel(matrix(numeric(0), 10, 0), 5),
               "'x' must have at least one column")
})

test_that("window means and deviations are those of each window's own rows", {
  x <- make_series(60, 3, seed = 12)
  x[c(5, 20), 2] <- NA
  w <- 0.95^(14:0)
  for (online in c(TRUE, FALSE)) for (complete_obs in c(TRUE, FALSE)) {
    label <- paste("online", online, "complete_obs", complete_obs)
    fit <- quintarel(x, 15, weights = w, scale = TRUE, online = online,
                     complete_obs = complete_obs, min_obs = 10)
    expect_true(all(is.na(fit$center[1:9, ])), label = label)
    expect_true(all(is.na(fit$scale[1:9, ])), label = label)
    for (i in c(12, 15, 22, 60)) {
      rows <- max(1, i - 14):i
      xw <- x[rows, , drop = FALSE]
      ww_all <- utils::tail(w, length(rows))
      keep <- if (complete_obs) stats::complete.cases(xw) else rep(TRUE, length(rows))
      for (j in 1:3) {
        use <- keep & !is.na(xw[, j])
        ww <- ww_all[use]
        a <- xw[use, j]
        m <- sum(ww * a) / sum(ww)
        s <- sqrt(sum(ww * (a - m)^2) / (sum(ww) - sum(ww^2) / sum(ww)))
        expect_equal(fit$center[i, j], m, tolerance = 1e-12, label = label)
        expect_equal(fit$scale[i, j], s, tolerance = 1e-12, label = label)
      }
    }
  }
  expect_null(quintarel(x, 15, center = FALSE)$center)
  expect_null(quintarel(x, 15)$scale)
})
