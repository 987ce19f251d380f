# What do weights per row (obs_weights) cost with exponential weights by age:
# quintarel() and roll_cov() with them against the same calls without them
# (target: at most 1.2), and, to show that they stay on the online path, the
# same call with online = FALSE; and quintarel(n_comps = 3) on windows
# narrower than the universe (the Gram side) with and without them. Sides
# alternate in rounds; the best of each is kept. Run from the top of the checkout: `Rscript bench/obs_weights.R`
# (BENCH_QUICK=1 for small sizes).
source(file.path("bench", "common.R"))
bench_header("obs_weights")

rounds <- bench_rounds(3)
width <- 250L
n <- if (quick) 2000L else 10000L
age <- exp_weights(width, half_life = 60)
# Every window keeps enough rows of positive weight to be decomposed.
least <- 200L
rows <- list()
for (p in c(10L, 50L)) {
  x <- bench_x(n, p, "factor")
  set.seed(2)
  obs <- runif(n, 0.5, 2)
  obs[sample(n, n %/% 20)] <- 0
  tm <- alternate(list(
    quintarel = function() time_best(function()
      quintarel(x, width, weights = age, min_obs = least), 1),
    quintarel_obs = function() time_best(function()
      quintarel(x, width, weights = age, min_obs = least,
                obs_weights = obs), 1),
    roll_cov = function() time_best(function()
      roll_cov(x, width, weights = age), 1),
    roll_cov_obs = function() time_best(function()
      roll_cov(x, width, weights = age, obs_weights = obs), 1),
    roll_cov_offline = function() time_best(function()
      roll_cov(x, width, weights = age, obs_weights = obs, online = FALSE),
      1)), rounds)
  s <- function(name) tm[[name]][["wall"]]
  rows[[length(rows) + 1]] <- data.frame(
    p = p,
    "quintarel s" = sprintf("%.3f", s("quintarel")),
    "with obs_weights s" = sprintf("%.3f", s("quintarel_obs")),
    "ratio" = sprintf("%.2f (<= 1.2)", s("quintarel_obs") / s("quintarel")),
    "roll_cov s" = sprintf("%.3f", s("roll_cov")),
    "with obs_weights s " = sprintf("%.3f", s("roll_cov_obs")),
    "ratio " = sprintf("%.2f (<= 1.2)", s("roll_cov_obs") / s("roll_cov")),
    "offline / online" = sprintf("%.1f", s("roll_cov_offline") /
                                           s("roll_cov_obs")),
    check.names = FALSE)
}
print(do.call(rbind, rows), row.names = FALSE)

# Wide windows: fewer rows than columns, the leading components from each
# window's Gram matrix.
wide_n <- if (quick) 600L else 2000L
wide_width <- 100L
x <- bench_x(wide_n, 300L, "factor")
set.seed(2)
obs <- runif(wide_n, 0.5, 2)
obs[sample(wide_n, wide_n %/% 20)] <- 0
age <- exp_weights(wide_width, half_life = 30)
tm <- alternate(list(
  wide = function() time_best(function()
    quintarel(x, wide_width, weights = age, n_comps = 3, min_obs = 80), 1),
  wide_obs = function() time_best(function()
    quintarel(x, wide_width, weights = age, n_comps = 3, min_obs = 80,
              obs_weights = obs), 1)), rounds)
invisible(bench_counters())
invisible(quintarel(x, wide_width, weights = age, n_comps = 3, min_obs = 80,
                    obs_weights = obs))
engines <- bench_counters()$engines
cat(sprintf(paste0("\nwide windows (%d x 300, width %d, n_comps = 3): %.3f s,",
                   " with obs_weights %.3f s, ratio %.2f (<= 1.2);",
                   " windows by engine with them: %s\n"),
            wide_n, wide_width, tm$wide[["wall"]], tm$wide_obs[["wall"]],
            tm$wide_obs[["wall"]] / tm$wide[["wall"]],
            paste(names(engines)[engines > 0], engines[engines > 0],
                  collapse = ", ")))
