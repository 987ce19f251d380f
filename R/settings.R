# What crosses .Call: one named list of settings per call, and the outputs
# of the regression.
#
# Each routine takes a single argument, the named list that
# routine_settings() builds: every setting as the caller gave it, which the
# library's checks read by name, each once, in the routine's argument order
# (src/moments/checks.cpp). The library refuses a list that lacks a name it
# reads or holds one it does not read, and R refuses a misspelled argument of
# routine_settings(), so a mistake of the package's own code fails loudly
# instead of leaving a setting at some default. Every caller (the wrappers,
# the chunks' jobs, the tests and tools/valgrind.R) builds its list here.

# The settings each routine reads, in the order the library checks them.
routine_setting_names <- list(
  eigen = c("x", "width", "weights", "obs_weights", "center", "scale",
            "order", "min_obs", "complete_obs", "propagate_na", "online",
            "threads", "n_comps", "step", "at", "progress", "time",
            "row_names", "window_names", "checks_only"),
  pcr = c("x", "y", "width", "n_comps", "weights", "obs_weights",
          "intercept", "center", "scale", "min_obs", "complete_obs",
          "propagate_na", "online", "threads", "step", "at", "progress",
          "time", "checks_only"),
  cov = c("x", "width", "weights", "obs_weights", "center", "scale",
          "min_obs", "complete_obs", "propagate_na", "online", "threads",
          "step", "at", "progress", "time", "row_names", "window_names",
          "checks_only"))

# The settings of one call of `routine` ("eigen", "pcr" or "cov"), in the
# order of routine_setting_names, which is also the order in which the
# caller's arguments are evaluated, as .Call evaluated them (the wrappers'
# call_routine() gives the conditions of that evaluation the user's call).
# The defaults are the wrappers' for the user's arguments (`step = 1` and
# no `at`: every window); the others are the library's: `threads` NA (its
# default), no `progress` reporter, no `time` source, no labels of the
# computed windows and `checks_only = FALSE` (compute the windows). An
# argument that the routine does not read is refused. The body is written
# below, from routine_setting_names, as one plain list() per routine: a
# small call is made in loops over thousands of series, and looking the
# settings up by name (mget(), the names of sys.call()) cost it several
# times what building the list does.
routine_settings <- function(routine, x, y = NULL, width, n_comps = NULL,
                             weights = NULL, obs_weights = NULL,
                             intercept = TRUE, center = TRUE,
                             scale = FALSE, order = FALSE, min_obs = width,
                             complete_obs = TRUE, propagate_na = FALSE,
                             online = TRUE, threads = NA_integer_,
                             step = 1, at = NULL, progress = NULL,
                             time = NULL, row_names = NULL, window_names = NULL,
                             checks_only = FALSE) NULL

# For each routine, the refusal of every argument it does not read that the
# caller gave, then the list of those it reads, by name.
body(routine_settings) <- local({
  settings <- setdiff(names(formals(routine_settings)), "routine")
  branches <- lapply(names(routine_setting_names), function(routine) {
    read <- routine_setting_names[[routine]]
    refusals <- lapply(setdiff(settings, read), function(name) bquote(
      if (!missing(.(as.name(name))))
        stop(.(sprintf("routine '%s' takes no setting '%s'", routine, name)))))
    values <- lapply(read, as.name)
    names(values) <- read
    as.call(c(as.name("{"), refusals, as.call(c(as.name("list"), values))))
  })
  names(branches) <- names(routine_setting_names)
  as.call(c(as.name("switch"), as.name("routine"), branches,
            quote(stop(sprintf("there is no routine '%s'", routine)))))
})

# The outputs of a regression, in the order of the result: each is, from the
# routine on, a list of one matrix per response (with a row per window), and
# roll_pcr() gives a single response its matrix alone. The library's table
# of the same outputs is pcr_fields in src/pcr/roll_pcr.cpp.
pcr_outputs <- c("coefficients", "r.squared", "std.error", "t.value",
                 "sigma", "rss", "nobs", "n_eff", "df.residual",
                 "adj.r.squared", "fstatistic")

# A regression's result as users see it: for one response (a vector y, or a
# matrix of one column) each output is the response's matrix, for any other
# number the list of their matrices named after the responses.
simplified_pcr <- function(out) {
  if (length(out[[pcr_outputs[1L]]]) != 1L) return(out)
  out[pcr_outputs] <- unlist(out[pcr_outputs], recursive = FALSE,
                             use.names = FALSE)
  out
}
