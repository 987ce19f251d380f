# A long call must stop soon after the user interrupts it (Ctrl-C), raise
# R's interrupt condition, and leave the session as a fresh one would be.
# Each call below takes far longer than the wait for it here, and each
# spends it in a different place: windows decomposed on every thread from
# one large block (full decompositions at large orders), the leading
# components of few windows, those of wide windows (the Gram side), the
# ordering pass, windows recomputed from their rows, the regression, the
# windows of a step and the covariance matrices alone.
# bench/interrupt.R prints how soon each stopped.

test_that("an interrupt stops long calls of every kind and leaves R as it was", {
  skip_if_not_installed("processx")
  wide <- "x <- matrix(rnorm(3000 * 300), 3000)"
  cases <- data.frame(
    name = c("full, p = 300", "full, p = 1000", "n_comps = 3, p = 600",
             "n_comps = 3, wide windows", "order = TRUE", "online = FALSE",
             "roll_pcr(), p = 300", "roll_pcr(), online = FALSE",
             "step = 3, p = 300", "roll_cov(), p = 300, step = 60"),
    setup = c(wide, "x <- matrix(rnorm(120 * 1000), 120)",
              "x <- matrix(rnorm(700 * 600), 700)",
              "x <- matrix(rnorm(3000 * 600), 3000)", wide, wide,
              paste(wide, "; y <- x[, 1] + rnorm(3000)"),
              "x <- matrix(rnorm(20000 * 60), 20000); y <- x[, 1] + rnorm(20000)",
              wide, "x <- matrix(rnorm(20000 * 300), 20000)"),
    call = c("quintarel(x, 250L)", "quintarel(x, 20L)",
             "quintarel(x, 600L, n_comps = 3L)",
             "quintarel(x, 300L, n_comps = 3L)",
             "quintarel(x, 250L, order = TRUE)",
             "quintarel(x, 250L, online = FALSE)",
             "roll_pcr(x, y, 250L, n_comps = 3L)",
             "roll_pcr(x, y, width = 2000L, n_comps = 2L, online = FALSE)",
             "quintarel(x, 250L, step = 3L)", "roll_cov(x, 2000L, step = 60L)"),
    stringsAsFactors = FALSE)
  got <- interrupt_cases(cases)
  expect_identical(got$ended, rep("interrupted", nrow(cases)), label = "how each call ended")
  expect_true(all(got$same_after), label = "results after each interrupt equal a fresh session's")
})
