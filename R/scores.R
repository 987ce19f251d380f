#' Principal-component scores of a rolling eigen analysis
#'
#' The scores of each window's newest row: row \code{i} of the result is row
#' \code{i} of the data, centred on window \code{i}'s weighted means (with
#' \code{center = TRUE}), divided by the window's weighted standard
#' deviations (with \code{scale = TRUE}), times window \code{i}'s
#' eigenvectors. This is where the newest observation sits in the
#' components of its own window, computed without a loop.
#'
#' With \code{lag = 1}, row \code{i} is scored with window \code{i - 1}
#' instead: the components known before row \code{i} arrived, the out-of-
#' sample view. \code{newdata} scores other rows (one per window) with the
#' same windows' means, deviations and eigenvectors.
#'
#' With \code{at}, every row of \code{newdata}, however many, is scored with
#' the one window \code{at}: the new rows placed in the components of that
#' window (by default the window's own rows, a principal-component analysis
#' of one window).
#'
#' A result of \code{n_comps} components scores on the components it kept.
#'
#' @param object a \code{"quintarel"} result (a list of that class).
#' @param newdata optional numeric matrix (or data frame, or time series)
#'   with the columns of the data. Without \code{at}, one row per window:
#'   row \code{i} is scored with window \code{i - lag}; default: the data of
#'   the call, which the result keeps (R shares it, nothing is copied). With
#'   \code{at}, any number of rows, all scored with that window; default:
#'   the rows of the window.
#' @param comps integer vector or \code{NULL}: the components to return, by
#'   number. Default: all that the result kept.
#' @param at integer scalar or a time, or \code{NULL}: the window to score \code{newdata} with, as its
#'   position among the windows of the result (a whole number from 1), or as
#'   a time of the result's index (a \code{Date}, \code{POSIXct} or string
#'   for dated results, a time such as \code{1997.5} or \code{c(year,
#'   period)} for \code{ts} results; there a whole number from 1 to the
#'   number of windows is a position): then the last window ending at or
#'   before that time. \code{lag} is ignored.
#' @param lag integer scalar, at least 0: row \code{i} is scored with window
#'   \code{i - lag} (\code{NA} for the first \code{lag} rows).
#' @param ... unused.
#'
#' @return A numeric matrix with one row per window and one column per
#'   component (\code{pc1}, \code{pc2}, ...), with the time index of
#'   \code{values} (\code{xts}, \code{zoo} or \code{ts} as the input was).
#'   Rows of \code{NA} windows, and rows with a missing value, are \code{NA}.
#'   With \code{at}: one row per row of \code{newdata}, with its row names
#'   or time index. Errors in the arguments have the class
#'   \code{"quintarel_argument_error"} and name the argument in their field
#'   \code{argument}.
#'
#' @examples
#' r <- diff(log(EuStockMarkets))
#' fit <- quintarel(r, width = 250, weights = exp_weights(250, half_life = 60))
#' s <- scores(fit)
#' tail(s)
#'
#' # the last row by hand
#' i <- nrow(r)
#' (r[i, ] - fit$center[i, ]) %*% fit$vectors[, , i]
#'
#' # new rows in the components of the window of day 100 of 1997
#' scores(fit, newdata = r[1:5, ], at = c(1997, 100))
#'
#' # the same from a result that kept two components
#' two <- quintarel(r, width = 250, n_comps = 2)
#' tail(scores(two))
#' scores(two, newdata = r[1:5, ], at = nrow(r))
#' @export
scores <- function(object, ...) UseMethod("scores")

#' @rdname scores
#' @export
scores.quintarel <- function(object, newdata = NULL, comps = NULL, lag = 0,
                             at = NULL, ...) {
  n <- n_windows(object)
  p <- result_vars(object)
  k <- result_kept(object)
  settings <- attr(object, "settings") %||% list()
  comps <- check_comps(comps %||% seq_len(k), k)
  pcs <- result_pcs(object)[comps]
  if (!is.null(at)) {
    w <- window_at(object, at)
    return(scores_at(object, w, newdata, comps, pcs, settings, n, p))
  }
  lag <- check_lag(lag)
  x <- check_newdata(newdata, p, object, n, "with 'at' any number of rows")
  center <- window_moment(object, "center", settings, n, p)
  scale <- window_moment(object, "scale", settings, n, p)

  out <- matrix(NA_real_, n, length(comps))
  w <- seq_len(max(n - lag, 0))
  i <- w + lag
  z <- x[i, , drop = FALSE]
  if (!is.null(center)) z <- z - center[w, , drop = FALSE]
  if (!is.null(scale)) z <- z / scale[w, , drop = FALSE]
  # One component at a time: its eigenvectors as a p x windows matrix, so
  # that every window's product is a column sum, without a loop over windows.
  tz <- t(z)
  for (j in seq_along(comps))
    out[i, j] <- colSums(tz * matrix(object$vectors[, comps[j], w], p))
  colnames(out) <- pcs
  with_time(out, object$values)
}

# Scores of any number of rows with the one window w: its means, deviations
# and eigenvectors. Without newdata, the rows of the window itself. The rows
# keep the names and time index of newdata.
scores_at <- function(object, w, newdata, comps, pcs, settings, n, p) {
  if (is.null(newdata)) {
    d <- attr(object, "data")
    if (is.null(d$x))
      method_argument_error("newdata",
                            "the result does not hold its data: give 'newdata'",
                            sys.call(-1))
    rows <- window_input_rows(object, w)
    newdata <- if (is.null(dim(d$x))) matrix(as.numeric(d$x)[rows])
               else time_rows(d$x, rows)
  }
  x <- check_newdata(newdata, p, call = sys.call(-1))
  center <- window_moment(object, "center", settings, n, p)
  scale <- window_moment(object, "scale", settings, n, p)
  z <- x
  if (!is.null(center)) z <- sweep(z, 2, center[w, ])
  if (!is.null(scale)) z <- sweep(z, 2, scale[w, ], "/")
  out <- z %*% matrix(object$vectors[, comps, w], p)
  colnames(out) <- pcs
  rows_like(out, newdata)
}

# A matrix of one row per row of `data`, with the row names and time index
# of `data` when it has them.
rows_like <- function(m, data) {
  if (has_time_index(data) && NROW(data) == nrow(m))
    return(with_time(m, data))
  rn <- rownames(data)
  if (!is.null(rn) && length(rn) == nrow(m)) rownames(m) <- rn
  m
}

# The rows of the kept input in window w (as many as the width, fewer at
# the start of the data).
window_input_rows <- function(object, w) {
  settings <- attr(object, "settings")
  end <- fit_rows(object, n_windows(object))[w]
  width <- min(as.numeric(settings$width %||% end), end)
  seq.int(end - width + 1, end)
}

# The window means or standard deviations a result carries, as a plain
# matrix; NULL when the call did not centre (or scale). A result that should
# have them but does not cannot be scored.
window_moment <- function(object, name, settings, n, p) {
  wanted <- isTRUE(settings[[name]] %||% (name == "center"))
  if (!wanted) return(NULL)
  m <- object[[name]]
  if (is.null(m))
    stop(sprintf("the result has no '%s' element: scores need the window %s that quintarel() returns",
                 name, if (name == "center") "means" else "standard deviations"),
         call. = FALSE)
  m <- plain_matrix(m)
  if (nrow(m) != n || ncol(m) != p)
    stop(sprintf("the '%s' element of the result must be a %d x %d matrix",
                 name, n, p), call. = FALSE)
  m
}

# The rows of the kept input (x or y) behind the windows of a result, as a
# plain matrix, or NULL when the result holds no data.
window_data <- function(object, which, n) {
  d <- attr(object, "data")
  if (is.null(d[[which]])) return(NULL)
  m <- plain_matrix(d[[which]])
  rows <- d$rows %||% seq_len(nrow(m))
  if (length(rows) != n) return(NULL)
  m[rows, , drop = FALSE]
}
