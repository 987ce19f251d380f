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

# `newdata` as a plain matrix of the `p` columns of a result's data. With
# `windows`, the number of windows of the result, it holds a row per window,
# and NULL stands for the result's own data; `other` then says how to give
# any number of rows instead.
check_newdata <- function(newdata, p, object = NULL, windows = NULL,
                          other = NULL, call = sys.call(sys.parent())) {
  x <- if (is.null(newdata)) window_data(object, "x", windows)
       else plain_matrix(as_numeric_input(newdata, "newdata", call = call))
  if (is.null(windows)) {
    if (ncol(x) != p)
      stop_argument("newdata",
                    "'newdata' has %d columns, the data of the result %d",
                    ncol(x), p, call = call)
    return(x)
  }
  if (is.null(x))
    stop_argument("newdata", "the result does not hold its data: give 'newdata'",
                  call = call)
  if (nrow(x) != windows || ncol(x) != p)
    stop_argument("newdata", paste(
      "'newdata' has %d rows and %d columns: it needs %d rows (one per window)",
      "and %d columns; %s"), nrow(x), ncol(x), windows, p, other, call = call)
  x
}

# A scalar as the user wrote it, for messages.
shown <- function(v) {
  if (is.null(v)) return("NULL")
  text <- paste(deparse(v, width.cutoff = 60L, nlines = 1L), collapse = "")
  if (nchar(text) > 40) paste0(substr(text, 1, 37), "...") else text
}
