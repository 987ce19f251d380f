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

# The new rows of a method as a plain matrix of `p` columns and, when `n`
# is given, `n` rows (one per window); a data frame is taken as quintarel()
# takes one.
check_newdata <- function(newdata, p, n = NULL,
                          call = sys.call(sys.parent())) {
  x <- plain_matrix(as_numeric_input(newdata, "newdata", call = call))
  if ((!is.null(n) && nrow(x) != n) || ncol(x) != p)
    stop_argument("newdata",
                  "'newdata' must have %s%d column%s: it has %d row%s and %d column%s",
                  if (is.null(n)) "" else sprintf("%d rows (one per window) and ", n),
                  p, plural(p), nrow(x), plural(nrow(x)), ncol(x),
                  plural(ncol(x)), call = call)
  x
}

# A lag in windows: a whole number of at least 0.
check_lag <- function(lag, call = sys.call(sys.parent())) {
  if (!is.numeric(lag) || length(lag) != 1 || is.na(lag) || lag < 0 ||
      lag != round(lag))
    stop_argument("lag", "'lag' must be a whole number of at least 0",
                  call = call)
  as.integer(lag)
}

plural <- function(n) if (n == 1) "" else "s"

# A scalar as the user wrote it, for messages.
shown <- function(v) {
  if (is.null(v)) return("NULL")
  text <- paste(deparse(v, width.cutoff = 60L, nlines = 1L), collapse = "")
  if (nchar(text) > 40) paste0(substr(text, 1, 37), "...") else text
}
