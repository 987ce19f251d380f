# A representative session for valgrind: both routines online and offline,
# with ordering and several responses, argument errors, conversion errors,
# the size limit, and warnings that are muffled, turned into errors
# (options(warn = 2)) or left by a handler's restart, the last ones repeated
# so that anything a call failed to free would show as definitely lost.
library(quintarel)
# The routines with the settings they share with the wrappers given by name
# and the others (thread count and the like) at their defaults, as
# routine_settings() builds them.
settings <- quintarel:::routine_settings
Q <- function(x, ...) .Call(quintarel:::C_roll_eigen, settings(
  "eigen", x = x, ..., time = quintarel:::time_source(x)))
P <- function(x, y, ...) .Call(quintarel:::C_roll_pcr, settings(
  "pcr", x = x, y = y, ..., time = quintarel:::time_source(x, y)))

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
a <- Q(x, width = 30L, weights = decay, order = TRUE, min_obs = 10L)
b <- Q(x, width = 30L, weights = bumpy, scale = TRUE, order = TRUE, min_obs = 10L,
       complete_obs = FALSE, propagate_na = TRUE, online = FALSE)
c1 <- P(x, y, width = 30L, n_comps = 2L, weights = decay)
c2 <- P(x, cbind(y, -y), width = 30L, n_comps = 3L, weights = bumpy,
        propagate_na = TRUE, online = FALSE)
d <- Q(rnorm(40), width = 5L, weights = rep(1, 5))
e <- Q(matrix(0, 0, 3000), width = 5L, weights = 1, order = TRUE)

# Errors: checks, conversions, size limit, attributes R refuses.
for (k in 1:5) {
  quiet(Q(x, width = 0L, weights = decay, min_obs = 10L))
  quiet(Q(x, width = "30", weights = decay, min_obs = 10L))
  quiet(P(x, y[-1], width = 30L, n_comps = 2L, weights = decay))
  quiet(P(x, y, width = 30L, n_comps = 0L, weights = decay))
  quiet(Q(matrix(0, 1, 70000), width = 2L, weights = 1))
  quiet(Q(factor(letters), width = 2L, weights = rep(1, 2)))
}

# Warnings: muffled, as errors, and left by a restart.
for (k in 1:10) {
  withCallingHandlers(
    P(x, y, width = 30L, n_comps = 2L, weights = decay, intercept = FALSE,
      center = FALSE, scale = TRUE, complete_obs = FALSE),
    warning = function(w) invokeRestart("muffleWarning"))
  warn2(Q(x, width = 30L, weights = bumpy, order = TRUE, min_obs = 10L))
  warn2(P(x, y, width = 30L, n_comps = 2L, weights = decay, complete_obs = FALSE))
  warn2(P(x, y, width = 30L, n_comps = 2L, weights = decay, center = FALSE))
  warn2(Q(x, width = 1e10, weights = decay, min_obs = 10L))
  warn2(Q(x + 1i, width = 30L, weights = decay, min_obs = 10L))
  tryCatch(Q(x, width = 30L, weights = bumpy, min_obs = 10L),
           warning = function(w) "caught")
  tryCatch(P(x, y, width = 30L, n_comps = 2L, weights = bumpy, scale = TRUE),
           warning = function(w) "caught")
}

# The calls after all that still agree with the first ones.
stopifnot(identical(a, Q(x, width = 30L, weights = decay, order = TRUE, min_obs = 10L)),
          identical(c1, P(x, y, width = 30L, n_comps = 2L, weights = decay)))
cat(sprintf("valgrind session done (process %d)\n", Sys.getpid()))
