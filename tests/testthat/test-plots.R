# Graphical parameters given to the plot methods reach base graphics once,
# the eigenvalue and loading views, and legends that stay on the device.

test_that("plots accept main, ylab, ylim, type and other graphical parameters", {
  x <- make_series(n = 40, p = 3, seed = 7)
  fit <- quintarel(x, 10)
  reg <- roll_pcr(x[, 1:2], x[, 3], 10)
  cases <- list(
    list(name = "shares, ylim and type", call = quote(
      plot(fit, ylim = c(0, 0.5), type = "b", pch = 2)), ylim = c(0, 0.5)),
    list(name = "shares, titles", call = quote(
      plot(fit, main = "M", ylab = "Y", xlab = "X", sub = "S", las = 1)),
      ylim = c(0, 1)),
    list(name = "eigenvalues on a log scale", call = quote(
      plot(fit, what = "values", log = "y", ylim = c(0.01, 20),
           main = "M", lwd = 3)), ylim = log10(c(0.01, 20))),
    list(name = "loadings", call = quote(
      plot(fit, what = "vectors", comps = 2, ylim = c(-1, 1), type = "s",
           ylab = "L")), ylim = c(-1, 1)),
    list(name = "regression, titles", call = quote(
      plot(reg, main = "M", ylab = "Y", which = "coefficients",
           ylim = c(-3, 3), type = "o")), ylim = c(-3, 3)),
    list(name = "regression, R-squared alone", call = quote(
      plot(reg, which = "r.squared", ylim = c(0.2, 0.9), main = "R2")),
      ylim = c(0.2, 0.9))
  )
  for (case in cases) {
    usr <- with_pdf({
      eval(case$call)
      graphics::par("usr")
    })
    # The axis spans the limits asked for, widened by R's usual 4%.
    span <- diff(case$ylim)
    expect_equal(usr[3:4], case$ylim + c(-0.04, 0.04) * span,
                 tolerance = 1e-6, label = case$name)
  }
  # Both regression panels with titles of their own.
  both <- with_pdf(plot(reg, main = c("A", "B"), ylab = c("a", "b"),
                        lwd = 2))
  expect_identical(colnames(both$coefficients), c("x1", "x2"))
})

test_that("the eigenvalue and loading views draw the reference numbers", {
  x <- make_series(n = 40, p = 3, seed = 7)
  fit <- quintarel(x, 10)
  ref <- ref_quintarel(x, 10)
  values <- with_pdf(plot(fit, what = "values", log = "y"))
  expect_equal(unname(values$y), ref$values, tolerance = 1e-8)
  loadings <- with_pdf(plot(fit, what = "vectors", comps = 1:2))
  expect_identical(names(loadings$y), c("pc1", "pc2"))
  expect_equal(abs(unname(loadings$y$pc2)), abs(t(ref$vectors[, 2, ])),
               tolerance = 1e-6)
  expect_error(with_pdf(plot(fit, what = "vectors", comps = 4)),
               "'comps' must be component numbers from 1 to 3", fixed = TRUE)
})

test_that("a legend of many coefficients stays on the device", {
  set.seed(12)
  cases <- list(list(p = 29, width = 7, height = 5),
                list(p = 12, width = 6, height = 4),
                list(p = 40, width = 5, height = 3.5))
  for (case in cases) {
    x <- matrix(stats::rnorm(80 * case$p), 80, case$p)
    colnames(x) <- sprintf("factor_%02d", seq_len(case$p))
    reg <- roll_pcr(x, stats::rnorm(80), 60, n_comps = 3)
    drawn <- with_pdf(plot(reg), width = case$width, height = case$height)
    box <- drawn$legend
    label <- sprintf("%d coefficients", case$p)
    expect_false(is.null(box), label = label)
    expect_true(all(box >= -1e-9 & box <= 1 + 1e-9), label = label)
    # ... and beside the plot, not over the paths.
    expect_gte(box[["left"]], 0.5)
  }
  # A few paths keep their legend inside, in the quietest corner.
  x <- make_series(n = 40, p = 3, seed = 7)
  drawn <- with_pdf(plot(quintarel(x, 10)))
  expect_true(all(drawn$legend >= 0 & drawn$legend <= 1))
})
