#' Keep some of the windows of a result
#'
#' \code{head()}, \code{tail()} and \code{window()} cut a \code{"quintarel"}
#' or \code{"roll_pcr"} result down to a run of consecutive windows and keep
#' it a result of the same class: every element is cut the same way (rows of
#' \code{values}, \code{center}, \code{scale}, \code{coefficients} and
#' \code{r.squared}, elements of \code{total}, slices of \code{vectors}),
#' with its time index, so that
#' \code{print()}, \code{plot()}, \code{scores()} and \code{fitted()} work on
#' the part as on the whole and report the rows of the input the windows end
#' at. \code{x[i, ]} keeps the windows at positions \code{i} (increasing;
#' a logical vector works as for the rows of a matrix) in the same way; with
#' one index, \code{fit["values"]} still selects elements of the list.
#'
#' @param x a \code{"quintarel"} or \code{"roll_pcr"} result (a list of that
#'   class).
#' @param n integer scalar: the number of windows to keep (a negative
#'   \code{n} keeps all but the last, or first, \code{-n}), as for
#'   \code{\link[utils]{head}()}.
#' @param start,end the first and last time to keep, in the time index of
#'   the result: a \code{Date}, \code{POSIXct} or a string they can be read
#'   from for \code{xts} and \code{zoo} inputs, a time (or \code{c(year,
#'   period)}) for \code{ts} inputs, a row number otherwise. \code{NULL}:
#'   from the first, or to the last, window.
#' @param i,j for \code{x[i, ]}: \code{i} the positions of the windows to
#'   keep, \code{j} left empty.
#' @param ... unused.
#'
#' @return A result of the class of \code{x} with the chosen windows.
#'
#' @examples
#' r <- diff(log(EuStockMarkets))
#' fit <- quintarel(r, width = 250)
#' tail(fit, 3)$values
#' part <- window(fit, start = 1997, end = c(1997, 260))
#' part
#' @name result-windows
NULL

# A result cut down to windows `i` (consecutive positions): every element
# with one row per window loses the other rows, every array with one slice
# per window the other slices; the data kept with the result remember which
# rows of the input the remaining windows end at.
keep_windows <- function(fit, i, n) {
  out <- fit
  for (name in names(fit)) {
    el <- fit[[name]]
    if (is.null(el)) next
    if (length(dim(el)) == 3 && dim(el)[3] == n) {
      out[[name]] <- el[, , i, drop = FALSE]
    } else if (is.list(el) && !is.data.frame(el)) {
      out[[name]] <- lapply(el, time_rows, i)
    } else if (NROW(el) == n && !is.null(dim(el))) {
      out[[name]] <- time_rows(el, i)
    } else if (is.null(dim(el)) && is.atomic(el) && length(el) == n) {
      # One number per window (the total variance of an n_comps result).
      out[[name]] <- el[i]
    }
  }
  d <- attr(fit, "data")
  if (!is.null(d)) {
    d$rows <- fit_rows(fit, n)[i]
    attr(out, "data") <- d
  }
  out
}

# Number of windows of a result: the rows of its first matrix, or the
# slices of a result of arrays only.
n_windows <- function(fit) {
  first <- first_matrix(fit)
  if (length(dim(first)) == 3) dim(first)[3] else NROW(first)
}

# The first result matrix, which carries the time index (the array of a
# roll_cov() result carries none; its matrices of means and deviations do).
first_matrix <- function(fit) {
  for (el in fit) {
    if (is.list(el) && !is.data.frame(el)) el <- el[[1]]
    if (length(dim(el)) != 3) return(el)
  }
  fit[[1]]
}

#' @rdname result-windows
#' @export
head.quintarel <- function(x, n = 6L, ...) {
  nw <- n_windows(x)
  keep_windows(x, utils::head(seq_len(nw), n), nw)
}

#' @rdname result-windows
#' @export
tail.quintarel <- function(x, n = 6L, ...) {
  nw <- n_windows(x)
  keep_windows(x, utils::tail(seq_len(nw), n), nw)
}

#' @rdname result-windows
#' @export
window.quintarel <- function(x, start = NULL, end = NULL, ...) {
  nw <- n_windows(x)
  keep_windows(x, windows_between(x, start, end), nw)
}

#' @rdname result-windows
#' @export
head.roll_pcr <- head.quintarel

#' @rdname result-windows
#' @export
tail.roll_pcr <- tail.quintarel

#' @rdname result-windows
#' @export
window.roll_pcr <- window.quintarel

#' @rdname result-windows
#' @export
`[.quintarel` <- function(x, i, j, ...) {
  # One index selects elements, as for any list; the matrix-like form
  # x[i, ] selects windows.
  if (nargs() < 3 || !missing(j)) return(NextMethod())
  nw <- n_windows(x)
  keep_windows(x, window_positions(x, i, nw), nw)
}

#' @rdname result-windows
#' @export
`[.roll_pcr` <- `[.quintarel`

# The windows picked by `i` in x[i, ]: positions, negative positions or a
# logical vector, as for the rows of a matrix, which must come out
# increasing so that the part stays in time order; a ts result, whose time
# is its position on a regular grid, keeps only a run of consecutive
# windows.
window_positions <- function(fit, i, n, call = sys.call(-1)) {
  if (missing(i)) return(seq_len(n))
  pos <- tryCatch(seq_len(n)[i], error = function(e) NULL)
  if (!(is.numeric(i) || is.logical(i)) || is.null(pos) || anyNA(pos))
    method_argument_error("i", sprintf(
      "windows must be picked by positions from 1 to %d or a logical vector",
      n), call)
  if (is.unsorted(pos, strictly = TRUE))
    method_argument_error("i", "windows must be picked in increasing order",
                          call)
  if (length(pos) > 1 && !is.null(attr(first_matrix(fit), "tsp")) &&
      any(diff(pos) != 1))
    method_argument_error("i", paste(
      "a result on a ts time grid keeps consecutive windows only:",
      "use window() or head()/tail()"), call)
  pos
}

# Positions of the windows whose time lies from `start` to `end`.
windows_between <- function(fit, start, end,
                            call = sys.call(sys.parent())) {
  at <- fit_index(fit, first_matrix(fit))$at
  from <- index_time(fit, start, "start", call)
  to <- index_time(fit, end, "end", call)
  # Times of a ts are fractions that may not be exact.
  eps <- if (is.null(attr(first_matrix(fit), "tsp"))) 0
         else getOption("ts.eps", 1e-5)
  keep <- rep(TRUE, length(at))
  if (!is.null(from)) keep <- keep & as.numeric(at) >= as.numeric(from) - eps
  if (!is.null(to)) keep <- keep & as.numeric(at) <= as.numeric(to) + eps
  which(keep)
}

# A time given by the user, in the class of the result's time index: a Date
# or POSIXct (or a string read as one) for dated results, a time or
# c(year, period) for ts results, a row number otherwise. NULL stays NULL.
index_time <- function(fit, v, arg, call = sys.call(-1)) {
  if (is.null(v)) return(NULL)
  index <- fit_index(fit, first_matrix(fit))
  at <- index$at
  tsp <- attr(first_matrix(fit), "tsp")
  if (length(v) == 2 && !is.null(tsp) && is.numeric(v))
    return(v[1] + (v[2] - 1) / tsp[3])
  if (length(v) != 1 || is.na(v))
    method_argument_error(arg, sprintf("'%s' must be one time", arg), call)
  if (inherits(at, "Date")) return(as.Date(v))
  if (inherits(at, "POSIXct"))
    return(as.POSIXct(v, tz = attr(at, "tzone") %||% ""))
  if (!is.numeric(v))
    method_argument_error(arg, sprintf("'%s' must be a %s", arg,
                                       if (index$kind == "row") "row number"
                                       else "time"), call)
  v
}

# The position of one window, given as `at`: a position from 1 to the
# number of windows (a whole number), or a time of the result's index (a
# Date, POSIXct or string for dated results, c(year, period) for ts
# results), which picks the last window ending at or before it.
window_at <- function(fit, at, call = sys.call(-1)) {
  n <- n_windows(fit)
  on_ts <- !is.null(attr(first_matrix(fit), "tsp"))
  # On a ts grid a plain number that is no window's position is a time, as
  # window() takes it; a whole number from 1 to n stays a position.
  position <- is.numeric(at) && length(at) == 1 && !is.na(at) &&
    at == round(at) && at >= 1 && at <= n
  dated <- inherits(at, c("Date", "POSIXt", "character")) ||
    (length(at) == 2 && is.numeric(at) && on_ts) ||
    (on_ts && is.numeric(at) && length(at) == 1 && !is.na(at) && !position)
  if (!dated) {
    if (!is.numeric(at) || length(at) != 1 || is.na(at) ||
        at != round(at) || at < 1 || at > n)
      method_argument_error("at", sprintf(
        "'at' must be a window's position from 1 to %d, or a time of the result's index",
        n), call)
    return(as.integer(at))
  }
  if (length(at) != 1 && !is.numeric(at))
    method_argument_error("at", "'at' must be one time", call)
  time <- tryCatch(index_time(fit, at, "at", call),
                   error = function(e) {
                     if (inherits(e, "quintarel_error")) stop(e)
                     method_argument_error("at", sprintf(
                       "'at' cannot be read as a time: %s",
                       conditionMessage(e)), call)
                   })
  index <- fit_index(fit, first_matrix(fit))
  if (index$kind == "row")
    method_argument_error("at", paste(
      "'at' is a time but the result has no time index: give a window's",
      "position"), call)
  eps <- if (is.null(attr(first_matrix(fit), "tsp"))) 0
         else getOption("ts.eps", 1e-5)
  before <- which(as.numeric(index$at) <= as.numeric(time) + eps)
  if (!length(before))
    method_argument_error("at", sprintf(
      "'at' (%s) is before the first window (%s)", format(at),
      format(index$at[1])), call)
  before[length(before)]
}
