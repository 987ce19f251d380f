#' ggplot2 plots of the results
#'
#' When \pkg{ggplot2} is installed, \code{ggplot2::autoplot()} draws a
#' result from its long data frame (\code{\link{as.data.frame-results}}):
#' the paths of the shares of variance, eigenvalues or loadings of a
#' \code{"quintarel"} result, the coefficients or R-squared of one response
#' of a \code{"roll_pcr"} result. The methods are registered when the
#' package is loaded (or when \pkg{ggplot2} is loaded later); the base
#' graphics \code{plot()} methods stay the default and need nothing beyond
#' R.
#'
#' @section Arguments:
#' \code{autoplot(object, what = c("share", "values", "vectors"), comps =
#' NULL, log = FALSE)} for a \code{"quintarel"} result and
#' \code{autoplot(object, response = 1, what = c("coefficients",
#' "r.squared"), coefs = NULL)} for a \code{"roll_pcr"} result:
#' \describe{
#'   \item{\code{what}}{character string: \code{"share"}, \code{"values"} or
#'     \code{"vectors"} (the loadings of each component in \code{comps}, one
#'     facet per component); \code{"coefficients"} or \code{"r.squared"}.}
#'   \item{\code{comps}}{integer vector or \code{NULL}: the components to
#'     draw, by number. Default: all, or the first for \code{"vectors"}.}
#'   \item{\code{log}}{logical scalar: a log10 scale for the y axis (for
#'     eigenvalues, whose small components a linear axis squashes).}
#'   \item{\code{response}}{integer or character scalar: the response to draw,
#'     by position or name.}
#'   \item{\code{coefs}}{integer or character vector, or \code{NULL}: the
#'     coefficients to draw, by position or name. Default: all but the
#'     intercept.}
#' }
#'
#' @return A \code{ggplot} object.
#'
#' @examples
#' if (requireNamespace("ggplot2", quietly = TRUE)) {
#'   r <- diff(log(EuStockMarkets))
#'   fit <- quintarel(r, width = 250, order = TRUE)
#'   ggplot2::autoplot(fit, what = "values", log = TRUE)
#'   ggplot2::autoplot(fit, what = "vectors", comps = 1:2)
#' }
#' @name autoplot-results
NULL

# Methods registered on ggplot2's generic in .onLoad (see s3_register()), so
# that ggplot2 stays a suggestion.
autoplot.quintarel <- function(object, what = c("share", "values", "vectors"),
                               comps = NULL, log = FALSE, ...) {
  what <- match.arg(what)
  p <- NCOL(object$values)
  comps <- check_comps(comps %||% if (what == "vectors") 1 else seq_len(p), p)
  d <- as.data.frame(object, what = if (what == "vectors") "vectors"
                                    else "values")
  d <- d[as.integer(d$component) %in% comps, , drop = FALSE]
  d$component <- droplevels(d$component)
  index <- fit_index(object, object$values)
  xlab <- index_xlab(index)
  if (what == "vectors") {
    plot <- ggplot2::ggplot(d, ggplot2::aes(x = .data$time, y = .data$loading,
                                            colour = .data$variable)) +
      ggplot2::geom_line(na.rm = TRUE) +
      ggplot2::facet_wrap(ggplot2::vars(.data$component), ncol = 1) +
      ggplot2::labs(x = xlab, y = "Loading", colour = NULL,
                    title = "Rolling eigen analysis: loadings")
  } else {
    y <- if (what == "share") "share" else "value"
    plot <- ggplot2::ggplot(d, ggplot2::aes(x = .data$time, y = .data[[y]],
                                            colour = .data$component)) +
      ggplot2::geom_line(na.rm = TRUE) +
      ggplot2::labs(x = xlab, colour = NULL,
                    y = if (what == "share") "Share of variance"
                        else "Eigenvalue",
                    title = "Rolling eigen analysis")
  }
  if (isTRUE(log)) plot <- plot + ggplot2::scale_y_log10()
  plot
}

autoplot.roll_pcr <- function(object, response = 1,
                              what = c("coefficients", "r.squared"),
                              coefs = NULL, ...) {
  what <- match.arg(what)
  picked <- pick_response(pcr_fits(object), response)
  d <- as.data.frame(object, what = what)
  d <- d[d$response == picked$name, , drop = FALSE]
  index <- fit_index(object, picked$fit$coefficients)
  xlab <- index_xlab(index)
  if (what == "r.squared")
    return(ggplot2::ggplot(d, ggplot2::aes(x = .data$time,
                                           y = .data$r.squared)) +
             ggplot2::geom_line(na.rm = TRUE) +
             ggplot2::labs(x = xlab, y = "R-squared",
                           title = paste("R-squared:", picked$name)))
  levels <- levels(d$coefficient)
  coefs <- coefs %||% which(levels != "(Intercept)")
  if (is.character(coefs)) coefs <- match(coefs, levels)
  if (!length(coefs) || anyNA(coefs) || any(!coefs %in% seq_along(levels)))
    stop_argument("coefs", "'coefs' must name or number columns of the coefficients (%s)",
                  abbreviated(levels))
  d <- d[as.integer(d$coefficient) %in% coefs, , drop = FALSE]
  d$coefficient <- droplevels(d$coefficient)
  ggplot2::ggplot(d, ggplot2::aes(x = .data$time, y = .data$estimate,
                                  colour = .data$coefficient)) +
    ggplot2::geom_line(na.rm = TRUE) +
    ggplot2::labs(x = xlab, y = "Coefficient", colour = NULL,
                  title = paste("Coefficients:", picked$name))
}
