# The main job: rolling eigen analysis of the daily log returns of the four
# European stock indices in EuStockMarkets, over a 250-day window with
# exponentially decaying weights (half-life about 69 days).
library(quintarel)

returns <- diff(log(EuStockMarkets))
width <- 250
weights <- 0.99^((width - 1):0)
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

# The figure: share of variance of each component, window by window. An
# optional argument names the PNG (the README's figure is made this way).
args <- commandArgs(trailingOnly = TRUE)
png_path <- if (length(args)) args[1] else file.path("build", "eustockmarkets-pca.png")
dir.create(dirname(png_path), showWarnings = FALSE, recursive = TRUE)
grDevices::png(png_path, width = 900, height = 520, res = 110)
plot(fit, main = "EuStockMarkets: share of variance by principal component",
     sub = "250-day windows, weights 0.99^age, eigenvectors ordered across windows",
     cex.sub = 0.8)
invisible(grDevices::dev.off())
cat(sprintf("\nPlot of the rolling eigen analysis written to %s\n",
            normalizePath(png_path)))
