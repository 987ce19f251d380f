#' Rolling principal-component regression
#'
#' For every row \code{i}, regresses the response \code{y} on the leading
#' \code{n_comps} principal components of the columns of \code{x} over the
#' moving window of the \code{width} most recent rows ending at row \code{i},
#' and maps the result back to coefficients of the columns of \code{x}. With
#' \code{n_comps = ncol(x)} this is the rolling weighted least-squares
#' regression of \code{y} on \code{x}.
#'
#' The components of a window are the eigenvectors \eqn{v_j} of the weighted
#' cross-product matrix \eqn{A} of its explanatory columns (centred on the
#' window's weighted means when \code{intercept = TRUE}), largest eigenvalue
#' \eqn{\lambda_j} first. Since the components are orthogonal, the
#' coefficient of component \eqn{j} is \eqn{g_j = v_j'b / \lambda_j}, with
#' \eqn{b} the cross-products of the explanatory columns with the response,
#' and the coefficients of \code{x} are \eqn{\beta = \sum_{j \le k} g_j v_j}
#' over the \eqn{k} = \code{n_comps} selected components. Only those are
#' used: a window whose other components are degenerate (collinear columns,
#' more columns than rows) is fitted all the same. Windows, the alignment of
#' \code{weights} (the last weight belongs to the newest row) and online
#' updates work as for \code{\link{quintarel}()}, and so do windows at a
#' step (\code{step}, \code{at}: one row of the results per computed
#' window), long series in chunks (\code{chunks}) computed as futures, and
#' the threads of each call and worker: see the sections on them in
#' \code{\link{quintarel}()}.
#'
#' With an intercept, the intercept is the weighted mean of the response
#' minus \eqn{\beta} times the weighted means of \code{x}, and R-squared is
#' the share of the response's weighted sum of squares about its mean that
#' the fit explains. With \code{intercept = FALSE} the fit goes through the
#' origin: the cross-products are not centred, there is no intercept column,
#' and R-squared is the uncentred one (as \code{summary.lm()} gives for a
#' model without intercept). With \code{scale = TRUE} the components are
#' those of the correlation matrix (the cross-product matrix of the
#' standardised columns, each divided by the square root of its diagonal
#' element): the regression is on standardised components, and the
#' coefficients are mapped back to the original units of \code{x}.
#'
#' When \code{y} has several columns, every response shares one pass over
#' the data and one eigen decomposition per window: the results are those of
#' separate calls, for little more than the cost of one. Responses whose
#' missing (or infinite) values lie in different rows are computed in
#' separate passes, so that no response loses rows to another's missing
#' values.
#'
#' When \code{x} and \code{y} both carry a time index (\code{xts} or
#' \code{zoo} objects, or \code{ts} series), the indices must be identical:
#' rows are paired by position, and pairing different dates would give a
#' wrong fit. Otherwise the call is refused, saying where they differ.
#'
#' @section Missing values and NA windows:
#' A row with a missing value (\code{NA} or \code{NaN}) in \code{x} or in
#' the response is left out of every window it falls in (complete
#' observations). A window is \code{NA} (all coefficients and R-squared)
#' when
#' \itemize{
#'   \item it has fewer than \code{min_obs} usable rows, or fewer than the
#'     number of parameters of the fit (\code{n_comps + 1} with an
#'     intercept, \code{n_comps} without);
#'   \item the eigenvalue of a selected component is not greater than
#'     \eqn{5 \times 10^{-8}}{5e-8} times the largest eigenvalue. The
#'     coefficient of such a component cannot be computed from the
#'     cross-products to about 8 significant digits: its relative error
#'     grows like \eqn{2^{-52} \lambda_1 / \lambda_j}, which at this
#'     threshold is about \eqn{5 \times 10^{-9}}{5e-9}. Components that
#'     are not selected never make a window \code{NA};
#'   \item no explanatory column varies in the window, or, with \code{scale
#'     = TRUE}, one of them does not (its standardisation is undefined). A
#'     column does not vary when its centred sum of squares is at most
#'     \eqn{2^{-52}} times its uncentred one.
#' }
#' A window whose response does not vary by the same test (with an
#' intercept; through the origin, a response that is zero throughout) gets
#' its coefficients but an \code{NA} R-squared. With \code{propagate_na =
#' TRUE} a missing value in row \code{i} itself makes window \code{i}
#' \code{NA}. \code{NA} windows never raise an error.
#'
#' @section Accuracy:
#' The coefficients carry the error of the selected components' span rather
#' than that of single eigenvalues: with all components they are those of a
#' weighted least-squares fit of the window (\code{lm.wfit()}) to about 8
#' significant digits or better, down to the eigenvalue threshold above,
#' beyond which the window is \code{NA} rather than imprecise. As for
#' \code{\link{quintarel}()}, the last digits can differ between
#' processors, never between thread counts.
#'
#' @inheritParams quintarel
#' @param x numeric matrix, or numeric vector (one column), or data frame of
#'   numeric columns, or time series (\code{xts}, \code{zoo}, \code{ts}):
#'   the explanatory variables, rows in time order, oldest first. A data
#'   frame may have one \code{Date} or \code{POSIXct} column, the time index
#'   of the results (see \code{\link{quintarel}()}); without one, a
#'   \code{y} data frame's date column dates a matrix or data frame
#'   \code{x}.
#' @param y numeric vector, matrix or data frame of responses with as many
#'   rows as \code{x} (and, for time series, the same time index; a data
#'   frame may have one date column). Every column is fitted separately, on
#'   one shared decomposition per window.
#' @param n_comps integer scalar from 1 to \code{ncol(x)}, default
#'   \code{ncol(x)}: the number of leading components to use.
#' @param weights \code{NULL} (the default: equal weights) or a numeric
#'   vector of at least \code{min(nrow(x), width)} finite, non-negative
#'   elements: the weight of each observation by age, the \emph{last} element
#'   for the newest row. \code{\link{exp_weights}(width, half_life = h)}
#'   gives weights that halve every \code{h} rows. A window whose effective
#'   number of observations, \eqn{(\sum w)^2 / \sum w^2}{sum(w)^2 /
#'   sum(w^2)}, is below \eqn{1 + 10^{-12}}{1 + 1e-12} is \code{NA}.
#' @param intercept logical scalar, default \code{TRUE}: fit an intercept
#'   (on centred data). \code{FALSE} fits through the origin, on uncentred
#'   cross-products.
#' @param center logical scalar, not used: the centring follows
#'   \code{intercept} (a fit with an intercept is the fit of the centred
#'   data; one through the origin is uncentred). \code{center = FALSE} with
#'   \code{intercept = TRUE} gives a warning that it is ignored.
#' @param scale logical scalar, default \code{FALSE}: use the components of
#'   the correlation matrix (standardised regression) instead of those of
#'   the cross-product matrix. Coefficients stay in the units of \code{x}.
#' @param min_obs integer scalar, at least 1, default \code{width}: the least
#'   number of usable rows a window needs.
#' @param complete_obs logical scalar. Only \code{TRUE} is supported (with
#'   \code{FALSE} a warning is given and complete rows are still used).
#' @param propagate_na logical scalar, default \code{FALSE}: a missing value
#'   in row \code{i} of \code{x} or \code{y} makes the result of row \code{i}
#'   \code{NA}.
#'
#' @return A list of class \code{"roll_pcr"} (see
#'   \code{\link{roll_pcr-methods}} for printing, summaries and plots,
#'   \code{\link{roll_pcr-fitted}} for fitted values, residuals and lagged
#'   predictions, \code{\link{as.data.frame-results}} and
#'   \code{\link{result-windows}}, \code{\link{roll_pcr-inference}} for
#'   \code{vcov()}, \code{confint()} and the formulas of the inference)
#'   with these elements:
#' \describe{
#'   \item{coefficients}{numeric matrix of \code{nrow(x)} rows: row \code{i}
#'     holds the intercept (column \code{"(Intercept)"}, only with
#'     \code{intercept = TRUE}) and the coefficient of each column of
#'     \code{x} (named after the columns of \code{x}, or \code{x1},
#'     \code{x2}, ...) in window \code{i}.}
#'   \item{r.squared}{one-column numeric matrix, column \code{"R-squared"}:
#'     the share of the response's weighted sum of squares explained in
#'     each window.}
#'   \item{std.error, t.value}{numeric matrices shaped and named as
#'     \code{coefficients}: each coefficient's standard error and t value
#'     (two-sided p values from \code{summary()}, \code{tidy()} and
#'     \code{as.data.frame()}).}
#'   \item{sigma, rss, nobs, n_eff, df.residual, adj.r.squared,
#'     fstatistic}{one-column numeric matrices, named after the element:
#'     the residual standard error, the weighted residual sum of squares,
#'     the usable rows of positive weight, their effective number
#'     \eqn{(\sum w)^2 / \sum w^2}, the residual degrees of freedom
#'     (\code{nobs - n_comps - 1}, without the 1 through the origin),
#'     adjusted R-squared and the F statistic on \code{n_comps} and
#'     \code{df.residual} degrees of freedom. With \code{n_comps = ncol(x)}
#'     these are \code{summary.lm()}'s for the window's weighted fit; with
#'     fewer, those of the regression on the components' scores, the
#'     covariance mapped back to the columns of \code{x} (see
#'     \code{\link{roll_pcr-inference}}). \code{nobs} and \code{n_eff}
#'     are given for \code{NA} windows too.}
#' }
#' Both carry the row names of \code{x} and its time index (an \code{xts} or
#' \code{ts} input gives \code{xts} or \code{ts} results); when \code{x} is a
#' plain vector, the time index of \code{y}. When \code{y} has several
#' columns, each element is instead a list of such matrices, one per column
#' of \code{y}, named after them (or \code{y1}, \code{y2}, ...); a
#' one-column \code{y} gives matrices, as a vector does, and the result
#' keeps the column's name in its attribute \code{"response"}, which
#' \code{print()}, \code{summary()} and \code{plot()} use.
#'
#' The result also carries, as attributes, the settings of the call
#' (\code{attr(fit, "settings")}) and references to \code{x} and \code{y}
#' (shared, not copied), which \code{summary()}, \code{fitted()} and
#' \code{residuals()} use.
#'
#' Errors are raised for a \code{y} whose length differs from the rows of
#' \code{x}, time indices of \code{x} and \code{y} that differ, a
#' \code{width} or \code{min_obs} below 1, an \code{n_comps} outside 1 to
#' \code{ncol(x)}, too few \code{weights}, and non-numeric data (naming the
#' offending column of a data frame). Argument errors have the class
#' \code{"quintarel_argument_error"}, and running out of memory in the
#' computation gives one of class \code{"quintarel_memory_error"}, as in
#' \code{\link{quintarel}()}. The cross-products are held for a block of
#' windows at a time: an input is refused only when two windows'
#' cross-products or the coefficients would exceed 4294967295 elements.
#'
#' @seealso \code{\link{quintarel}()}; \code{\link{roll_pcr-methods}};
#'   \code{\link{roll_pcr-fitted}}; \code{\link{exp_weights}()}.
#'
#' @examples
#' r <- diff(log(EuStockMarkets))
#' # DAX returns on the first two components of the other three indices
#' fit <- roll_pcr(r[, -1], r[, "DAX", drop = FALSE], width = 250,
#'                 n_comps = 2)
#' fit
#' tail(fit$coefficients)
#'
#' # with all components: weighted least squares, as lm.wfit() gives it
#' w <- 0.99^(249:0)
#' full <- roll_pcr(r[, -1], r[, "DAX"], width = 250, weights = w)
#' last <- (nrow(r) - 249):nrow(r)
#' coef(lm.wfit(cbind(1, r[last, -1]), r[last, "DAX"], w))
#' full$coefficients[nrow(r), ]
#'
#' # two responses share the decomposition of each window
#' both <- roll_pcr(r[, c("CAC", "FTSE")], r[, c("DAX", "SMI")], 250,
#'                  n_comps = 1)
#' # through the origin, on standardised components
#' roll_pcr(r[, -1], r[, "DAX"], 250, intercept = FALSE, scale = TRUE)
#'
#' plot(fit)
#'
#' # a hedge: the DAX return left after the position set the day before
#' tail(residuals(fit, lag = 1))
#'
#' \dontrun{
#' # In 8 time chunks on 4 background R sessions (see ?quintarel for
#' # clusters over SSH and schedulers).
#' future::plan(future::multisession, workers = 4)
#' fit <- roll_pcr(r[, -1], r[, "DAX"], width = 250, n_comps = 2, chunks = 8)
#' future::plan(future::sequential)
#' }
#' @export
roll_pcr <- function(x, y, width, n_comps = NCOL(x), weights = NULL,
                     intercept = TRUE, center = TRUE, scale = FALSE,
                     min_obs = width, complete_obs = TRUE,
                     propagate_na = FALSE, online = TRUE, chunks = 1,
                     step = 1, at = NULL, chunk_timeout = Inf, sink = NULL,
                     obs_weights = NULL) {
  # The response's date column dates an x that has no time index of its own
  # (checked with y first, so that a bad one is named as y's).
  y_dates <- frame_dates(y)
  y <- as_numeric_input(y, "y")
  x <- as_numeric_input(x, "x", index = y_dates)
  check_same_index(x, y, sys.call())
  k <- chunk_count(chunks, x, sys.call())
  chunking <- check_chunking(chunk_timeout, sink, k, sys.call())
  time <- time_source(x, y)
  at <- at_rows(at, if (is.null(input_times(x))) y else x)
  # The routine's errors and warnings name the user's call (call_routine()).
  # In chunks, it checks the whole input as one call does, computes no window
  # and gives the labels of the result.
  threads <- default_threads()
  out <- call_routine(
    .Call(C_roll_pcr, routine_settings(
      "pcr", x = x, y = y, width = width, n_comps = n_comps,
      weights = weights, obs_weights = obs_weights, intercept = intercept,
      center = center, scale = scale, min_obs = min_obs,
      complete_obs = complete_obs, propagate_na = propagate_na,
      online = online, threads = threads, step = step, at = at,
      progress = if (k == 1) call_progress(x, width, online, threads,
                                           windows = computed_count(x, step, at)),
      time = time, checks_only = k > 1)),
    sys.call(), online_default = missing(online))
  warn_long_weights(weights, width, NROW(x))
  decided <- take_decisions(out)
  # A one-column y keeps its column name as the response's name; a vector
  # has none, and several columns name the lists.
  name <- colnames(y)
  response <- NCOL(y) == 1L && is.matrix(y) && length(name) == 1L &&
    !is.na(name) && nzchar(name)
  # The result object of windows ending at rows `rows` of the data (NULL:
  # every row), as the whole result or a chunk's for the sink.
  finish <- function(out, rows, data_x = x, data_y = y, obs = obs_weights) {
    if (response) attr(out, "response") <- name
    class(out) <- "roll_pcr"
    out <- keep_call_context(out, x = data_x, y = data_y, weights = weights,
                             obs_weights = obs,
                             settings = list(width = width, min_obs = min_obs,
                                             n_comps = n_comps,
                                             propagate_na = propagate_na,
                                             weights = decided$weights,
                                             obs_weights = !is.null(obs_weights),
                                             fit = list(intercept = intercept,
                                                        scale = scale)))
    keep_steps(out, rows)
  }
  if (k == 1) {
    taken <- computed_rows(decided$result)
    return(finish(simplified_pcr(label_steps(taken$result, taken$rows, time, x)),
                  taken$rows))
  }
  rows <- step_rows(NROW(x), step, at)
  chunking$piece <- function(out, rows, owned)
    sink_piece(simplified_pcr(out), rows, owned, x, function(out, steps, data)
      finish(out, steps, data, rows_of(y, owned), rows_of(obs_weights, owned)),
      label = function(out, data) out)
  out <- chunked_roll_pcr(x, y, decided$result, time, k, list(
    width = width, n_comps = n_comps, weights = weights,
    obs_weights = obs_weights,
    intercept = intercept, center = center, scale = scale,
    min_obs = min_obs, complete_obs = complete_obs,
    propagate_na = propagate_na, online = online), rows, chunking = chunking)
  if (!is.null(sink)) return(invisible(out))
  finish(simplified_pcr(label_steps(out, rows, time, x)), rows)
}

# x and y are paired row by row. When both carry a time index (zoo and xts
# objects, or base R's ts), pairing by position would silently pair
# different dates, so the indices must be identical; the error says where
# they first differ.
check_same_index <- function(x, y, call) {
  if (!is.object(x) || !is.object(y)) return(invisible(NULL))
  refuse <- function(message) stop_argument("y", message, call = call)
  if (inherits(x, "zoo") && inherits(y, "zoo")) {
    if (inherits(x, "xts") || inherits(y, "xts"))
      requireNamespace("xts", quietly = TRUE)
    ix <- zoo::index(x)
    iy <- zoo::index(y)
    if (!identical(class(ix), class(iy)))
      refuse(sprintf(paste("the time indices of 'x' and 'y' differ: 'x' is",
                           "indexed by %s, 'y' by %s"),
                     class(ix)[1], class(iy)[1]))
    if (length(ix) != length(iy))
      refuse(sprintf(paste("the time indices of 'x' and 'y' differ: 'x' has",
                           "%d rows, 'y' has %d"), length(ix), length(iy)))
    differ <- which(ix != iy | is.na(ix) != is.na(iy))
    if (length(differ)) {
      k <- differ[1]
      refuse(sprintf(paste("the time indices of 'x' and 'y' differ: row %d",
                           "is %s in 'x' but %s in 'y'"),
                     k, format(ix[k]), format(iy[k])))
    }
  } else if (stats::is.ts(x) && stats::is.ts(y)) {
    tx <- stats::tsp(x)
    ty <- stats::tsp(y)
    if (!isTRUE(all.equal(tx, ty, tolerance = getOption("ts.eps"))))
      refuse(sprintf(paste("the time indices of 'x' and 'y' differ: 'x'",
                           "runs from %s to %s with frequency %s, 'y' from",
                           "%s to %s with frequency %s"),
                     format(tx[1]), format(tx[2]), format(tx[3]),
                     format(ty[1]), format(ty[2]), format(ty[3])))
  }
  invisible(NULL)
}
