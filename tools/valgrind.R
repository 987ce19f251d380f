# A representative session for valgrind: both routines online and offline,
# with ordering and several responses, argument errors, conversion errors,
# the size limit, and warnings that are muffled, turned into errors
# (options(warn = 2)) or left by a handler's restart, the last ones repeated
# so that anything a call failed to free would show as definitely lost.
library(quintarel)
# The routines with their trailing arguments (thread count and the like) at
# their defaults, so that the calls below name only the window arguments.
Q <- function(x, ...) do.call(.Call, c(list(quintarel:::`_quintarel_quintarel`, x), list(...),
                                       list(NA_integer_, NULL, NULL,
                                            quintarel:::time_source(x), FALSE)))
P <- function(x, y, ...) do.call(.Call, c(list(quintarel:::`_quintarel_roll_pcr`, x, y), list(...),
                                          list(NA_integer_, NULL,
                                               quintarel:::time_source(x, y), FALSE)))

set.seed(1)
n <- 120
x <- matrix(rnorm(n * 3), n, 3)
x[c(10, 50), 2] <- NA
y <- drop(x %*% c(1, -1, 0.5)) + rnorm(n)
decay <- 0.95^(29:0)
bumpy <- runif(30, 0.5, 1.5)

quiet <- function(expr) invisible(tryCatch(expr, error = function(e) NULL))
warn2 <- function(expr) {
  old <- options(warn = 2); on.exit(options(old))
  quiet(expr)
}

# Results.
a <- Q(x, 30L, decay, TRUE, FALSE, TRUE, 10L, TRUE, FALSE, TRUE)
b <- Q(x, 30L, bumpy, TRUE, TRUE, TRUE, 10L, FALSE, TRUE, FALSE)
c1 <- P(x, y, 30L, 2L, decay, TRUE, TRUE, FALSE, 30L, TRUE, FALSE, TRUE)
c2 <- P(x, cbind(y, -y), 30L, 3L, bumpy, TRUE, TRUE, FALSE, 30L, TRUE,
            TRUE, FALSE)
d <- Q(rnorm(40), 5L, rep(1, 5), TRUE, FALSE, FALSE, 5L, TRUE, FALSE, TRUE)
e <- Q(matrix(0, 0, 3000), 5L, 1, TRUE, FALSE, TRUE, 5L, TRUE, FALSE, TRUE)

# Errors: checks, conversions, size limit, attributes R refuses.
for (k in 1:5) {
  quiet(Q(x, 0L, decay, TRUE, FALSE, FALSE, 10L, TRUE, FALSE, TRUE))
  quiet(Q(x, "30", decay, TRUE, FALSE, FALSE, 10L, TRUE, FALSE, TRUE))
  quiet(P(x, y[-1], 30L, 2L, decay, TRUE, TRUE, FALSE, 30L, TRUE, FALSE, TRUE))
  quiet(P(x, y, 30L, 0L, decay, TRUE, TRUE, FALSE, 30L, TRUE, FALSE, TRUE))
  quiet(Q(matrix(0, 1, 70000), 2L, 1, TRUE, FALSE, FALSE, 2L, TRUE, FALSE, TRUE))
  quiet(Q(factor(letters), 2L, rep(1, 2), TRUE, FALSE, FALSE, 2L, TRUE, FALSE, TRUE))
}

# Warnings: muffled, as errors, and left by a restart.
for (k in 1:10) {
  withCallingHandlers(
    P(x, y, 30L, 2L, decay, FALSE, FALSE, TRUE, 30L, FALSE, FALSE, TRUE),
    warning = function(w) invokeRestart("muffleWarning"))
  warn2(Q(x, 30L, bumpy, TRUE, FALSE, TRUE, 10L, TRUE, FALSE, TRUE))
  warn2(P(x, y, 30L, 2L, decay, TRUE, TRUE, FALSE, 30L, FALSE, FALSE, TRUE))
  warn2(P(x, y, 30L, 2L, decay, TRUE, FALSE, FALSE, 30L, TRUE, FALSE, TRUE))
  warn2(Q(x, 1e10, decay, TRUE, FALSE, FALSE, 10L, TRUE, FALSE, TRUE))
  warn2(Q(x + 1i, 30L, decay, TRUE, FALSE, FALSE, 10L, TRUE, FALSE, TRUE))
  tryCatch(Q(x, 30L, bumpy, TRUE, FALSE, FALSE, 10L, TRUE, FALSE, TRUE),
           warning = function(w) "caught")
  tryCatch(P(x, y, 30L, 2L, bumpy, TRUE, TRUE, TRUE, 30L, TRUE, FALSE, TRUE),
           warning = function(w) "caught")
}

# The calls after all that still agree with the first ones.
stopifnot(identical(a, Q(x, 30L, decay, TRUE, FALSE, TRUE, 10L, TRUE, FALSE, TRUE)),
          identical(c1, P(x, y, 30L, 2L, decay, TRUE, TRUE, FALSE, 30L, TRUE,
                                FALSE, TRUE)))
cat(sprintf("valgrind session done (process %d)\n", Sys.getpid()))
