# Slow, obviously correct reference computations, window by window, written
# from the definitions rather than from the package's code.

# Weighted covariance (or correlation) matrix of one window, as cov.wt() with
# reliability weights would give it, including pairwise-complete observations.
# `rows` are the window's rows, oldest first; `w` the weights aligned to them.
ref_window_cov <- function(xw, w, center = TRUE, scale = FALSE,
                           complete_obs = TRUE, min_obs = 1) {
  p <- ncol(xw)
  out <- matrix(NA_real_, p, p)
  keep_all <- if (complete_obs) stats::complete.cases(xw) else rep(TRUE, nrow(xw))
  for (j in seq_len(p)) for (k in seq_len(p)) {
    use <- keep_all & !is.na(xw[, j]) & !is.na(xw[, k])
    n <- sum(use)
    if (n < 2 || n < min_obs) next
    a <- xw[use, j]; b <- xw[use, k]; ww <- w[use]
    ma <- if (center) sum(ww * a) / sum(ww) else 0
    mb <- if (center) sum(ww * b) / sum(ww) else 0
    d <- sum(ww * (a - ma) * (b - mb))
    if (scale) {
      # No spread: a constant column (centred) or a column of zeros.
      flat <- function(v) if (center) all(v == v[1]) else all(v == 0)
      va <- sum(ww * (a - ma)^2); vb <- sum(ww * (b - mb)^2)
      out[j, k] <- if (!flat(a) && !flat(b)) d / sqrt(va * vb) else NA
    } else {
      out[j, k] <- d / (sum(ww) - sum(ww^2) / sum(ww))
    }
  }
  out
}

# Window of row i: its rows and the weights that belong to them (the last
# weight to the newest row).
ref_window <- function(i, width, weights) {
  rows <- max(1, i - width + 1):i
  list(rows = rows, w = utils::tail(weights, length(rows)))
}

# Reference rolling eigen analysis: list(values, vectors), NA where the window
# has no complete matrix.
ref_quintarel <- function(x, width, weights = rep(1, width), center = TRUE,
                          scale = FALSE, min_obs = width, complete_obs = TRUE) {
  x <- as.matrix(x)
  n <- nrow(x); p <- ncol(x)
  values <- matrix(NA_real_, n, p)
  vectors <- array(NA_real_, c(p, p, n))
  for (i in seq_len(n)) {
    win <- ref_window(i, width, weights)
    s <- ref_window_cov(x[win$rows, , drop = FALSE], win$w, center, scale,
                        complete_obs, min_obs)
    if (anyNA(s)) next
    e <- eigen(s, symmetric = TRUE)
    values[i, ] <- e$values
    vectors[, , i] <- e$vectors
  }
  list(values = values, vectors = vectors)
}

# Eigenvectors are defined up to sign: flip each column of `got` to agree with
# `want` before comparing.
align_signs <- function(got, want) {
  for (i in seq_len(dim(got)[3])) for (k in seq_len(dim(got)[2])) {
    if (anyNA(got[, k, i]) || anyNA(want[, k, i])) next
    if (sum(got[, k, i] * want[, k, i]) < 0) got[, k, i] <- -got[, k, i]
  }
  got
}

# A small series with distinct eigenvalues in every window (so that the
# eigenvectors are well defined) and a fixed seed.
make_series <- function(n = 60, p = 3, seed = 1) {
  set.seed(seed)
  z <- matrix(stats::rnorm(n * p), n, p)
  z %*% diag(seq(p, 1)) + stats::rnorm(n) * 0.3
}

# Weighted covariance matrix of one window from the differences of its pairs
# of rows, sum over i < l of w_i w_l (x_i - x_l)(x_i - x_l)' divided by
# 2 sum over i < l of w_i w_l: the same as cov.wt() with reliability weights,
# but without the denominator 1 - sum(w^2) that cancels to zero when one
# weight dwarfs all the others.
ref_cov_pairs <- function(xw, w) {
  p <- ncol(xw)
  num <- matrix(0, p, p)
  den <- 0
  n <- nrow(xw)
  for (i in seq_len(n - 1)) for (l in (i + 1):n) {
    dx <- xw[i, ] - xw[l, ]
    num <- num + w[i] * w[l] * tcrossprod(dx)
    den <- den + w[i] * w[l]
  }
  num / (2 * den)
}

# Eigen analysis ordered by reference loadings, window by window: eigen() of
# the window's cov.wt() matrix (its k leading pairs), then a loop that gives
# each reference column (scaled to unit length) the vector of largest
# absolute dot product among those not yet taken, the largest remaining
# pair first, signed to agree with it; the untaken vectors follow in
# decreasing order of eigenvalue.
ref_reference_order <- function(x, width, reference, k = ncol(x),
                                weights = rep(1, width), min_obs = width) {
  x <- as.matrix(x)
  reference <- as.matrix(reference)
  reference <- sweep(reference, 2, sqrt(colSums(reference^2)), "/")
  n <- nrow(x)
  r <- ncol(reference)
  values <- matrix(NA_real_, n, k)
  vectors <- array(NA_real_, c(ncol(x), k, n))
  for (i in seq_len(n)) {
    win <- ref_window(i, width, weights)
    s <- ref_window_cov(x[win$rows, , drop = FALSE], win$w, min_obs = min_obs)
    if (anyNA(s)) next
    e <- eigen(s, symmetric = TRUE)
    val <- e$values[seq_len(k)]
    vec <- e$vectors[, seq_len(k), drop = FALSE]
    sim <- crossprod(vec, reference)  # k x r
    from <- integer(r)
    free_vec <- rep(TRUE, k)
    free_ref <- rep(TRUE, r)
    for (step in seq_len(r)) {
      a <- abs(sim)
      a[!free_vec, ] <- -1
      a[, !free_ref] <- -1
      best <- which(a == max(a), arr.ind = TRUE)[1, ]
      from[best[2]] <- best[1]
      free_vec[best[1]] <- FALSE
      free_ref[best[2]] <- FALSE
    }
    pos <- c(from, which(free_vec))
    sgn <- c(ifelse(sim[cbind(from, seq_len(r))] < 0, -1, 1),
             rep(1, k - r))
    values[i, ] <- val[pos]
    vectors[, , i] <- sweep(vec[, pos, drop = FALSE], 2, sgn, "*")
  }
  list(values = values, vectors = vectors)
}
