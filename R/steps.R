# Windows computed at a step, or at given rows or times.
#
# The library picks the windows (every `step`-th counted back from the last,
# or the rows of `at`) and returns a result of one row (or slice) per
# computed window, as `fit[rows, ]` of a full result would be, with the rows
# in the attribute "rows". The time index of those rows is put on here,
# where the time classes are known.

# The rows `at` picks, for the library: row numbers as they are, and times
# (Date, POSIXct, or strings read as such) matched to the time index of `x`,
# each to the last row at or before it. NULL stays NULL.
at_rows <- function(at, x, call = sys.call(sys.parent())) {
  if (is.null(at) || !inherits(at, c("Date", "POSIXt", "character")))
    return(at)
  index <- input_times(x)
  if (is.null(index))
    stop_argument("at", "'at' holds times but 'x' has no time index: give row numbers",
                  call = call)
  times <- tryCatch(
    if (inherits(index, "Date")) as.Date(at)
    else as.POSIXct(at, tz = attr(index, "tzone") %||% ""),
    error = function(e) NULL)
  if (is.null(times) || anyNA(times))
    stop_argument("at", "'at' cannot be read as times of the index of 'x'",
                  call = call)
  rows <- findInterval(as.numeric(times), as.numeric(index))
  if (any(rows == 0))
    stop_argument("at", sprintf("'at' (%s) is before the first row of 'x' (%s)",
                                format(times[rows == 0][1]), format(index[1])),
                  call = call)
  unique(rows)
}

# The Date or POSIXct index of an input, or NULL.
input_times <- function(x) {
  if (inherits(x, "zoo")) {
    if (inherits(x, "xts")) requireNamespace("xts", quietly = TRUE)
    at <- zoo::index(x)
    if (inherits(at, c("Date", "POSIXct"))) return(at)
    return(NULL)
  }
  at <- attr(x, "index", exact = TRUE)
  if (inherits(at, c("Date", "POSIXct"))) at
}

# A result of the library for computed windows: the rows picked go from the
# attribute to the call context, and every matrix of one row per window
# gets the time index (or row names) of those rows of `source`, the object
# whose time attributes a full result carries.
label_steps <- function(out, rows, source, x) {
  if (is.null(rows)) return(out)
  for (name in names(out)) {
    el <- out[[name]]
    if (is.list(el)) out[[name]] <- lapply(el, step_time, rows, source, x)
    else if (length(dim(el)) == 2) out[[name]] <- step_time(el, rows, source, x)
  }
  out
}

# Matrix m, one row per computed window, with the time of its rows, or the
# row names of those rows of x, as a full result has them.
step_time <- function(m, rows, source, x) {
  if (inherits(source, "zoo")) {
    if (inherits(source, "xts") && requireNamespace("xts", quietly = TRUE))
      return(xts::xts(m, order.by = zoo::index(source)[rows]))
    if (requireNamespace("zoo", quietly = TRUE))
      return(zoo::zoo(m, zoo::index(source)[rows]))
  }
  names <- if (!has_time_index(x) && is.matrix(x)) rownames(x)
  if (!is.null(names)) rownames(m) <- names[rows]
  m
}

# The number of windows a call computes, for its progress estimate.
computed_count <- function(x, step, at) {
  n <- NROW(x)
  if (!is.null(at)) return(length(at))
  if (!is.numeric(step) || is.object(step) || length(step) != 1L ||
      is.na(step) || step < 1) return(n)
  ceiling(n / step)
}

# The rows a result of the library computed (NULL: every window), taken
# off the result.
computed_rows <- function(out) {
  rows <- attr(out, "rows")
  attr(out, "rows") <- NULL
  list(result = out, rows = rows)
}

# The call context remembers the rows of the computed windows, as it does
# for a result cut down to some of its windows.
keep_steps <- function(out, rows) {
  if (!is.null(rows)) {
    d <- attr(out, "data")
    d$rows <- as.integer(rows)
    attr(out, "data") <- d
  }
  out
}

# The rows the library computes for `step` and `at` (checked by it already),
# or NULL for every row: the same rule as the library's, for the assembly
# of chunks.
step_rows <- function(n, step, at) {
  if (!is.null(at)) return(as.integer(at))
  if (step == 1 || n == 0) return(NULL)
  rev(seq.int(n, 1, by = -min(step, n)))
}
