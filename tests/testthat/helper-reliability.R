# Direct calls of the two .Call routines with every argument by position, and
# helpers for the reliability tests (references, environment, heap use).

eigen_call <- function(x, width, weights = rep(1, width), center = TRUE,
                       scale = FALSE, order = FALSE, min_obs = width,
                       complete_obs = TRUE, propagate_na = FALSE,
                       online = TRUE, n_comps = NULL) {
  .Call(quintarel:::`_quintarel_quintarel`, x, width, weights, center, scale,
        order, min_obs, complete_obs, propagate_na, online, NA_integer_,
        n_comps, NULL, quintarel:::time_source(x), FALSE)
}

pcr_call <- function(x, y, width, n_comps = NCOL(x), weights = rep(1, width),
                     intercept = TRUE, center = TRUE, scale = FALSE,
                     min_obs = width, complete_obs = TRUE,
                     propagate_na = FALSE, online = TRUE) {
  .Call(quintarel:::`_quintarel_roll_pcr`, x, y, width, n_comps, weights,
        intercept, center, scale, min_obs, complete_obs, propagate_na, online,
        NA_integer_, NULL, quintarel:::time_source(x, y), FALSE)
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
