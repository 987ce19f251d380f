# Direct calls of the .Call routines of quintarel(), roll_pcr() and
# roll_cov(), their settings built by the package's routine_settings(), and
# helpers for the reliability tests (references, environment, heap use).

# The one builder of the routines' settings, as the package calls it.
routine_settings <- quintarel:::routine_settings

eigen_call <- function(x, width, weights = rep(1, width), center = TRUE,
                       scale = FALSE, order = FALSE, min_obs = width,
                       complete_obs = TRUE, propagate_na = FALSE,
                       online = TRUE, n_comps = NULL) {
  .Call(quintarel:::C_roll_eigen, routine_settings(
    "eigen", x = x, width = width, weights = weights, center = center,
    scale = scale, order = order, min_obs = min_obs,
    complete_obs = complete_obs, propagate_na = propagate_na,
    online = online, n_comps = n_comps, time = quintarel:::time_source(x)))
}

cov_call <- function(x, width, ...) {
  .Call(quintarel:::C_roll_cov, routine_settings(
    "cov", x = x, width = width, ..., time = quintarel:::time_source(x)))
}

pcr_call <- function(x, y, width, n_comps = NCOL(x), weights = rep(1, width),
                     intercept = TRUE, center = TRUE, scale = FALSE,
                     min_obs = width, complete_obs = TRUE,
                     propagate_na = FALSE, online = TRUE) {
  # Simplified for one response as roll_pcr() simplifies it.
  quintarel:::simplified_pcr(.Call(quintarel:::C_roll_pcr, routine_settings(
    "pcr", x = x, y = y, width = width, n_comps = n_comps, weights = weights,
    intercept = intercept, center = center, scale = scale, min_obs = min_obs,
    complete_obs = complete_obs, propagate_na = propagate_na,
    online = online, time = quintarel:::time_source(x, y))))
}

# Evaluates `code` with the environment variables `vars` (a named character
# vector; NA unsets) and restores their previous values afterwards.
with_envvars <- function(vars, code) {
  old <- Sys.getenv(names(vars), unset = NA, names = TRUE)
  restore <- function(values) {
    for (name in names(values)) {
      if (is.na(values[[name]])) Sys.unsetenv(name)
      else do.call(Sys.setenv, stats::setNames(list(values[[name]]), name))
    }
  }
  on.exit(restore(old))
  restore(vars)
  force(code)
}

# Vector heap in use, in cells of 8 bytes, after a full collection.
heap_cells <- function() {
  gc(full = TRUE)
  gc(full = TRUE)["Vcells", "used"]
}
