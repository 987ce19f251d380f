#' Methods for rolling covariance matrices
#'
#' Methods for the result of \code{\link{roll_cov}()}, which stays a plain
#' list underneath. \code{head()}, \code{tail()}, \code{window()} and
#' \code{x[i, ]} keep some of its windows (see \code{\link{result-windows}});
#' with one index, \code{x["scale"]} selects elements of the list.
#'
#' A window counts as computed when its matrix has no \code{NA}.
#'
#' @param x,object a \code{"roll_cov"} result (a list of that class).
#' @param at the window to take: its position from 1 to the number of
#'   windows (a whole number), or a time of the result's index (a
#'   \code{Date}, \code{POSIXct} or a string for dated results,
#'   \code{c(year, period)} or a time for \code{ts} results), which picks
#'   the last window ending at or before it. Default: the last window.
#' @param n integer scalar: the number of windows \code{head()} and
#'   \code{tail()} keep, as for \code{\link[utils]{head}()}.
#' @param row.names,optional ignored (the rows are numbered).
#' @param ... unused.
#'
#' @return \code{print()} returns \code{x} invisibly. \code{summary()}
#'   returns an object of class \code{"summary.roll_cov"}: a list with
#'   \code{n_windows}, \code{n_vars}, \code{variables}, \code{computed} and
#'   \code{na} (the number of computed and of \code{NA} windows),
#'   \code{settings}, \code{sd} (a matrix with one row per variable and the
#'   columns \code{min}, \code{median}, \code{mean}, \code{max} and
#'   \code{last}: the standard deviation over the computed windows) and
#'   \code{correlation} (the same for the mean correlation of each variable
#'   with the others), \code{last} (the position of the last computed
#'   window, \code{NA} if none) with \code{last_label} saying where it sits
#'   in time, and \code{matrix}, that window's matrix.
#'   \code{as.matrix()} returns one window's \code{ncol(x) x ncol(x)}
#'   matrix, with the variables' names. \code{as.data.frame()} returns the
#'   long form: one row per window and pair of variables, with the columns
#'   \code{window} (the row of the input the window ends at), \code{time}
#'   (its time: the time index of the input, the row number without one),
#'   \code{row} and \code{column} (factors of the variables, in the order of
#'   the columns of the input) and \code{value}.
#'
#' @examples
#' r <- diff(log(EuStockMarkets))
#' cv <- roll_cov(r, width = 250, scale = TRUE, step = 50)
#' summary(cv)
#' as.matrix(cv, at = 3)
#' tail(as.data.frame(cv))
#' @name roll_cov-methods
NULL

# The variable labels of a roll_cov() result.
cov_variables <- function(fit) {
  labels_or(dimnames(fit$matrices)[[1]], "x", dim(fit$matrices)[1])
}

# The computed windows: those whose matrix has no NA.
cov_computed <- function(fit) {
  d <- dim(fit$matrices)
  if (d[3] == 0) return(logical(0))
  colSums(is.na(matrix(fit$matrices, d[1] * d[2], d[3]))) == 0
}

#' @rdname roll_cov-methods
#' @export
print.roll_cov <- function(x, ...) {
  s <- summary(x)
  cat(sprintf("Rolling %s matrices: %d windows of %d variable%s%s\n",
              cov_kind(s$settings), s$n_windows, s$n_vars,
              if (s$n_vars == 1) "" else "s",
              sprintf(" (%s)", abbreviated(s$variables))))
  if (!is.null(s$settings)) cat(settings_line(s$settings), sep = "\n")
  cat(sprintf("Windows: %d computed, %d NA\n", s$computed, s$na))
  if (is.na(s$last)) return(invisible(x))
  cat(sprintf("Last computed window (%s):\n", s$last_label))
  shown <- head_columns(s$matrix)
  print(signif_table(shown$m[seq_len(min(nrow(shown$m), 8)), , drop = FALSE]))
  if (shown$dropped > 0 || nrow(s$matrix) > 8)
    cat(sprintf("... of %d x %d\n", nrow(s$matrix), ncol(s$matrix)))
  invisible(x)
}

# "covariance", "correlation" or "second moment".
cov_kind <- function(settings) {
  if (isTRUE(settings$scale)) "correlation"
  else if (isFALSE(settings$center)) "second moment"
  else "covariance"
}

#' @rdname roll_cov-methods
#' @export
summary.roll_cov <- function(object, ...) {
  d <- dim(object$matrices)
  p <- d[1]
  variables <- cov_variables(object)
  computed <- which(cov_computed(object))
  last <- if (length(computed)) computed[length(computed)] else NA_integer_
  index <- fit_index(object, first_matrix(object))
  sd <- plain_matrix(object$scale)
  colnames(sd) <- variables
  # Each variable's mean correlation with the others, per window.
  mean_cor <- matrix(NA_real_, d[3], p, dimnames = list(NULL, variables))
  for (i in computed) {
    m <- object$matrices[, , i]
    if (!isTRUE(object_scaled(object))) m <- stats::cov2cor(m)
    if (p > 1) mean_cor[i, ] <- (colSums(m) - 1) / (p - 1)
  }
  structure(
    list(n_windows = d[3], n_vars = p, variables = variables,
         computed = length(computed), na = d[3] - length(computed),
         settings = attr(object, "settings"),
         sd = column_stats(sd, computed),
         correlation = if (p > 1) column_stats(mean_cor, computed),
         last = last,
         last_label = if (is.na(last)) NA_character_
                      else window_label(index, last),
         matrix = if (!is.na(last)) as.matrix(object, at = last)),
    class = "summary.roll_cov")
}

object_scaled <- function(fit) attr(fit, "settings")$scale

#' @rdname roll_cov-methods
#' @export
print.summary.roll_cov <- function(x, ...) {
  cat(sprintf("Rolling %s matrices: %d windows of %d variables\n",
              cov_kind(x$settings), x$n_windows, x$n_vars))
  if (!is.null(x$settings)) cat(settings_line(x$settings), sep = "\n")
  cat(sprintf("Windows: %d computed, %d NA\n", x$computed, x$na))
  if (is.na(x$last)) return(invisible(x))
  cat("\nStandard deviation over the computed windows:\n")
  print(signif_table(x$sd))
  if (!is.null(x$correlation)) {
    cat("\nMean correlation with the other variables:\n")
    print(signif_table(x$correlation))
  }
  invisible(x)
}

#' @rdname roll_cov-methods
#' @export
as.matrix.roll_cov <- function(x, at = NULL, ...) {
  i <- if (is.null(at)) n_windows(x) else window_at(x, at)
  variables <- cov_variables(x)
  p <- length(variables)
  matrix(x$matrices[, , i], p, p, dimnames = list(variables, variables))
}

#' @rdname roll_cov-methods
#' @export
as.data.frame.roll_cov <- function(x, row.names = NULL, optional = FALSE,
                                   ...) {
  d <- dim(x$matrices)
  variables <- cov_variables(x)
  index <- fit_index(x, first_matrix(x))
  levels <- unique(variables)
  # matrices[r, c, i] runs fastest over the rows, then the columns.
  data.frame(window = rep(index$rows, each = d[1] * d[2]),
             time = rep(index$at, each = d[1] * d[2]),
             row = factor(rep(variables, times = d[2] * d[3]),
                          levels = levels),
             column = factor(rep(rep(variables, each = d[1]), times = d[3]),
                             levels = levels),
             value = as.vector(x$matrices))
}

#' @rdname roll_cov-methods
#' @export
head.roll_cov <- function(x, n = 6L, ...) {
  nw <- n_windows(x)
  keep_windows(x, utils::head(seq_len(nw), n), nw)
}

#' @rdname roll_cov-methods
#' @export
tail.roll_cov <- function(x, n = 6L, ...) {
  nw <- n_windows(x)
  keep_windows(x, utils::tail(seq_len(nw), n), nw)
}

#' @rdname roll_cov-methods
#' @param start,end as for \code{\link{window.quintarel}()}.
#' @export
window.roll_cov <- function(x, start = NULL, end = NULL, ...) {
  nw <- n_windows(x)
  keep_windows(x, windows_between(x, start, end), nw)
}

#' @rdname roll_cov-methods
#' @param i,j for \code{x[i, ]}: \code{i} the positions of the windows to
#'   keep, \code{j} left empty.
#' @export
`[.roll_cov` <- function(x, i, j, ...) {
  if (nargs() < 3 || !missing(j)) return(NextMethod())
  nw <- n_windows(x)
  keep_windows(x, window_positions(x, i, nw), nw)
}
