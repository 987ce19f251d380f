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
#' @param object a \code{"quintarel"} result.
#' @param newdata optional numeric matrix (or data frame, or time series)
#'   with one row per window and the columns of the data: row \code{i} is
#'   scored with window \code{i - lag}. Default: the data of the call, which
#'   the result keeps (R shares it, nothing is copied).
#' @param comps the components to return, by number. Default: all.
#' @param lag integer scalar, at least 0: row \code{i} is scored with window
#'   \code{i - lag} (\code{NA} for the first \code{lag} rows).
#' @param ... unused.
#'
#' @return A numeric matrix with one row per window and one column per
#'   component (\code{pc1}, \code{pc2}, ...), with the time index of
#'   \code{values} (\code{xts}, \code{zoo} or \code{ts} as the input was).
#'   Rows of \code{NA} windows, and rows with a missing value, are \code{NA}.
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
#' @export
scores <- function(object, ...) UseMethod("scores")

#' @rdname scores
#' @export
scores.quintarel <- function(object, newdata = NULL, comps = NULL, lag = 0,
                             ...) {
  values <- object$values
  n <- NROW(values)
  p <- NCOL(values)
  settings <- attr(object, "settings") %||% list()
  comps <- check_comps(comps %||% seq_len(p), p)
  lag <- check_lag(lag)
  x <- if (is.null(newdata)) window_data(object, "x", n)
       else check_newdata(newdata, p, n)
  if (is.null(x))
    stop_quintarel("the result does not hold its data: give 'newdata'")
  if (nrow(x) != n || ncol(x) != p)
    stop_quintarel("the data kept with the result must have %d rows and %d columns",
                   n, p)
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
  colnames(out) <- labels_or(colnames(values), "pc", p)[comps]
  with_time(out, values)
}

# The window means or standard deviations a result carries, as a plain
# matrix; NULL when the call did not centre (or scale). A result that should
# have them but does not cannot be scored.
window_moment <- function(object, name, settings, n, p) {
  wanted <- isTRUE(settings[[name]] %||% (name == "center"))
  if (!wanted) return(NULL)
  m <- object[[name]]
  if (is.null(m))
    stop_quintarel("the result has no '%s' element: scores need the window %s that quintarel() returns",
                   name, if (name == "center") "means" else "standard deviations",
                   call = sys.call(sys.parent()))
  m <- plain_matrix(m)
  if (nrow(m) != n || ncol(m) != p)
    stop_quintarel("the '%s' element of the result must be a %d x %d matrix: it is %d x %d",
                   name, n, p, nrow(m), ncol(m), call = sys.call(sys.parent()))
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
