#' Inference of a rolling principal-component regression
#'
#' Every window of \code{\link{roll_pcr}()} is a weighted least-squares
#' regression on the scores of its \code{n_comps} = \eqn{k} selected
#' components, and the result carries its inference for every window and
#' response, as \code{summary.lm()} gives it for one fit: the standard
#' errors and t values of the coefficients (intercept included), sigma, the
#' residual sum of squares, the number of observations and their effective
#' number, the residual degrees of freedom, adjusted R-squared and the F
#' statistic. \code{vcov()} gives the covariance matrix of one window's
#' coefficients, \code{confint()} their confidence intervals, and
#' \code{\link[=tidy-results]{tidy}()}, \code{glance()} and
#' \code{summary()} the p values.
#'
#' @section Formulas and degrees of freedom:
#' In a window of \eqn{n} usable rows of positive weight \eqn{w_i} (the
#' weights by age of the call), with \eqn{A} the weighted cross-product
#' matrix of the explanatory columns (centred on the weighted means
#' \eqn{m} with an intercept), \eqn{V_k} its \eqn{k} leading eigenvectors
#' and \eqn{\Lambda_k} their eigenvalues:
#' \itemize{
#'   \item \code{rss} \eqn{= \sum_i w_i e_i^2}, the weighted residual sum
#'     of squares (computed from the cross-products as the response's sum of
#'     squares less the explained one);
#'   \item \code{df.residual} \eqn{= n - k - 1} with an intercept, \eqn{n -
#'     k} without: the degrees of freedom of the regression on \eqn{k}
#'     score columns, \code{lm()}'s with \code{n_comps = ncol(x)};
#'   \item \code{sigma} \eqn{= \sqrt{rss / df.residual}};
#'   \item \eqn{Cov(\beta) = \sigma^2 V_k \Lambda_k^{-1} V_k'}, the
#'     covariance of the regression on the scores, \eqn{\sigma^2
#'     \Lambda_k^{-1}}, mapped back to the columns of \code{x}
#'     (with \code{scale = TRUE}, \eqn{D^{-1}} of it \eqn{D^{-1}}, \eqn{D}
#'     the columns' root sums of squares); with an intercept \eqn{Var(b_0) =
#'     \sigma^2 (1 / \sum_i w_i + m' V_k \Lambda_k^{-1} V_k' m)} and
#'     \eqn{Cov(b_0, \beta) = -Cov(\beta) m}. \code{std.error} is the root of
#'     its diagonal, \code{t.value} the coefficient over it;
#'   \item p values from Student's t with \code{df.residual} degrees of
#'     freedom (two-sided); \code{fstatistic} \eqn{= (ess / k) / \sigma^2},
#'     \eqn{ess} the explained sum of squares (about the mean with an
#'     intercept, uncentred without), on \eqn{k} and \code{df.residual}
#'     degrees of freedom;
#'   \item \code{adj.r.squared} \eqn{= 1 - (1 - R^2) (n - 1) /
#'     df.residual} with an intercept, \eqn{1 - (1 - R^2) n / df.residual}
#'     without;
#'   \item \code{nobs} \eqn{= n}, \code{n_eff} \eqn{= (\sum_i w_i)^2 /
#'     \sum_i w_i^2} (Kish's effective number: \eqn{n} for equal weights).
#' }
#' The weights are analytic weights, as \code{lm()}'s: row \eqn{i} has
#' variance \eqn{\sigma^2 / w_i}. Standard errors, t and p values, F and
#' adjusted R-squared do not depend on the scale of the weights; \code{rss}
#' and \code{sigma} are in the units of the weights as given (with
#' exponential weights whose newest weight is 1, \code{sigma} is the
#' residual standard deviation of the newest row). With \code{n_comps =
#' ncol(x)} every figure is that of \code{summary(lm(y ~ x, weights = w))}
#' on the window's rows.
#'
#' A window without residual degrees of freedom (as many rows as
#' parameters) has its coefficients but \code{NA} inference, and
#' \code{rss} 0 up to rounding; a response that does not vary has \code{NA}
#' adjusted R-squared and F. \code{nobs} and \code{n_eff} are given for
#' every window, \code{NA} or not.
#'
#' @section Accuracy:
#' With all components the standard errors, t values, sigma, adjusted
#' R-squared and F match \code{summary.lm()} of the window's weighted fit to
#' about 10 significant digits while the ratio of the largest to the
#' smallest eigenvalue stays below about \eqn{10^5} and \eqn{R^2} below
#' \eqn{1 - 10^{-5}}: the standard errors carry the eigenvalues' absolute
#' error divided by the smallest, and the residual sum of squares, computed
#' from the cross-products, a relative error of about \eqn{2^{-52} / (1 -
#' R^2)}.
#'
#' @param object a \code{"roll_pcr"} result.
#' @param at integer scalar or a time, or \code{NULL}: the window, as its
#'   position among the windows of the result (a whole number from 1) or a
#'   time of the result's index (the last window ending at or before it).
#'   Default: the last window computed for the response.
#' @param response integer or character scalar: the response (its position
#'   or name) when \code{y} had several columns; default the first.
#' @param parm character or integer vector, or missing: the coefficients
#'   whose intervals to give (all by default).
#' @param level numeric scalar in (0, 1): the confidence level.
#' @param ... unused.
#'
#' @return \code{vcov()}: the \eqn{(p + 1) \times (p + 1)}{(p + 1) x (p + 1)}
#'   covariance matrix (\eqn{p \times p}{p x p} through the origin) of the
#'   window's coefficients, named after them; \code{NA} for an \code{NA}
#'   window. \code{confint()}: a matrix with one row per coefficient and the
#'   columns of the lower and upper limits (\code{"2.5 \%"}, \code{"97.5
#'   \%"} for \code{level = 0.95}), as \code{confint.lm()} gives them.
#'
#' @examples
#' r <- diff(log(EuStockMarkets))
#' reg <- roll_pcr(r[, -1], r[, "DAX"], width = 250, n_comps = 2)
#' tail(reg$t.value, 3)
#' tail(reg$sigma, 3)
#' vcov(reg)
#' confint(reg, at = 1000)
#' # all components: lm()'s inference on the window's rows
#' full <- roll_pcr(r[, -1], r[, "DAX"], width = 250)
#' last <- (nrow(r) - 249):nrow(r)
#' ols <- lm(r[last, "DAX"] ~ r[last, -1])
#' cbind(full$std.error[nrow(r), ], coef(summary(ols))[, 2])
#' @importFrom stats vcov confint
#' @name roll_pcr-inference
NULL

# Two-sided p values of t values on `df` degrees of freedom, in the shape of
# the t values. Computed when asked for: a p value costs a few times a
# window's other inference.
t_p_values <- function(t, df) {
  out <- 2 * stats::pt(-abs(plain_matrix(t)), as.vector(plain_matrix(df)))
  dim(out) <- dim(plain_matrix(t))
  out
}

# The p value of each window's F statistic.
f_p_values <- function(one, k) {
  stats::pf(as.vector(plain_matrix(one$fstatistic)), k,
            as.vector(plain_matrix(one$df.residual)), lower.tail = FALSE)
}

# The number of components a result's fits used.
pcr_comps <- function(object) {
  k <- attr(object, "settings")$n_comps
  if (is.null(k)) {
    b <- pcr_fits(object)[[1]]$coefficients
    k <- NCOL(b) - pcr_intercept(object)
  }
  as.integer(k)
}

# One response's fit and window for vcov() and confint(): `at`, or the last
# window the response computed.
inference_window <- function(object, at, response, call) {
  fits <- pcr_fits(object)
  picked <- pick_response(fits, response %||% 1L)
  one <- picked$fit
  if (is.null(one$std.error))
    method_argument_error("object", "the result holds no standard errors",
                          call)
  w <- if (is.null(at)) {
    done <- which(!is.na(plain_matrix(one$std.error)[, 1]))
    if (!length(done)) n_windows(object) else done[length(done)]
  } else window_at(object, at, call)
  list(one = one, w = w, position = picked$position)
}

#' @rdname roll_pcr-inference
#' @export
vcov.roll_pcr <- function(object, at = NULL, response = NULL, ...) {
  call <- sys.call()
  picked <- inference_window(object, at, response, call)
  one <- picked$one
  w <- picked$w
  b <- plain_matrix(one$coefficients)
  terms <- labels_or(colnames(one$coefficients), "x", ncol(b))
  out <- matrix(NA_real_, ncol(b), ncol(b), dimnames = list(terms, terms))
  sigma <- plain_matrix(one$sigma)[w, 1]
  if (is.na(sigma)) return(out)
  window <- window_regression(object, w, picked$position, call)
  out[] <- sigma^2 * window$spread
  out
}

# Cov(beta) / sigma^2 of window w for response j, from the window's rows:
# the cross-product matrix of the kept data in the call's weights (by age
# times per row), its k
# leading eigenpairs, and the intercept's row and column.
window_regression <- function(object, w, j, call) {
  d <- attr(object, "data")
  if (is.null(d$x) || is.null(d$y))
    method_argument_error("object",
                          "the result does not hold its data: vcov() needs it",
                          call)
  settings <- attr(object, "settings")$fit
  intercept <- pcr_intercept(object)
  rows <- window_input_rows(object, w)
  x <- plain_matrix(d$x)[rows, , drop = FALSE]
  y <- plain_matrix(d$y)[rows, j]
  wt <- d$weights
  wt <- if (is.null(wt)) rep(1, length(rows))
        else utils::tail(as.numeric(wt), length(rows))
  if (!is.null(d$obs_weights)) wt <- wt * as.numeric(d$obs_weights)[rows]
  ok <- stats::complete.cases(x, y) & wt > 0
  x <- x[ok, , drop = FALSE]
  wt <- wt[ok]
  m <- colSums(x * wt) / sum(wt)
  xc <- if (intercept) sweep(x, 2, m) else x
  a <- crossprod(xc * sqrt(wt))
  unit <- if (isTRUE(settings$scale)) sqrt(diag(a)) else rep(1, ncol(a))
  a <- a / outer(unit, unit)
  e <- eigen(a, symmetric = TRUE)
  k <- pcr_comps(object)
  v <- e$vectors[, seq_len(k), drop = FALSE]
  spread <- v %*% (t(v) / e$values[seq_len(k)])
  spread <- spread / outer(unit, unit)
  if (intercept) {
    cm <- drop(spread %*% m)
    spread <- rbind(c(1 / sum(wt) + sum(m * cm), -cm),
                    cbind(-cm, spread))
  }
  list(spread = spread)
}

#' @rdname roll_pcr-inference
#' @export
confint.roll_pcr <- function(object, parm, level = 0.95, at = NULL,
                             response = NULL, ...) {
  call <- sys.call()
  if (!is.numeric(level) || length(level) != 1 || is.na(level) ||
      level <= 0 || level >= 1)
    method_argument_error("level", "'level' must be a number between 0 and 1",
                          call)
  picked <- inference_window(object, at, response, call)
  one <- picked$one
  w <- picked$w
  b <- plain_matrix(one$coefficients)[w, ]
  se <- plain_matrix(one$std.error)[w, ]
  names(b) <- labels_or(colnames(one$coefficients), "x", length(b))
  df <- plain_matrix(one$df.residual)[w, 1]
  alpha <- (1 - level) / 2
  probs <- c(alpha, 1 - alpha)
  q <- stats::qt(probs, df)
  out <- cbind(b + q[1] * se, b + q[2] * se)
  dimnames(out) <- list(names(b), sprintf("%s %%", format(100 * probs,
                                                          trim = TRUE,
                                                          scientific = FALSE,
                                                          digits = 3)))
  if (!missing(parm)) out <- out[parm, , drop = FALSE]
  out
}
