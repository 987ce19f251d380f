# References for the crossed table of result producers and methods: every
# window decomposed from cov.wt() and eigen(), or fitted by the principal-
# component regression of ref_roll_pcr(), in plain R; the methods' outputs
# are then computed from these references, not from the package's code.

# The data of the table: a small dated series whose windows have distinct
# eigenvalues, weights that decay, and two responses.
model_data <- function() {
  x <- make_series(n = 40, p = 4, seed = 23)
  colnames(x) <- c("a", "b", "c", "d")
  days <- as.Date("2020-03-02") + 0:39
  set.seed(24)
  y <- cbind(u = drop(x %*% c(1, -0.5, 0.25, 0)) + stats::rnorm(40),
             v = drop(x %*% c(0, 0.3, -1, 2)) + stats::rnorm(40))
  list(x = xts::xts(x, days), y = xts::xts(y, days), plain_x = x,
       plain_y = y, days = days, width = 10, w = 0.9^(9:0))
}

# Each window of x decomposed by cov.wt() and eigen(): the leading k
# eigenvalues and vectors, the total variance (the trace), the means and
# standard deviations. The components are then put in the positions the
# fit gives them: sorted by eigenvalue unless `match`, in which case each
# of the fit's components takes the reference vector most parallel to it
# (the ordering across windows is a choice of the fit, not of the window);
# every sign follows the fit's, as eigenvectors have no sign of their own.
ref_eigen_model <- function(data, fit, k, scale = FALSE, match = FALSE) {
  x <- data$plain_x
  n <- nrow(x)
  p <- ncol(x)
  out <- list(values = matrix(NA_real_, n, k), vectors = array(NA_real_,
              c(p, k, n)), total = rep(NA_real_, n),
              center = matrix(NA_real_, n, p), scale = matrix(NA_real_, n, p))
  for (i in seq_len(n)) {
    mo <- ref_window_moments(x, i, data$width, data$w, scale = scale)
    if (is.null(mo)) next
    win <- ref_window(i, data$width, data$w)
    cw <- stats::cov.wt(x[win$rows, ], wt = win$w / sum(win$w))
    m <- if (scale) stats::cov2cor(cw$cov) else cw$cov
    e <- eigen(m, symmetric = TRUE)
    mine <- matrix(fit$vectors[, , i], p, k)
    pick <- if (match) apply(abs(crossprod(e$vectors, mine)), 2, which.max)
            else seq_len(k)
    v <- e$vectors[, pick, drop = FALSE]
    flip <- sign(colSums(v * mine))
    flip[flip == 0] <- 1
    out$values[i, ] <- e$values[pick]
    out$vectors[, , i] <- sweep(v, 2, flip, "*")
    out$total[i] <- sum(diag(m))
    out$center[i, ] <- mo$center
    out$scale[i, ] <- mo$sd
  }
  out$share <- out$values / out$total
  out$scaled <- scale
  out
}

# Scores of the rows `new` with window i of a reference.
ref_model_scores <- function(ref, i, new) {
  z <- sweep(as.matrix(new), 2, ref$center[i, ])
  if (ref$scaled) z <- sweep(z, 2, ref$scale[i, ], "/")
  z %*% ref$vectors[, , i]
}

# Scores of every row of x: row i with window i - lag.
ref_model_window_scores <- function(ref, x, lag = 0) {
  n <- nrow(x)
  out <- matrix(NA_real_, n, dim(ref$vectors)[2])
  for (i in seq_len(n)) if (i - lag >= 1)
    out[i, ] <- ref_model_scores(ref, i - lag, x[i, , drop = FALSE])
  out
}

# Coefficients and R-squared of each response by ref_roll_pcr(), as a list
# per response.
ref_pcr_model <- function(data, y, n_comps, intercept = TRUE) {
  lapply(seq_len(ncol(y)), function(j)
    ref_roll_pcr(data$plain_x, y[, j], data$width, n_comps, data$w,
                 intercept = intercept))
}

# Fitted values of row i with the coefficients of window i - lag, for each
# response of a reference, with or without the intercept column.
ref_pcr_fitted <- function(ref, x, lag, intercept = TRUE) {
  n <- nrow(x)
  sapply(ref, function(r) {
    b <- r$coefficients
    out <- rep(NA_real_, n)
    for (i in seq_len(n)) if (i - lag >= 1) {
      bi <- b[i - lag, ]
      out[i] <- if (intercept) bi[1] + sum(x[i, ] * bi[-1])
                else sum(x[i, ] * bi)
    }
    out
  })
}

# Rows of a matrix moved down by `lag`, NA above.
lag_rows <- function(m, lag) {
  out <- m
  out[] <- NA
  n <- nrow(m)
  if (n > lag) out[(lag + 1):n, ] <- m[seq_len(n - lag), ]
  out
}

# The numbers of a printed line after its label, as read back.
printed_numbers <- function(lines, label) {
  line <- grep(label, lines, value = TRUE)[1]
  as.numeric(strsplit(trimws(sub(label, "", line)), " +")[[1]])
}
