# Sizes that 32-bit element counts and int lengths cannot address are refused
# with an R error before anything large is allocated; tiny inputs stand for
# huge results here (and 1:2^31 is a compact sequence that is never expanded
# unless something reads it).

test_that("oversized results and lengths are refused before anything is allocated", {
  long <- 1:2^31
  cases <- list(
    list(name = "eigen, cube of 70000^2 x 1",
         run = function() eigen_call(matrix(0, 1, 70000), 2L),
         message = "of 70000 x 70000 elements, exceeds the limit of 4294967295 elements"),
    list(name = "eigen, n_comps on windows whose 70000^2 matrices are formed",
         run = function() eigen_call(matrix(0, 1, 70000), 1L, n_comps = 1L),
         message = "each window's matrix, of 70000 x 70000 elements, exceeds the limit of 4294967295 elements"),
    list(name = "eigen, cube of 46341^2 x 2, each slice within the limit",
         run = function() eigen_call(matrix(0, 2, 46341), 2L),
         message = "the result of 46341 x 46341 x 2 elements exceeds the limit of 4294967295 elements"),
    list(name = "eigen, no rows but slices too large to address",
         run = function() eigen_call(matrix(0, 0, 70000), 2L, order = TRUE),
         message = "each slice of the result, of 70000 x 70000 elements"),
    list(name = "eigen, no rows and the largest column count",
         run = function() eigen_call(matrix(0, 0, .Machine$integer.max), 2L),
         message = "each slice of the result"),
    list(name = "pcr, response column pushes 46340 columns over the limit",
         run = function() pcr_call(matrix(0, 2, 46340), c(0, 0), 2L, 1L),
         message = "the cross-products of 46341 x 46341 x 2 elements exceeds the limit"),
    list(name = "pcr, 65535 columns and the response: a slice of 2^32",
         run = function() pcr_call(matrix(0, 1, 65535), 0, 2L, 1L),
         message = "each slice of the cross-products, of 65536 x 65536 elements"),
    list(name = "pcr, no rows and the largest column count (the joined count overflows an int)",
         run = function() pcr_call(matrix(0, 0, .Machine$integer.max), numeric(0), 2L, 1L),
         message = "each slice of the cross-products, of 2147483648 x 2147483648 elements"),
    list(name = "eigen, x longer than an int",
         run = function() eigen_call(long, 2L),
         message = "length of 'x' exceeds the limit of 2147483647 elements"),
    list(name = "pcr, x longer than an int",
         run = function() pcr_call(long, long, 2L, 1L),
         message = "length of 'x' exceeds the limit of 2147483647 elements"),
    list(name = "pcr, y longer than an int",
         run = function() pcr_call(matrix(0, 4, 1), long, 2L, 1L),
         message = "length of 'y' exceeds the limit of 2147483647 elements"),
    list(name = "eigen, weights longer than an int",
         run = function() eigen_call(matrix(0, 4, 1), 2L, long),
         message = "length of 'weights' exceeds the limit of 2147483647 elements"),
    list(name = "pcr, weights longer than an int",
         run = function() pcr_call(matrix(0, 4, 1), numeric(4), 2L, 1L, long),
         message = "length of 'weights' exceeds the limit of 2147483647 elements")
  )
  # In time chunks the whole input is checked, not just each chunk's rows.
  if (requireNamespace("future", quietly = TRUE)) cases <- c(cases, list(
    list(name = "eigen in chunks, cube of 46341^2 x 2",
         run = function() quintarel(matrix(0, 2, 46341), 2, chunks = 2),
         message = "the result of 46341 x 46341 x 2 elements exceeds the limit"),
    list(name = "eigen in chunks, x longer than an int",
         run = function() quintarel(long, 2, chunks = 2),
         message = "length of 'x' exceeds the limit of 2147483647 elements"),
    list(name = "pcr in chunks, response column pushes 46340 columns over the limit",
         run = function() roll_pcr(matrix(0, 2, 46340), c(0, 0), 2, 1, chunks = 2),
         message = "the cross-products of 46341 x 46341 x 2 elements exceeds the limit")))
  for (case in cases) {
    gc(reset = TRUE)
    before <- gc()["Vcells", "max used"]
    expect_error(case$run(), case$message, fixed = TRUE, label = case$name)
    peak <- gc()["Vcells", "max used"] - before
    expect_lt(peak, 1e6, label = paste(case$name, "- peak of R's heap, in cells"))
  }
})

test_that("wide inputs without rows give empty results without work buffers", {
  # 60000^2 is within the limit, but the ordering pass's two work matrices of
  # that size (29 GB each) must not be made when there is no window to order.
  wide <- matrix(0, 0, 60000)
  got <- eigen_call(wide, 2L, 1, order = TRUE)
  expect_identical(dim(got$values), c(0L, 60000L))
  expect_identical(dim(got$vectors), c(60000L, 60000L, 0L))

  fit <- pcr_call(wide, numeric(0), 2L, 1L, 1)
  expect_identical(dim(fit$coefficients), c(0L, 60001L))
  expect_identical(dim(fit$r.squared), c(0L, 1L))
})

test_that("roll_pcr's limits are those of a block of windows and of its results, not of every window's cross-products", {
  # 1001^2 x 4300 cross-products would exceed the element limit, but the
  # regression holds a block of windows at a time: the call passes the size
  # checks and stops at the next one (mismatched rows), which it would not
  # reach if it refused the size.
  x <- matrix(0, 4300, 1000)
  expect_error(roll_pcr(x, numeric(4299), 2, n_comps = 1),
               "number of rows in 'x' must equal the number of rows in 'y'",
               fixed = TRUE)
})
