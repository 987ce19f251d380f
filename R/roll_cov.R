#' Rolling weighted covariance and correlation matrices
#'
#' For every row \code{i} of \code{x} (or every \code{step}-th, or the rows
#' of \code{at}), the weighted covariance matrix of the columns over the
#' moving window of the \code{width} most recent rows ending at row
#' \code{i} (with \code{scale = TRUE} the correlation matrix, with
#' \code{center = FALSE} the uncentred second moments), with the window's
#' weighted means and standard deviations. These are the matrices that
#' \code{\link{quintarel}()} decomposes, from the same moments: windows,
#' weights, missing values, online updates, chunks and threads work as
#' described there.
#'
#' Each window's matrix is \code{stats::cov.wt()} of the window's rows with
#' the window's weights (\code{cor = TRUE} for \code{scale = TRUE},
#' \code{center = FALSE} for uncentred moments), within 1e-12 of the
#' largest absolute element of the window's matrix (online and recomputed
#' alike). With \code{complete_obs = FALSE} each pair of columns has its
#' own usable rows, and a pair with fewer than \code{min_obs} (or two) of
#' them is \code{NA} in that window, while the other pairs are computed.
#' With \code{complete_obs = TRUE} a window with fewer than \code{min_obs}
#' complete rows is \code{NA} throughout.
#'
#' @section Memory:
#' The result holds \code{ncol(x)^2} numbers per computed window (8
#' \eqn{p^2 m}{p^2 m} bytes for \code{p} columns and \code{m} computed
#' windows) and \code{2 p m} for the means and deviations; besides it, a
#' call holds one block of a few MiB of matrices. A result that would exceed
#' 4294967295 elements is refused before anything large is allocated:
#' \code{step} or \code{at} make it smaller.
#'
#' @inheritParams quintarel
#' @param step whole number, at least 1, default 1: compute every
#'   \code{step}-th window, counted back from the last, which is always
#'   computed (rows \code{n}, \code{n - step}, \code{n - 2 * step}, ... for
#'   \code{n} rows). The moments still run over every row.
#' @param at \code{NULL} (the default) or the windows to compute: increasing
#'   row numbers (whole numbers from 1 to \code{nrow(x)}, for instance
#'   \code{xts::endpoints(x, "months")[-1]}), or times of the index of
#'   \code{x} (\code{Date}, \code{POSIXct}, or strings read as such), each
#'   taking the last row at or before it. Not together with a \code{step}
#'   above 1.
#'
#' @return A list of class \code{"roll_cov"} (see \code{\link{roll_cov-methods}}
#'   and \code{\link{result-windows}}) with one window per row of \code{x},
#'   or per computed window with \code{step} or \code{at}:
#' \describe{
#'   \item{matrices}{numeric array of dimension \code{c(ncol(x), ncol(x),
#'     m)} for \code{m} windows: \code{matrices[, , i]} is window \code{i}'s
#'     covariance (or correlation) matrix, both dimensions named after the
#'     columns of \code{x}. An element is \code{NA} where its pair of
#'     columns has too few usable rows in the window, and a whole slice is
#'     \code{NA} where the window has too few rows.}
#'   \item{center}{with \code{center = TRUE} only: numeric matrix of
#'     \code{m} rows and \code{ncol(x)} columns, time-indexed like \code{x}:
#'     each window's weighted column means, \code{NA} where the column's
#'     diagonal element is \code{NA}.}
#'   \item{scale}{the same for the weighted standard deviations (the square
#'     roots of the window's variances, also with \code{scale = TRUE}).}
#' }
#' With \code{step} or \code{at}, the windows' rows of \code{x} are
#' remembered with the result (the methods label the windows by them), and
#' \code{center} and \code{scale} carry the time index of those rows. The
#' settings of the call and a reference to \code{x} are kept as attributes,
#' as for \code{\link{quintarel}()}. Argument errors have the class
#' \code{"quintarel_argument_error"} and name the argument in their field
#' \code{argument}.
#'
#' @seealso \code{\link{quintarel}()}, which decomposes these matrices;
#'   \code{\link{roll_cov-methods}}.
#'
#' @examples
#' r <- diff(log(EuStockMarkets))
#' cv <- roll_cov(r, width = 250)
#' cv
#' as.matrix(cv)                       # the last window
#' last <- (nrow(r) - 249):nrow(r)
#' all.equal(as.matrix(cv), cov(r[last, ]), check.attributes = FALSE)
#'
#' # correlations every 20 rows, exponentially weighted
#' cr <- roll_cov(r, 250, weights = exp_weights(250, half_life = 60),
#'                scale = TRUE, step = 20)
#' head(as.data.frame(cr))
#' @export
roll_cov <- function(x, width, weights = NULL, center = TRUE, scale = FALSE,
                     min_obs = width, complete_obs = TRUE,
                     propagate_na = FALSE, online = TRUE, step = 1,
                     at = NULL, chunks = 1, obs_weights = NULL,
                     chunk_timeout = Inf, sink = NULL) {
  x <- as_numeric_input(x, "x")
  k <- chunk_count(chunks, x, sys.call())
  chunking <- check_chunking(chunk_timeout, sink, k, sys.call())
  time <- time_source(x)
  at <- at_rows(at, x)
  threads <- default_threads()
  # The routine labels the windows (see window_labels()).
  labels <- if (k == 1) window_labels(x, step_rows_or_none(NROW(x), step, at))
  out <- call_routine(
    .Call(C_roll_cov, routine_settings(
      "cov", x = x, width = width, weights = weights,
      obs_weights = obs_weights, center = center,
      scale = scale, min_obs = min_obs, complete_obs = complete_obs,
      propagate_na = propagate_na, online = online, threads = threads,
      step = step, at = at,
      progress = if (k == 1) cov_progress(x, width, online, threads,
                                          computed_count(x, step, at)),
      time = time, row_names = labels$rows, window_names = labels$windows,
      checks_only = k > 1)),
    sys.call(), online_default = missing(online))
  warn_long_weights(weights, width, NROW(x))
  decided <- take_decisions(out)
  # The result object of windows ending at rows `rows` of `data` (NULL:
  # every row), as the whole result or a chunk's for the sink.
  finish <- function(out, rows, data = x, obs = obs_weights) {
    class(out) <- "roll_cov"
    out <- keep_call_context(out, x = data, y = NULL, obs_weights = obs,
                             settings = list(width = width, min_obs = min_obs,
                                             center = center, scale = scale,
                                             complete_obs = complete_obs,
                                             propagate_na = propagate_na,
                                             weights = decided$weights,
                                             obs_weights = !is.null(obs_weights)))
    keep_steps(out, rows)
  }
  if (k == 1) {
    taken <- computed_rows(decided$result)
    return(finish(label_steps(taken$result, taken$rows, time, x), taken$rows))
  }
  rows <- step_rows(NROW(x), step, at)
  chunking$piece <- function(out, rows, owned)
    sink_piece(out, rows, owned, x, function(out, steps, data)
      finish(out, steps, data, rows_of(obs_weights, owned)))
  out <- chunked_quintarel(x, decided$result, time, k, list(
    width = width, weights = weights, obs_weights = obs_weights,
    center = center, scale = scale,
    min_obs = min_obs, complete_obs = complete_obs,
    propagate_na = propagate_na, online = online), rows,
    job = "cov_chunk_job", chunking = chunking)
  if (!is.null(sink)) return(invisible(out))
  finish(label_steps(out, rows, time, x), rows)
}

# The reporter of a roll_cov() call: its windows cost their moments alone.
cov_progress <- function(x, width, online, threads, windows,
                         envir = parent.frame()) {
  if (!estimable(width, online)) return(NULL)
  p <- NCOL(x)
  per_window <- if (as.logical(online)) 4 * p^2 else 2 * width * p^2
  seconds <- NROW(x) * per_window /
    (1e9 * max(1, if (is.na(threads)) 2 else threads))
  progress_reporter(windows, seconds, envir = envir)
}
