#' Exponentially decaying weights for a window
#'
#' The weights of a window of \code{width} rows that halve every
#' \code{half_life} rows, or shrink by the factor \code{decay} per row,
#' oldest first and the newest row weighted 1: the vector to give as
#' \code{weights} to \code{\link{quintarel}()} or \code{\link{roll_pcr}()},
#' whose last element weights the newest row of every window. Exponential
#' weights keep the online updates (see \code{?quintarel}).
#'
#' @param width integer scalar, at least 1: the number of rows in a window.
#' @param ... not used: \code{half_life} and \code{decay} are given by name,
#'   and anything else is an error (\code{exp_weights(250, 0.99)} would not
#'   say whether 0.99 is a half-life or a decay).
#' @param half_life number of at least 1: the age in rows at which a weight
#'   is half the newest one; the weight of age \code{a} (0 for the newest row)
#'   is \code{0.5^(a / half_life)}. \code{Inf} gives equal weights.
#' @param decay number in (0, 1]: the ratio of each weight to the next newer
#'   one; the weight of age \code{a} is \code{decay^a}. Give exactly one of
#'   \code{half_life} and \code{decay}.
#'
#' @return A numeric vector of length \code{width}, increasing to 1.
#'
#' @examples
#' exp_weights(5, half_life = 2)
#' all.equal(exp_weights(250, decay = 0.99), 0.99^(249:0))
#' # a half-life of 69 rows is about a decay of 0.99
#' exp_weights(250, half_life = log(0.5) / log(0.99))[1]
#' @export
exp_weights <- function(width, ..., half_life = NULL, decay = NULL) {
  if (!is.numeric(width) || length(width) != 1 || is.na(width) ||
      width < 1 || width != round(width) || !is.finite(width))
    stop_argument("width", "'width' must be a whole number of at least 1, not %s",
                  shown(width))
  # A half-life and a decay are both plain numbers: given by position, 0.99
  # would be taken for a half-life of 0.99 rows.
  if (...length())
    stop_argument("...", "give 'half_life' or 'decay' by name: exp_weights() takes no other argument")
  if (is.null(half_life) == is.null(decay))
    stop_argument(if (is.null(half_life)) "half_life" else "decay",
                  "give exactly one of 'half_life' and 'decay'")
  if (!is.null(half_life)) {
    if (!is.numeric(half_life) || length(half_life) != 1 ||
        is.na(half_life) || half_life <= 0)
      stop_argument("half_life", "'half_life' must be a positive number, not %s",
                    shown(half_life))
    if (half_life < 1)
      stop_argument("half_life",
                    "'half_life' is in rows and must be at least 1, not %s: weights that shrink by a factor per row are given as 'decay'",
                    shown(half_life))
    return(0.5^(((width - 1):0) / half_life))
  }
  if (!is.numeric(decay) || length(decay) != 1 || is.na(decay) ||
      decay <= 0 || decay > 1)
    stop_argument("decay", "'decay' must be a number in (0, 1], not %s",
                  shown(decay))
  decay^((width - 1):0)
}

# Weights are by age, so a vector longer than any window is a sign that they
# were meant per row, as lm() and cov.wt() take them: only its last elements
# are read. A vector of exactly `width` elements is the documented form,
# even on a series shorter than the width.
warn_long_weights <- function(weights, width, n_rows,
                              call = sys.call(sys.parent())) {
  if (!is.numeric(weights) || !is.numeric(width) || length(width) != 1 ||
      is.na(width))
    return(invisible())
  longest <- min(width, n_rows)
  n <- length(weights)
  if (n <= longest || n == width) return(invisible())
  message <- sprintf(paste(
    "'weights' has %.0f elements but a window holds at most %.0f rows:",
    "weights are by age, so only the last %.0f are used, the last one for",
    "the newest row of every window. Weights per row (zeros for some",
    "dates, say) go to 'obs_weights'"),
    n, longest, longest)
  warning(structure(class = c("quintarel_weights_warning", "warning",
                              "condition"),
                    list(message = message, call = call)))
}
