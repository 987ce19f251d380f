# The main job: rolling eigen analysis of the daily log returns of the four
# European stock indices in EuStockMarkets, over a 250-day window with
# exponentially decaying weights (half-life about 69 days), then the scores
# of each day in its own window's components, and a hedge of the DAX with
# the other three indices whose ratios are set the day before.
library(quintarel)

returns <- diff(log(EuStockMarkets))
width <- 250
weights <- exp_weights(width, decay = 0.99)
fit <- quintarel(returns, width = width, weights = weights, order = TRUE)

share <- fit$values[, "pc1"] / rowSums(fit$values)
when <- time(returns)
pick <- seq(width, nrow(returns), length.out = 6)

cat("Rolling eigen analysis of EuStockMarkets log returns\n")
cat(sprintf("%d trading days, %d indices, window %d days, weights 0.99^age\n\n",
            nrow(returns), ncol(returns), width))
cat("Share of variance explained by the first component:\n")
for (i in round(pick))
  cat(sprintf("  %8.2f  %5.1f%%   loadings %s\n", when[i], 100 * share[i],
              paste(sprintf("%s %+.2f", colnames(returns),
                            fit$vectors[, 1, i]), collapse = ", ")))
cat(sprintf("\nOver all complete windows: min %.1f%%, median %.1f%%, max %.1f%%\n",
            100 * min(share, na.rm = TRUE), 100 * median(share, na.rm = TRUE),
            100 * max(share, na.rm = TRUE)))

# Where each day sits in its own window's components: the first score is
# the day's move of the common factor.
s <- scores(fit)
cat(sprintf("\nScore on pc1 of the last day (%.3f): %+.4f; its sd over the computed windows: %.4f\n",
            when[nrow(returns)], s[nrow(s), "pc1"], sd(s[, "pc1"], na.rm = TRUE)))

# A hedge of the DAX with SMI, CAC and FTSE on two components: the position
# held on day i uses the coefficients estimated up to day i - 1, so what is
# left of the DAX return is residuals(reg, lag = 1).
reg <- roll_pcr(returns[, -1], returns[, "DAX"], width = width, n_comps = 2,
                weights = weights)
left <- residuals(reg, lag = 1)
dax <- returns[, "DAX"]
ok <- !is.na(left[, 1])
cat(sprintf("Hedging the DAX with the day-before coefficients on %d days: daily sd %.4f unhedged, %.4f hedged (%.0f%% less)\n",
            sum(ok), sd(dax[ok]), sd(left[ok, 1]),
            100 * (1 - sd(left[ok, 1]) / sd(dax[ok]))))

# The figures: share of variance of each component, and the loadings of the
# first two components, window by window. Optional arguments name the two
# PNGs.
args <- commandArgs(trailingOnly = TRUE)
png_path <- if (length(args) >= 1) args[1] else file.path("build", "eustockmarkets-pca.png")
loadings_path <- if (length(args) >= 2) args[2] else
  file.path(dirname(png_path), "eustockmarkets-loadings.png")
dir.create(dirname(png_path), showWarnings = FALSE, recursive = TRUE)
dir.create(dirname(loadings_path), showWarnings = FALSE, recursive = TRUE)

grDevices::png(png_path, width = 900, height = 520, res = 110)
plot(fit, main = "EuStockMarkets: share of variance by principal component",
     sub = "250-day windows, weights 0.99^age, eigenvectors ordered across windows",
     cex.sub = 0.8)
invisible(grDevices::dev.off())

grDevices::png(loadings_path, width = 900, height = 700, res = 110)
# From the first computed window on: window() keeps the result's class.
plot(window(fit, start = time(returns)[width]), what = "vectors",
     comps = 1:2, ylim = c(-1, 1),
     main = c("EuStockMarkets: loadings of pc1 (the common factor)",
              "Loadings of pc2"))
invisible(grDevices::dev.off())
cat(sprintf("\nPlots of the rolling eigen analysis written to %s and %s\n",
            normalizePath(png_path), normalizePath(loadings_path)))
