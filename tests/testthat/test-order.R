# Ordering across windows: one-to-one matching of eigenvectors and signs that
# follow the previous window.

# Three columns whose variances cross over time: the first falls, the second
# rises, the third swings. `mix` couples neighbouring columns a little, so
# the eigenvectors are not the axes and the solver's signs are arbitrary.
crossing_series <- function(n = 150, seed = 7, mix = 0.1) {
  set.seed(seed)
  z <- matrix(stats::rnorm(n * 3), n, 3)
  s <- cbind(seq(3, 0.5, length.out = n), seq(0.5, 3, length.out = n),
             1.6 + 0.8 * sin(seq(0, 3 * pi, length.out = n)))
  m <- diag(3) + mix * matrix(c(0, 1, 0, 1, 0, 1, 0, 1, 0), 3)
  (z * s) %*% m
}

# Row t is non-zero only in column (t - 1) %% 3 + 1, so with center = FALSE
# every window's matrix is exactly diagonal and its eigenvectors are the
# axes; the columns' amplitudes cross, so the descending order changes.
diagonal_series <- function(n = 120, seed = 11) {
  set.seed(seed)
  amp <- cbind(seq(3, 0.5, length.out = n), seq(0.5, 3, length.out = n),
               rep(1.6, n))
  x <- matrix(0, n, 3)
  idx <- cbind(seq_len(n), (seq_len(n) - 1) %% 3 + 1)
  x[idx] <- amp[idx] * stats::rnorm(n)
  x
}

# The matching rule, written independently: per-column best
# matches when they are all different, otherwise repeatedly the largest
# remaining |similarity| among unassigned pairs (first maximum in column-major
# scan order).
ref_match <- function(s) {
  a <- abs(s)
  n <- ncol(a)
  m <- apply(a, 2, which.max)
  if (!anyDuplicated(m)) return(list(match = m, collided = FALSE))
  m <- integer(n)
  free_cur <- free_prev <- rep(TRUE, n)
  for (step in seq_len(n)) {
    best <- -1
    for (k in which(free_prev)) for (j in which(free_cur)) {
      if (a[j, k] > best) {
        best <- a[j, k]; bj <- j; bk <- k
      }
    }
    m[bk] <- bj
    free_cur[bj] <- FALSE
    free_prev[bk] <- FALSE
  }
  list(match = m, collided = TRUE)
}

# The ordering pass applied in R to unordered results; also reports the
# windows at which the per-column best matches collided.
ref_order <- function(res) {
  values <- unclass(res$values)
  dimnames(values) <- NULL
  vectors <- res$vectors
  p <- dim(vectors)[1]
  k <- dim(vectors)[2]  # p, or the leading k with n_comps
  collided <- integer()
  for (i in seq_len(dim(vectors)[3])[-1]) {
    v <- matrix(vectors[, , i], p)
    w <- matrix(vectors[, , i - 1], p)
    if (anyNA(v) || anyNA(w)) next
    s <- crossprod(v, w)
    mm <- ref_match(s)
    if (mm$collided) collided <- c(collided, i)
    d <- s[cbind(mm$match, seq_len(k))]
    vectors[, , i] <- v[, mm$match, drop = FALSE] %*%
      diag(ifelse(d < 0, -1, 1), k)
    values[i, ] <- values[i, mm$match]
  }
  list(values = values, vectors = vectors, collided = collided)
}

complete_windows <- function(res) which(!is.na(res$values[, 1]))

test_that("ordered slices stay orthonormal eigenvectors of their own window", {
  x <- crossing_series()
  width <- 25
  un <- quintarel(x, width)
  or <- quintarel(x, width, order = TRUE)
  ok <- complete_windows(un)
  expect_identical(complete_windows(or), ok)
  expect_true(all(is.na(or$values[-ok, ])))
  expect_true(all(is.na(or$vectors[, , -ok])))

  resid <- unit <- ortho <- numeric(length(ok))
  perm <- logical(length(ok))
  for (n in seq_along(ok)) {
    i <- ok[n]
    win <- ref_window(i, width, rep(1, width))
    s <- ref_window_cov(x[win$rows, , drop = FALSE], win$w, min_obs = width)
    v <- or$vectors[, , i]
    lambda <- unname(or$values[i, ])
    # S v = lambda v, with the value in the same position as its vector.
    resid[n] <- max(abs(s %*% v - v %*% diag(lambda))) / max(abs(lambda))
    unit[n] <- max(abs(colSums(v^2) - 1))
    ortho[n] <- max(abs(crossprod(v) - diag(3)))
    # Each row is a permutation of the window's own eigenvalues (moved, not
    # recomputed, so they are equal exactly).
    perm[n] <- identical(sort(unname(or$values[i, ])), sort(unname(un$values[i, ])))
  }
  expect_lt(max(resid), 1e-8)
  expect_lt(max(unit), 1e-12)
  expect_lt(max(ortho), 1e-12)
  expect_true(all(perm))

  # The series does make the pass work: positions and signs both change.
  not_descending <- vapply(ok, function(i) is.unsorted(-or$values[i, ]), logical(1))
  flipped <- vapply(ok, function(i) {
    d <- crossprod(or$vectors[, , i], un$vectors[, , i])
    any(abs(d - round(d)) < 1e-12 & round(d) == -1)
  }, logical(1))
  expect_gt(sum(not_descending), 10)
  expect_gt(sum(flipped), 10)
})

test_that("matched vectors of consecutive windows have positive dot products", {
  x <- crossing_series()
  or <- quintarel(x, 25, order = TRUE)
  ok <- complete_windows(or)
  pairs <- ok[(ok - 1) %in% ok]
  expect_gt(length(pairs), 100)
  dots <- vapply(pairs, function(i) {
    min(diag(crossprod(or$vectors[, , i], or$vectors[, , i - 1])))
  }, numeric(1))
  expect_true(all(dots > 0))
  # The first complete window is never changed.
  un <- quintarel(x, 25)
  expect_identical(or$vectors[, , ok[1]], un$vectors[, , ok[1]])
  expect_identical(or$values[ok[1], ], un$values[ok[1], ])
})

test_that("the pass agrees with the one-to-one matching rule, collisions included", {
  # Short windows of independent columns rotate a lot from one window to the
  # next, so two previous vectors often prefer the same current vector.
  set.seed(3)
  x <- matrix(stats::rnorm(300 * 3), 300, 3)
  un <- quintarel(x, 5)
  or <- quintarel(x, 5, order = TRUE)
  ref <- ref_order(un)
  expect_gt(length(ref$collided), 5)
  got <- unclass(or$values)
  dimnames(got) <- NULL
  expect_equal(got, ref$values, tolerance = 1e-12)
  expect_equal(or$vectors, ref$vectors, tolerance = 1e-12)
  for (i in ref$collided) {
    v <- or$vectors[, , i]
    expect_equal(unname(crossprod(v)), diag(3), tolerance = 1e-12)
    expect_identical(sort(unname(or$values[i, ])), sort(unname(un$values[i, ])))
    expect_true(all(diag(crossprod(v, or$vectors[, , i - 1])) > 0))
  }
})

test_that("two previous vectors preferring one current vector give a permutation", {
  # center = FALSE, width 2, equal weights: the window's matrix is the plain
  # sum of its two outer products. Window 2 is diag(4, 16) (vectors e2, e1);
  # window 3 is [[25, 15], [15, 25]], whose vectors lie at 45 degrees, so
  # every similarity has the same magnitude and both previous vectors have
  # current vector 1 as their best match.
  x <- rbind(c(2, 0), c(0, 4), c(5, 3))
  un <- quintarel(x, 2, center = FALSE)
  or <- quintarel(x, 2, center = FALSE, order = TRUE)
  expect_equal(unname(un$values[2:3, ]), rbind(c(16, 4), c(40, 10)))
  s <- abs(crossprod(un$vectors[, , 3], un$vectors[, , 2]))
  expect_identical(unname(apply(s, 2, which.max)), c(1L, 1L))

  # Window 3 keeps both of its own eigenpairs, each once.
  expect_identical(unname(or$values[3, ]), unname(un$values[3, ]))
  v <- unname(or$vectors[, , 3])
  expect_equal(crossprod(v), diag(2), tolerance = 1e-14)
  expect_equal(abs(v), matrix(sqrt(0.5), 2, 2), tolerance = 1e-14)
  expect_true(all(diag(crossprod(v, or$vectors[, , 2])) > 0))
  expect_equal(v %*% diag(unname(or$values[3, ])) %*% t(v),
               matrix(c(25, 15, 15, 25), 2), tolerance = 1e-12)
  # Window 2 follows an NA window and stays as it was.
  expect_identical(or$vectors[, , 2], un$vectors[, , 2])
})

test_that("eigenvalues move with their vectors across crossings", {
  # Exactly diagonal window matrices: the ordered result keeps every column
  # of x at the position it had in the first window, and each value is that
  # column's second moment.
  x <- diagonal_series()
  width <- 12
  un <- quintarel(x, width, center = FALSE)
  or <- quintarel(x, width, center = FALSE, order = TRUE)
  ok <- complete_windows(un)
  axis_of <- function(v) apply(abs(v), 2, which.max)
  orders <- unique(t(vapply(ok, function(i) axis_of(un$vectors[, , i]), integer(3))))
  expect_gt(nrow(orders), 2)   # the descending order does change

  first <- or$vectors[, , ok[1]]
  same <- vapply(ok, function(i) identical(or$vectors[, , i], first), logical(1))
  expect_true(all(same))
  pos <- axis_of(first)
  moments <- t(vapply(ok, function(i) {
    win <- ref_window(i, width, rep(1, width))
    diag(ref_window_cov(x[win$rows, , drop = FALSE], win$w, center = FALSE))
  }, numeric(3)))
  expect_equal(unname(or$values[ok, ]), moments[, pos], tolerance = 1e-10)
})

test_that("the chain restarts after an NA window", {
  x <- crossing_series()
  width <- 25
  gap <- 90
  x[gap, 2] <- NA
  un <- quintarel(x, width)
  or <- quintarel(x, width, order = TRUE)
  na_rows <- which(is.na(un$values[, 1]))
  expect_true(all(gap:(gap + width - 1) %in% na_rows))
  after <- gap + width
  expect_false(after %in% na_rows)
  expect_true(all(is.na(or$values[na_rows, ])))

  # The window right after the gap keeps descending order and solver signs.
  expect_identical(or$values[after, ], un$values[after, ])
  expect_identical(or$vectors[, , after], un$vectors[, , after])
  expect_false(is.unsorted(-or$values[after, ]))

  # Later windows follow it.
  later <- (after + 1):nrow(x)
  dots <- vapply(later, function(i) {
    min(diag(crossprod(or$vectors[, , i], or$vectors[, , i - 1])))
  }, numeric(1))
  expect_true(all(dots > 0))
  # And before the gap the ordering had moved away from descending order, so
  # the restart is visible.
  before <- (width + 1):(gap - 1)
  expect_true(any(vapply(before, function(i) is.unsorted(-or$values[i, ]),
                         logical(1))))
})

test_that("fewer than two windows or one column leave the results unchanged", {
  x <- crossing_series(n = 40)
  # one row: a single window
  # (the results differ only in the settings they record)
  expect_identical(quintarel(x[1, , drop = FALSE], 1, min_obs = 1, order = TRUE),
                   quintarel(x[1, , drop = FALSE], 1, min_obs = 1),
                   ignore_attr = "settings")
  # no rows
  empty <- x[0, , drop = FALSE]
  expect_identical(quintarel(empty, 2, order = TRUE), quintarel(empty, 2),
                   ignore_attr = "settings")
  # two rows, only the second window complete
  two <- x[1:2, ]
  expect_identical(quintarel(two, 2, order = TRUE), quintarel(two, 2),
                   ignore_attr = "settings")

  # one column, as a matrix and as a vector
  one <- x[, 1, drop = FALSE]
  or <- quintarel(one, 10, order = TRUE)
  expect_identical(or, quintarel(one, 10), ignore_attr = "settings")
  expect_true(all(or$vectors[!is.na(or$vectors)] == 1))
  expect_identical(quintarel(x[, 2], 10, order = TRUE), quintarel(x[, 2], 10),
                   ignore_attr = "settings")
})

test_that("order = TRUE works with weights, scale and the offline path", {
  x <- crossing_series()
  w <- 0.95^(29:0)
  for (online in c(TRUE, FALSE)) for (scale in c(FALSE, TRUE)) {
    un <- quintarel(x, 30, weights = w, scale = scale, online = online)
    or <- quintarel(x, 30, weights = w, scale = scale, online = online,
                    order = TRUE)
    ref <- ref_order(un)
    got <- unclass(or$values)
    dimnames(got) <- NULL
    expect_equal(got, ref$values, tolerance = 1e-12)
    expect_equal(or$vectors, ref$vectors, tolerance = 1e-12)
    expect_identical(dimnames(or$values), dimnames(un$values))
  }
})

test_that("long runs keep the rule across decomposition blocks and gaps", {
  # Each window is linked to the one before by the thread that decomposes
  # it, except the first of each block of 256 windows, which the ordering
  # pass links itself; the arrangement must carry through both kinds, NA
  # gaps, collisions, the incremental updates (6 or more columns) and the
  # leading components of a wide input.
  set.seed(21)
  cases <- list(
    list(p = 3, width = 6, n_comps = NULL, gap = 400:404),
    list(p = 8, width = 14, n_comps = NULL, gap = 600),
    list(p = 8, width = 14, n_comps = 2, gap = integer()),
    list(p = 24, width = 40, n_comps = 3, gap = 300)
  )
  for (cs in cases) {
    x <- matrix(stats::rnorm(900 * cs$p), 900, cs$p) %*%
      diag(seq(1, 1.3, length.out = cs$p))
    x[cs$gap, 1] <- NA
    un <- quintarel(x, cs$width, n_comps = cs$n_comps)
    or <- quintarel(x, cs$width, n_comps = cs$n_comps, order = TRUE)
    ref <- ref_order(un)
    label <- sprintf("p = %d, n_comps = %s", cs$p, format(cs$n_comps))
    expect_gt(length(ref$collided), 0, label = label)
    got <- unclass(or$values)
    dimnames(got) <- NULL
    expect_equal(got, ref$values, tolerance = 1e-12, label = label)
    expect_equal(or$vectors, ref$vectors, tolerance = 1e-12, label = label)
  }
})

test_that("an arrangement carries across a cut up to the first NA window", {
  # Windows holding the vectors of the window before the cut swapped, the
  # first negated; the third window is NA, so the chain restarts after it.
  e <- diag(3)[, 1:2]
  piece <- function() {
    vectors <- array(cbind(e[, 2], -e[, 1]), c(3, 2, 4))
    vectors[, , 3] <- NA
    values <- matrix(c(2, 1), 4, 2, byrow = TRUE)
    values[3, ] <- NA
    list(values = values, vectors = vectors)
  }
  given <- piece()
  got <- .Call(quintarel:::C_carry_order, given$values,
               given$vectors, e)
  want <- piece()
  want$vectors[, , 1:2] <- e
  want$values[1:2, ] <- rep(c(1, 2), each = 2)
  expect_identical(got, want)
  # The arguments are left as they were.
  expect_identical(given, piece())
  # Nothing moves after a window before the cut with NA.
  expect_identical(.Call(quintarel:::C_carry_order, given$values,
                         given$vectors, e * NA),
                   piece())
})

test_that("components follow reference loadings as a per-window eigen() loop does", {
  x <- crossing_series(120)
  x_na <- x
  x_na[c(40, 41), 2] <- NA
  full <- stats::prcomp(x)$rotation
  market <- c(1, 1, 1)
  w <- 0.96^(29:0)
  cases <- list(
    list(label = "full rotation", reference = full),
    list(label = "a market vector", reference = market),
    list(label = "two columns, weights, missing rows", x = x_na,
         reference = full[, 2:1] * 3, weights = w, min_obs = 25),
    list(label = "two components", reference = full[, 1:2], n_comps = 2),
    list(label = "one of two components", reference = -market,
         n_comps = 2, weights = w)
  )
  for (cs in cases) {
    xc <- cs$x %||% x
    k <- cs$n_comps %||% ncol(xc)
    fit <- quintarel(xc, 30, weights = cs$weights, order = cs$reference,
                     min_obs = cs$min_obs %||% 30, n_comps = cs$n_comps)
    want <- ref_reference_order(xc, 30, cs$reference, k,
                                weights = cs$weights %||% rep(1, 30),
                                min_obs = cs$min_obs %||% 30)
    r <- NCOL(cs$reference)
    expect_equal(unname(fit$values), want$values, tolerance = 1e-10,
                 label = cs$label)
    # The matched vectors carry the reference's signs; the others the
    # rule of an unordered result, which eigen() does not follow.
    got <- fit$vectors
    dimnames(got) <- NULL
    expect_equal(got[, seq_len(r), , drop = FALSE],
                 want$vectors[, seq_len(r), , drop = FALSE],
                 tolerance = 1e-10, label = cs$label)
    if (r < k)
      expect_equal(abs(got[, -seq_len(r), , drop = FALSE]),
                   abs(want$vectors[, -seq_len(r), , drop = FALSE]),
                   tolerance = 1e-10, label = cs$label)
  }
})

test_that("ordering by reference is the same in chunks, on threads and on wide windows", {
  x <- crossing_series(150)
  ref <- stats::prcomp(x)$rotation[, c(2, 1)]
  one <- quintarel(x, 25, order = ref)
  chunked <- with_plan(function() future::plan(future::sequential),
                       quintarel(x, 25, order = ref, chunks = 4))
  expect_same_as_one_call(chunked, one, label = "chunks")
  old <- options(quintarel.threads = 1)
  serial <- quintarel(x, 25, order = ref)
  options(old)
  expect_identical(serial$vectors, one$vectors)
  # Windows narrower than the columns: the leading pairs of the Gram side.
  set.seed(9)
  wide <- matrix(stats::rnorm(200 * 60), 200, 60) +
    stats::rnorm(200) %o% seq(0.5, 1.5, length.out = 60)
  market <- rep(1, 60)
  fit <- quintarel(wide, 30, n_comps = 3, order = market)
  plain <- quintarel(wide, 30, n_comps = 3)
  done <- !is.na(fit$values[, 1])
  expect_true(any(done))
  for (i in which(done)) {
    sim <- drop(crossprod(plain$vectors[, , i], market))
    j <- which.max(abs(sim))
    expect_equal(fit$vectors[, 1, i], sign(sim[j]) * plain$vectors[, j, i])
    expect_equal(fit$values[i, ], plain$values[i, c(j, setdiff(1:3, j))])
  }
  expect_output(print(fit), "order = reference loadings \\(1 column, followed by pc1\\)")
})

test_that("reference loadings are checked against x", {
  x <- crossing_series(60)
  bad <- list(list(matrix(1, 2, 2), "one row per column of 'x' \\(3\\), not 2"),
              list(matrix(1, 3, 3), "from 1 to 2 columns", 2),
              list(cbind(c(1, 0, 0), 0), "column 2 of the reference loadings in 'order' is zero"),
              list(c(1, NA, 1), "must be finite"))
  for (b in bad) {
    err <- tryCatch(quintarel(x, 20, order = b[[1]],
                              n_comps = if (length(b) > 2) b[[3]]),
                    error = identity)
    expect_s3_class(err, "quintarel_argument_error")
    expect_identical(err$argument, "order")
    expect_match(conditionMessage(err), b[[2]])
  }
  # A logical or a numeric scalar is still a flag.
  expect_identical(quintarel(x, 20, order = 1)$vectors,
                   quintarel(x, 20, order = TRUE)$vectors)
})
