# Checks of the methods' arguments, each written once. Their errors are
# argument errors (see stop_argument()) raised for `call`, by default the
# call of the method that asks.

# Component numbers: whole numbers from 1 to `p`, at least one.
check_comps <- function(comps, p, call = sys.call(sys.parent())) {
  if (!is.numeric(comps) || !length(comps) || anyNA(comps) ||
      any(comps < 1) || any(comps > p) || any(comps != round(comps)))
    stop_argument("comps", "'comps' must be component numbers from 1 to %d",
                  p, call = call)
  as.integer(comps)
}

# A lag in windows: a whole number of at least 0.
check_lag <- function(lag, call = sys.call(sys.parent())) {
  if (!is.numeric(lag) || length(lag) != 1 || is.na(lag) || lag < 0 ||
      lag != round(lag))
    stop_argument("lag", "'lag' must be a whole number of at least 0",
                  call = call)
  as.integer(lag)
}

# A scalar as the user wrote it, for messages.
shown <- function(v) {
  if (is.null(v)) return("NULL")
  text <- paste(deparse(v, width.cutoff = 60L, nlines = 1L), collapse = "")
  if (nchar(text) > 40) paste0(substr(text, 1, 37), "...") else text
}
