#' Keep some of the windows of a result
#'
#' \code{head()}, \code{tail()} and \code{window()} cut a \code{"quintarel"}
#' or \code{"roll_pcr"} result down to a run of consecutive windows and keep
#' it a result of the same class: every element is cut the same way (rows of
#' \code{values}, \code{center}, \code{scale}, \code{coefficients} and
#' \code{r.squared}, slices of \code{vectors}), with its time index, so that
#' \code{print()}, \code{plot()}, \code{scores()} and \code{fitted()} work on
#' the part as on the whole and report the rows of the input the windows end
#' at. The result stays a list: \code{fit["values"]} still selects elements.
#'
#' @param x a \code{"quintarel"} or \code{"roll_pcr"} result.
#' @param n integer scalar: the number of windows to keep (a negative
#'   \code{n} keeps all but the last, or first, \code{-n}), as for
#'   \code{\link[utils]{head}()}.
#' @param start,end the first and last time to keep, in the time index of
#'   the result: a \code{Date}, \code{POSIXct} or a string they can be read
#'   from for \code{xts} and \code{zoo} inputs, a time (or \code{c(year,
#'   period)}) for \code{ts} inputs, a row number otherwise. \code{NULL}:
#'   from the first, or to the last, window.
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
    }
  }
  d <- attr(fit, "data")
  if (!is.null(d)) {
    d$rows <- fit_rows(fit, n)[i]
    attr(out, "data") <- d
  }
  out
}

# Number of windows of a result.
n_windows <- function(fit) {
  first <- fit[[1]]
  if (is.list(first) && !is.data.frame(first)) first <- first[[1]]
  NROW(first)
}

# The first result matrix, which carries the time index.
first_matrix <- function(fit) {
  first <- fit[[1]]
  if (is.list(first) && !is.data.frame(first)) first[[1]] else first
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

# Positions of the windows whose time lies from `start` to `end`.
windows_between <- function(fit, start, end,
                            call = sys.call(sys.parent())) {
  index <- fit_index(fit, first_matrix(fit))
  at <- index$at
  tsp <- attr(first_matrix(fit), "tsp")
  as_time <- function(v, arg) {
    if (is.null(v)) return(NULL)
    if (length(v) == 2 && !is.null(tsp) && is.numeric(v))
      return(v[1] + (v[2] - 1) / tsp[3])
    if (length(v) != 1 || is.na(v))
      stop_argument(arg, "'%s' must be one time, not %s", arg, shown(v),
                    call = call)
    if (inherits(at, "Date")) return(as.Date(v))
    if (inherits(at, "POSIXct"))
      return(as.POSIXct(v, tz = attr(at, "tzone") %||% ""))
    if (!is.numeric(v))
      stop_argument(arg, "'%s' must be a %s, not %s", arg,
                    if (index$kind == "row") "row number" else "time",
                    shown(v), call = call)
    v
  }
  from <- as_time(start, "start")
  to <- as_time(end, "end")
  # Times of a ts are fractions that may not be exact.
  eps <- if (is.null(tsp)) 0 else getOption("ts.eps", 1e-5)
  keep <- rep(TRUE, length(at))
  if (!is.null(from)) keep <- keep & as.numeric(at) >= as.numeric(from) - eps
  if (!is.null(to)) keep <- keep & as.numeric(at) <= as.numeric(to) + eps
  which(keep)
}
