# One table: every producer of results (full, n_comps, order, scale, chunks,
# regressions with one and several responses and through the origin)
# crossed with every method that reads results. Each cell compares the
# method's output with the same quantity computed in plain R from a
# reference built by cov.wt() + eigen() (or ref_roll_pcr()).

tol <- 1e-10

# Producers: the result, and its reference. `k` is the number of components
# kept.
eigen_producers <- function(d) {
  eig <- function(k, ..., scale = FALSE, match = FALSE) {
    fit <- quintarel(d$x, d$width, d$w, scale = scale, ...)
    list(fit = fit, k = k, ref = ref_eigen_model(d, fit, k, scale, match))
  }
  sequential <- function(expr) {
    old <- future::plan(future::sequential)
    on.exit(future::plan(old))
    expr
  }
  list(
    full = eig(4),
    n_comps = eig(2, n_comps = 2),
    order = eig(4, order = TRUE, match = TRUE),
    scale = eig(4, scale = TRUE),
    chunks = sequential(eig(4, chunks = 3)),
    "chunks, n_comps, order" = sequential(eig(3, chunks = 3, n_comps = 3,
                                              order = TRUE, match = TRUE))
  )
}

pcr_producers <- function(d) {
  pcr <- function(y, n_comps, intercept = TRUE, ...) {
    fit <- roll_pcr(d$x, y, d$width, n_comps, d$w, intercept = intercept,
                    ...)
    list(fit = fit, intercept = intercept,
         ref = ref_pcr_model(d, as.matrix(y), n_comps, intercept))
  }
  old <- future::plan(future::sequential)
  on.exit(future::plan(old))
  list(
    "one response" = pcr(d$y[, "u"], 2),
    "several responses" = pcr(d$y, 3),
    "intercept = FALSE" = pcr(d$y[, "v"], 4, intercept = FALSE),
    "several responses, chunks" = pcr(d$y, 2, chunks = 3)
  )
}

# Consumers: got(result) and want(reference) give the same numbers (or
# labels). `p` is the producer (fit, ref, k), `d` the data.
eigen_consumers <- list(
  print = list(
    got = function(p, d) {
      out <- capture.output(print(p$fit))
      last <- capture.output(print(tail(p$fit, 3)))
      list(printed_numbers(out, "share \\(%\\)"),
           printed_numbers(last, "share \\(%\\)"),
           any(out == "Windows: 31 computed, 9 NA"),
           any(last == "Windows: 3 computed, 0 NA"))
    },
    want = function(p, d) list(signif(100 * p$ref$share[40, ], 4),
                               signif(100 * p$ref$share[40, ], 4), TRUE, TRUE),
    tol = 5e-4),
  summary = list(
    got = function(p, d) {
      s <- summary(p$fit)
      list(unname(s$share), unname(s$values), unname(s$loadings))
    },
    want = function(p, d) list(unname(ref_stats(p$ref$share)),
                               p$ref$values[40, ], p$ref$vectors[, , 40])),
  "as.data.frame values" = list(
    got = function(p, d) {
      df <- as.data.frame(p$fit)
      list(df$value, df$share, as.character(df$component), df$time)
    },
    want = function(p, d) list(
      as.vector(t(p$ref$values)), as.vector(t(p$ref$share)),
      rep(paste0("pc", seq_len(p$k)), 40), rep(d$days, each = p$k))),
  "as.data.frame vectors" = list(
    got = function(p, d) {
      df <- as.data.frame(p$fit, what = "vectors")
      list(df$loading, as.character(df$variable), as.character(df$component),
           nrow(df))
    },
    want = function(p, d) list(
      as.vector(p$ref$vectors), rep(c("a", "b", "c", "d"), p$k * 40),
      rep(rep(paste0("pc", seq_len(p$k)), each = 4), 40), 40L * 4L * p$k)),
  autoplot = list(
    got = function(p, d) list(
      ggplot2::autoplot(p$fit)$data$share,
      ggplot2::autoplot(p$fit, what = "vectors", comps = 2)$data$loading),
    want = function(p, d) list(as.vector(t(p$ref$share)),
                               as.vector(p$ref$vectors[, 2, ]))),
  plot = list(
    got = function(p, d) with_pdf(list(
      unname(plot(p$fit)$y),
      unname(plot(p$fit, what = "values", cumulative = TRUE)$y),
      unname(plot(p$fit, what = "vectors", comps = p$k)$y[[1]]))),
    want = function(p, d) list(p$ref$share,
                               t(apply(p$ref$values, 1, cumsum)),
                               t(p$ref$vectors[, p$k, ]))),
  scores = list(
    got = function(p, d) list(unname(plain(scores(p$fit))),
                              unname(plain(scores(p$fit, lag = 1))),
                              colnames(scores(p$fit))),
    want = function(p, d) list(
      ref_model_window_scores(p$ref, d$plain_x),
      ref_model_window_scores(p$ref, d$plain_x, lag = 1),
      paste0("pc", seq_len(p$k)))),
  "scores at" = list(
    got = function(p, d) {
      new <- d$plain_x[c(3, 1, 7), ] * 1.5
      list(unname(scores(p$fit, newdata = new, at = 25)),
           unname(scores(p$fit, newdata = new[1, , drop = FALSE],
                         at = d$days[31] + 0.5, comps = p$k)),
           unname(plain(scores(p$fit, at = "2020-04-01"))))
    },
    want = function(p, d) {
      new <- d$plain_x[c(3, 1, 7), ] * 1.5
      list(ref_model_scores(p$ref, 25, new),
           ref_model_scores(p$ref, 31, new[1, , drop = FALSE])[, p$k,
                                                               drop = FALSE],
           ref_model_scores(p$ref, 31, d$plain_x[22:31, ]))
    }),
  "head, tail, window, [" = list(
    got = function(p, d) {
      top <- head(p$fit, 25)
      part <- window(p$fit, start = d$days[12], end = d$days[20])
      picked <- p$fit[c(12, 15, 40), ]
      list(unname(summary(top)$share),
           if (is.null(top$total)) 25L else length(top$total),
           as.data.frame(part)$share, unname(plain(scores(part))),
           unname(summary(picked)$share), attr(picked, "data")$rows)
    },
    want = function(p, d) list(
      unname(ref_stats(p$ref$share[1:25, , drop = FALSE])), 25L,
      as.vector(t(p$ref$share[12:20, ])),
      ref_model_window_scores(p$ref, d$plain_x)[12:20, ],
      unname(ref_stats(p$ref$share[c(12, 15, 40), , drop = FALSE])),
      c(12L, 15L, 40L))),
  as_prcomp = list(
    got = function(p, d) {
      pca <- as_prcomp(p$fit, at = d$days[33])
      list(unname(summary(pca)$importance[2, ]), pca$sdev,
           unname(pca$rotation), unname(pca$x))
    },
    want = function(p, d) list(
      round(p$ref$share[33, ], 5), sqrt(p$ref$values[33, ]),
      p$ref$vectors[, , 33], ref_model_scores(p$ref, 33, d$plain_x[24:33, ]))),
  "tidy, glance" = list(
    got = function(p, d) list(
      generics::tidy(p$fit)$share,
      generics::tidy(p$fit, what = "vectors")$loading,
      generics::glance(p$fit)$explained, generics::glance(p$fit)$total),
    want = function(p, d) list(
      as.vector(t(p$ref$share)), as.vector(p$ref$vectors),
      rowSums(p$ref$share), p$ref$total))
)

pcr_consumers <- list(
  print = list(
    got = function(p, d) {
      old <- options(width = 200)
      on.exit(options(old))
      out <- capture.output(print(p$fit))
      resp <- names(pcr_names(p))
      # A response's row: its name, the window counts, the last window's
      # label (ending in its date), then the numbers.
      lapply(seq_along(p$ref), function(j) {
        line <- grep(paste0("^", resp[j], " "), out, value = TRUE)[1]
        numbers <- sub(".*[0-9]{4}-[0-9]{2}-[0-9]{2} +", "", line)
        as.numeric(strsplit(trimws(numbers), " +")[[1]])
      })
    },
    want = function(p, d) lapply(p$ref, function(r)
      signif(c(r$coefficients[40, ], r$r.squared[40, 1]), 4)),
    tol = 5e-4),
  summary = list(
    got = function(p, d) lapply(summary(p$fit)$responses, function(r)
      unname(rbind(r$coefficients, r$r.squared))),
    want = function(p, d) stats::setNames(lapply(p$ref, function(r)
      unname(rbind(ref_stats(r$coefficients), ref_stats(r$r.squared)))),
      names(pcr_names(p)))),
  "as.data.frame" = list(
    got = function(p, d) list(
      as.data.frame(p$fit)$estimate, as.data.frame(p$fit, what = "r.squared")$r.squared),
    want = function(p, d) list(
      unlist(lapply(p$ref, function(r) as.vector(t(r$coefficients)))),
      unlist(lapply(p$ref, function(r) r$r.squared[, 1])))),
  autoplot = list(
    got = function(p, d) list(
      ggplot2::autoplot(p$fit, response = length(p$ref))$data$estimate,
      ggplot2::autoplot(p$fit, what = "r.squared")$data$r.squared),
    want = function(p, d) {
      r <- p$ref[[length(p$ref)]]
      b <- r$coefficients
      slopes <- if (p$intercept) b[, -1] else b
      list(as.vector(t(slopes)), p$ref[[1]]$r.squared[, 1])
    }),
  plot = list(
    got = function(p, d) with_pdf({
      drawn <- plot(p$fit, response = length(p$ref))
      list(unname(drawn$coefficients), unname(drawn$r.squared))
    }),
    want = function(p, d) {
      r <- p$ref[[length(p$ref)]]
      list(if (p$intercept) r$coefficients[, -1] else r$coefficients,
           r$r.squared[, 1])
    }),
  "fitted, residuals, predict" = list(
    got = function(p, d) list(
      unname(plain(fitted(p$fit))), unname(plain(residuals(p$fit))),
      unname(plain(residuals(p$fit, lag = 1))), unname(plain(predict(p$fit))),
      unname(plain(predict(p$fit, newdata = d$plain_x * 2, lag = 2)))),
    want = function(p, d) {
      y <- pcr_y(p, d)
      f0 <- ref_pcr_fitted(p$ref, d$plain_x, 0, p$intercept)
      f1 <- ref_pcr_fitted(p$ref, d$plain_x, 1, p$intercept)
      list(f0, y - f0, y - f1, f1,
           ref_pcr_fitted(p$ref, d$plain_x * 2, 2, p$intercept))
    }),
  "predict at" = list(
    got = function(p, d) {
      new <- d$plain_x[c(5, 2), ]
      list(unname(predict(p$fit, newdata = new, at = 30)),
           unname(predict(p$fit, newdata = new, at = d$days[36] + 0.5)))
    },
    want = function(p, d) {
      new <- d$plain_x[c(5, 2), ]
      one <- function(i) sapply(p$ref, function(r) {
        b <- r$coefficients[i, ]
        if (p$intercept) b[1] + drop(new %*% b[-1]) else drop(new %*% b)
      })
      list(one(30), one(36))
    }),
  coef = list(
    got = function(p, d) {
      all <- coef(p$fit)
      one <- if (is.list(all)) all else list(all)
      lagged <- coef(p$fit, lag = 1)
      lagged <- if (is.list(lagged)) lagged else list(lagged)
      c(unname(lapply(one, function(b) unname(plain(b)))),
        unname(lapply(lagged, function(b) unname(plain(b)))),
        list(unname(plain(coef(p$fit, response = length(p$ref), lag = 3)))))
    },
    want = function(p, d) c(
      lapply(p$ref, `[[`, "coefficients"),
      lapply(p$ref, function(r) lag_rows(r$coefficients, 1)),
      list(lag_rows(p$ref[[length(p$ref)]]$coefficients, 3)))),
  "head, tail, window, [" = list(
    got = function(p, d) {
      part <- window(p$fit, start = d$days[15], end = d$days[22])
      last <- tail(p$fit, 4)
      list(unname(plain(fitted(part))), unname(plain(residuals(last))),
           unname(plain(coef(head(p$fit, 12), response = 1))),
           unname(plain(fitted(p$fit[c(20, 30), ]))))
    },
    want = function(p, d) {
      f0 <- ref_pcr_fitted(p$ref, d$plain_x, 0, p$intercept)
      y <- pcr_y(p, d)
      list(f0[15:22, , drop = FALSE], (y - f0)[37:40, , drop = FALSE],
           p$ref[[1]]$coefficients[1:12, ], f0[c(20, 30), , drop = FALSE])
    }),
  "tidy, glance, augment" = list(
    got = function(p, d) {
      a <- generics::augment(p$fit, lag = 1)
      list(generics::tidy(p$fit)$estimate, generics::glance(p$fit)$r.squared,
           a$.fitted, a$.resid)
    },
    want = function(p, d) {
      f1 <- ref_pcr_fitted(p$ref, d$plain_x, 1, p$intercept)
      list(unlist(lapply(p$ref, function(r) as.vector(t(r$coefficients)))),
           unlist(lapply(p$ref, function(r) r$r.squared[, 1])),
           as.vector(f1), as.vector(pcr_y(p, d) - f1))
    })
)

# The responses of a regression producer, by name, and their data.
pcr_names <- function(p) {
  fits <- quintarel:::pcr_fits(p$fit)
  stats::setNames(seq_along(fits), names(fits))
}
pcr_y <- function(p, d) {
  y <- as.matrix(attr(p$fit, "data")$y)
  matrix(as.numeric(y), nrow(y))
}

test_that("every method gives the reference's numbers on every kind of result", {
  skip_if_not_installed("ggplot2")
  skip_if_not_installed("generics")
  skip_if_not_installed("future")
  d <- model_data()
  tables <- list(list(producers = eigen_producers(d), consumers = eigen_consumers),
                 list(producers = pcr_producers(d), consumers = pcr_consumers))
  for (table in tables) {
    for (pname in names(table$producers)) {
      p <- table$producers[[pname]]
      for (cname in names(table$consumers)) {
        consumer <- table$consumers[[cname]]
        label <- sprintf("%s x %s", pname, cname)
        got <- tryCatch(consumer$got(p, d), error = function(e)
          paste("error:", conditionMessage(e)))
        expect_equal(got, consumer$want(p, d),
                     tolerance = if (is.null(consumer$tol)) tol
                                 else consumer$tol, label = label)
      }
    }
  }
})
