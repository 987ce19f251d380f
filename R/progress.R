# Progress of long calls through progressr, silent unless the user has asked
# for progress reports (progressr::handlers(), with_progress()), as
# progressr always is. A call expected to end within a few seconds gets no
# reporter at all, so that short calls, and loops of many of them, pay
# nothing.

# Rough seconds a call takes: per window, the eigen decomposition (about
# 10 p^3 flops for dsyevd with vectors) and the moments (about 4 p^2 flops
# updated online, 2 width p^2 recomputed), at 1e9 flops per second and
# thread, a pessimistic rate for LAPACK at these sizes.
expected_seconds <- function(n_windows, p, width, online = TRUE, threads = 1L) {
  per_window <- 10 * p^3 + if (online) 4 * p^2 else 2 * width * p^2
  n_windows * per_window / (1e9 * max(1, threads))
}

# A function of one number (units of work done since its last call) that
# reports `total` units through a progressr progressor living as long as the
# caller's frame, or NULL when the call is expected to take less than
# `min_seconds`, or progressr is not installed. The C++ side (host/progress.h)
# calls it as windows are finished, at most five times a second.
progress_reporter <- function(total, seconds, min_seconds = 3,
                              envir = parent.frame()) {
  if (!is.finite(seconds) || seconds < min_seconds || !(total > 0))
    return(NULL)
  if (!requireNamespace("progressr", quietly = TRUE)) return(NULL)
  p <- progressr::progressor(steps = total, envir = envir)
  function(units) p(amount = units)
}

# The reporter of one call of quintarel() or roll_pcr(), or NULL. It is made
# in the caller's frame, so that the progressor ends with that call. Arguments
# the checks will refuse give no estimate and no reporter: their error comes
# from the checks.
# `windows`: the windows the call decomposes (fewer than the rows with a
# step).
call_progress <- function(x, width, online, threads, envir = parent.frame(),
                          windows = NROW(x)) {
  if (!estimable(width, online)) return(NULL)
  seconds <- expected_seconds(windows, NCOL(x), width, as.logical(online),
                              if (is.na(threads)) 2L else threads)
  progress_reporter(windows, seconds, envir = envir)
}

# Whether `width` and `online` are of the kinds the checks accept (a plain
# number; one logical or number), so that an estimate from them can neither
# fail nor warn. Tested here rather than caught: a condition handler costs a
# small call more than the estimate itself.
estimable <- function(width, online) {
  is.numeric(width) && !is.object(width) && length(width) == 1L &&
    (is.logical(online) || is.numeric(online)) && !is.object(online) &&
    length(online) == 1L && !is.na(online)
}
