#' Print, summarise and plot a rolling principal-component regression
#'
#' Methods for the result of \code{\link{roll_pcr}()}. The result stays a
#' plain list underneath: \code{fit$coefficients}, \code{fit[["r.squared"]]}
#' and \code{unclass(fit)} work as for any list.
#'
#' A window counts as computed when its row of coefficients is not
#' \code{NA}; its R-squared may still be \code{NA} (a response that does not
#' vary in the window).
#'
#' @param x,object a \code{"roll_pcr"} result (a list of that class).
#' @param response integer or character scalar: the response to draw when
#'   \code{y} had several columns: its position or its name (a column name of
#'   \code{y}, or \code{y1}, \code{y2}, ...).
#' @param which character vector, what to draw: \code{"coefficients"},
#'   \code{"r.squared"} or both (one panel each, one above the other).
#' @param coefs integer or character vector, or \code{NULL}: the coefficients
#'   to draw, by position or name among the columns of \code{coefficients}.
#'   Default: all but the intercept.
#' @param col,lty vectors of colours and line types of the coefficient paths,
#'   recycled. By default a colour-blind safe palette, with dashed lines once
#'   its colours are used up.
#' @param main,ylab character vectors: titles and y-axis labels of the panels,
#'   recycled over the panels drawn (coefficients first).
#' @param xlab character string: label of the time axis.
#' @param ylim numeric vector of length 2: range of the y axis of the
#'   coefficients (or of R-squared when it is drawn alone).
#' @param legend character string, \code{NULL} or \code{NA}: position of the
#'   coefficients' legend, as for \code{\link[graphics]{legend}()};
#'   \code{NULL} picks the corner the paths cover least, or, for more than 8
#'   paths, the right margin, in columns and smaller text as needed; \code{NA}
#'   draws no legend.
#' @param ... further arguments: for \code{plot()}, graphical parameters.
#'   \code{type}, \code{lwd}, \code{pch} and \code{cex} go to the lines,
#'   everything else to \code{\link[graphics]{plot.default}()}. Ignored
#'   otherwise.
#'
#' @return \code{print()} returns \code{x} invisibly. \code{summary()} returns
#'   an object of class \code{"summary.roll_pcr"}: a list with
#'   \describe{
#'     \item{n_rows, n_vars}{the number of windows (input rows) and of
#'       explanatory variables.}
#'     \item{responses}{a named list with one element per response, each a
#'       list of \code{computed} and \code{na} (numbers of windows),
#'       \code{na_reasons} and \code{na_lines} (why windows are \code{NA},
#'       as for \code{\link{quintarel-methods}}, with at least
#'       \code{max(min_obs, ncol(x) + 1)} usable rows needed),
#'       \code{last} (row number of the last computed window, \code{NA} if
#'       none) and \code{last_label}, \code{coefficients} (matrix with one row
#'       per coefficient and the columns \code{min}, \code{median},
#'       \code{mean}, \code{max} over the computed windows and \code{last},
#'       the value in the last one), \code{r.squared} (the same statistics
#'       of R-squared, a one-row matrix) and \code{inference}, the last
#'       computed window's inference as \code{summary.lm()} gives it (see
#'       \code{\link{roll_pcr-inference}}): \code{coefficients} (a matrix of
#'       columns \code{Estimate}, \code{Std. Error}, \code{t value} and
#'       \code{Pr(>|t|)}), \code{sigma}, \code{df.residual}, \code{nobs},
#'       \code{n_eff}, \code{r.squared}, \code{adj.r.squared},
#'       \code{fstatistic} (\code{value}, \code{numdf}, \code{dendf}) and
#'       \code{f.p.value}.}
#'   }
#'   \code{summary()} also holds the \code{settings} of the call
#'   (\code{width}, \code{min_obs}, \code{n_comps}, \code{propagate_na},
#'   \code{weights}), which \code{print()} shows.
#'   \code{plot()} draws the coefficient paths and the R-squared of one
#'   response against the time index of the input (\code{xts}, \code{zoo} or
#'   \code{ts}; row numbers otherwise), and returns invisibly a list of
#'   \code{x} (that index), \code{coefficients} (the matrix of paths drawn),
#'   \code{r.squared} and \code{legend} (where the coefficients' legend
#'   landed, as fractions of the device: \code{left}, \code{right},
#'   \code{bottom}, \code{top}; \code{NULL} without one).
#'
#' @examples
#' r <- diff(log(EuStockMarkets))
#' fit <- roll_pcr(r[, c("CAC", "FTSE")], r[, c("DAX", "SMI")],
#'                 width = 250, n_comps = 1)
#' fit
#' summary(fit)$responses$SMI$r.squared
#' plot(fit, response = "SMI")
#' plot(fit, response = "SMI", main = c("SMI on the first component", "Fit"),
#'      lwd = 2)
#' @name roll_pcr-methods
NULL

# The fits of a result as a named list of list(coefficients, r.squared,
# and the other outputs the result holds): a single response is the
# one-element case, named after the column of a one-column y (attribute
# "response"), else "y".
pcr_fits <- function(fit) {
  held <- intersect(pcr_outputs, names(fit))
  if (!is.list(fit$coefficients)) {
    out <- list(unclass(fit)[held])
    names(out) <- attr(fit, "response") %||% "y"
    return(out)
  }
  n_y <- length(fit$coefficients)
  out <- lapply(seq_len(n_y), function(j)
    lapply(stats::setNames(held, held), function(name) fit[[name]][[j]]))
  names(out) <- labels_or(names(fit$coefficients), "y", n_y)
  out
}

pcr_summary_one <- function(one, fit, response) {
  coef <- plain_matrix(one$coefficients)
  colnames(coef) <- labels_or(colnames(one$coefficients), "x", ncol(coef))
  rsq <- plain_matrix(one$r.squared)
  colnames(rsq) <- "R-squared"
  is_computed <- rowSums(is.na(coef)) == 0
  computed <- which(is_computed)
  last <- if (length(computed)) computed[length(computed)] else NA_integer_
  reasons <- pcr_na_reasons(fit, !is_computed, response)
  list(computed = length(computed), na = nrow(coef) - length(computed),
       na_reasons = reasons$counts, na_lines = reasons$lines,
       last = last,
       last_label = if (is.na(last)) NA_character_
                    else window_label(fit_index(fit, one$coefficients), last),
       coefficients = column_stats(coef, computed),
       r.squared = column_stats(rsq, computed),
       inference = if (!is.na(last)) window_inference(one, last, fit))
}

# The inference of one window, as summary.lm() tabulates it: the
# coefficients with their standard errors, t and p values, and the fit's
# sigma, degrees of freedom, adjusted R-squared and F test.
window_inference <- function(one, w, fit) {
  if (is.null(one$std.error)) return(NULL)
  at <- function(name) {
    v <- plain_matrix(one[[name]])[w, ]
    if (length(v) == 1) unname(v) else v
  }
  t <- at("t.value")
  df <- at("df.residual")
  k <- pcr_comps(fit)
  table <- cbind(Estimate = at("coefficients"), "Std. Error" = at("std.error"),
                 "t value" = t, "Pr(>|t|)" = 2 * stats::pt(-abs(t), df))
  rownames(table) <- labels_or(colnames(one$coefficients), "x", nrow(table))
  list(coefficients = table, sigma = at("sigma"), df.residual = df,
       nobs = at("nobs"), n_eff = at("n_eff"),
       r.squared = at("r.squared"), adj.r.squared = at("adj.r.squared"),
       fstatistic = c(value = at("fstatistic"), numdf = k, dendf = df),
       f.p.value = stats::pf(at("fstatistic"), k, df, lower.tail = FALSE))
}

# The lines print() of a summary gives for one window's inference.
inference_lines <- function(inf, label) {
  cat(sprintf("Inference of the last computed window (%s):\n", label))
  stats::printCoefmat(inf$coefficients, digits = 4, signif.legend = FALSE)
  cat(sprintf(paste0("Residual standard error: %s on %s degrees of freedom ",
                     "(%s observations, %s effective)\n"),
              signif_format(inf$sigma), format(inf$df.residual),
              format(inf$nobs), signif_format(inf$n_eff)))
  cat(sprintf(paste0("R-squared: %s, adjusted R-squared: %s; F-statistic: %s ",
                     "on %s and %s DF, p-value: %s\n"),
              signif_format(inf$r.squared), signif_format(inf$adj.r.squared),
              signif_format(inf$fstatistic[["value"]]),
              format(inf$fstatistic[["numdf"]]), format(inf$df.residual),
              format.pval(inf$f.p.value, digits = 4)))
}

#' @rdname roll_pcr-methods
#' @export
summary.roll_pcr <- function(object, ...) {
  fits <- pcr_fits(object)
  first <- if (length(fits)) fits[[1]]$coefficients else NULL
  n_coef <- NCOL(first)
  variables <- colnames(first)
  # The coefficient columns are the intercept (unless the fit goes through
  # the origin) and one per x column.
  fitted_intercept <- length(variables) > 0 && variables[1] == "(Intercept)"
  structure(
    list(n_rows = NROW(first),
         n_vars = max(n_coef - fitted_intercept, 0L),
         variables = if (fitted_intercept) variables[-1] else variables,
         settings = attr(object, "settings"),
         responses = Map(pcr_summary_one, fits, list(object),
                         seq_along(fits))),
    class = "summary.roll_pcr")
}

pcr_header <- function(s) {
  n_resp <- length(s$responses)
  cat(sprintf(
    "Rolling principal-component regression: %d windows, %d explanatory variable%s%s, %d response%s%s\n",
    s$n_rows, s$n_vars, if (s$n_vars == 1) "" else "s",
    if (is.null(s$variables)) "" else sprintf(" (%s)", abbreviated(s$variables)),
    n_resp, if (n_resp == 1) "" else "s",
    if (n_resp > 1) sprintf(" (%s)", abbreviated(names(s$responses))) else ""))
  if (!is.null(s$settings)) cat(settings_line(s$settings), sep = "\n")
}

# The NA explanations of every response, each under its name when there are
# several and the responses' reasons differ.
pcr_na_lines <- function(responses) {
  lines <- lapply(responses, `[[`, "na_lines")
  lines <- lines[lengths(lines) > 0]
  if (!length(lines)) return(character())
  if (length(unique(lines)) == 1 && length(lines) == length(responses))
    return(c("Why windows are NA:", lines[[1]]))
  unlist(Map(function(name, l) c(sprintf("Why windows of %s are NA:", name), l),
             names(lines), lines), use.names = FALSE)
}

#' @rdname roll_pcr-methods
#' @export
print.roll_pcr <- function(x, ...) {
  s <- summary(x)
  pcr_header(s)
  if (length(s$responses) == 0) return(invisible(x))
  shown <- utils::head(s$responses, 8)
  counts <- vapply(shown, function(r) c(r$computed, r$na), numeric(2))
  last <- t(vapply(shown, function(r) c(r$coefficients[, "last"],
                                        r$r.squared[, "last"]),
                   numeric(nrow(shown[[1]]$coefficients) + 1)))
  colnames(last) <- c(rownames(shown[[1]]$coefficients), "R-squared")
  cols <- head_columns(last[, -ncol(last), drop = FALSE])
  numbers <- cbind(cols$m, "R-squared" = last[, ncol(last)])
  numbers[] <- signif_format(numbers)
  tab <- data.frame(computed = counts[1, ], "NA" = counts[2, ],
                    "last window" = vapply(shown, `[[`, "", "last_label"),
                    numbers, check.names = FALSE, row.names = names(shown))
  cat("Windows computed and NA; coefficients of the last computed window:\n")
  print(tab, right = TRUE)
  if (cols$dropped > 0) cat(sprintf("... and %d more coefficients\n",
                                    cols$dropped))
  if (length(s$responses) > length(shown))
    cat(sprintf("... and %d more responses\n",
                length(s$responses) - length(shown)))
  na_lines <- pcr_na_lines(shown)
  if (length(na_lines)) cat(na_lines, sep = "\n")
  invisible(x)
}

#' @rdname roll_pcr-methods
#' @export
print.summary.roll_pcr <- function(x, ...) {
  pcr_header(x)
  shown <- utils::head(names(x$responses), 8)
  for (name in shown) {
    r <- x$responses[[name]]
    cat(sprintf("\nResponse %s: %d windows computed, %d NA\n", name,
                r$computed, r$na))
    if (length(r$na_lines)) cat(r$na_lines, sep = "\n")
    if (is.na(r$last)) next
    cat(sprintf("Over the computed windows (last: %s):\n", r$last_label))
    rows <- head_rows(r$coefficients)
    print(signif_table(rbind(rows$m, r$r.squared)))
    if (rows$dropped > 0) cat(sprintf("... and %d more coefficients\n",
                                      rows$dropped))
    if (!is.null(r$inference)) inference_lines(r$inference, r$last_label)
  }
  if (length(x$responses) > length(shown))
    cat(sprintf("\n... and %d more responses\n",
                length(x$responses) - length(shown)))
  invisible(x)
}

# The fit of one response, by position or name, with its name.
pick_response <- function(fits, response) {
  if (length(response) != 1 || is.na(response) ||
      !(response %in% names(fits) ||
        (is.numeric(response) && response %in% seq_along(fits))))
    stop_argument("response", "'response' must be one of %s or a number from 1 to %d",
                  abbreviated(sprintf("'%s'", names(fits))), length(fits),
                  call = sys.call(sys.parent()))
  name <- if (is.numeric(response)) names(fits)[response] else response
  list(fit = fits[[response]], name = name,
       position = match(name, names(fits)))
}

#' @rdname roll_pcr-methods
#' @export
plot.roll_pcr <- function(x, response = 1,
                          which = c("coefficients", "r.squared"),
                          coefs = NULL, col = NULL, lty = NULL, main = NULL,
                          xlab = NULL, ylab = NULL, ylim = NULL,
                          legend = NULL, ...) {
  fits <- pcr_fits(x)
  picked <- pick_response(fits, response)
  one <- picked$fit
  name <- picked$name
  which <- match.arg(which, several.ok = TRUE)

  coef <- plain_matrix(one$coefficients)
  colnames(coef) <- labels_or(colnames(one$coefficients), "x", ncol(coef))
  if (is.null(coefs)) coefs <- which(colnames(coef) != "(Intercept)")
  if (is.character(coefs)) coefs <- match(coefs, colnames(coef))
  if (!length(coefs) || anyNA(coefs) || any(!coefs %in% seq_len(ncol(coef))))
    stop_argument("coefs", "'coefs' must name or number columns of the coefficients (%s)",
                  abbreviated(colnames(coef)))
  coef <- coef[, coefs, drop = FALSE]
  rsq <- plain_matrix(one$r.squared)
  colnames(rsq) <- "R-squared"
  if (!any(is.finite(coef))) stop_quintarel("every window is NA: nothing to plot")

  index <- fit_index(x, one$coefficients)
  xlab <- xlab %||% index_xlab(index)
  if (length(which) > 1) {
    old <- graphics::par(mfrow = c(2, 1), mar = c(4, 4, 2.5, 1))
    on.exit(graphics::par(old))
  }
  # Titles and axis labels given by the caller apply to the panels in the
  # order drawn; a ylim to the coefficients, or to R-squared drawn alone.
  label <- if (length(fits) > 1) paste0(": ", name) else ""
  main <- rep_len(main %||% paste0(c(coefficients = "Coefficients",
                                     r.squared = "R-squared")[which], label),
                  length(which))
  ylab <- rep_len(ylab %||% c(coefficients = "Coefficient",
                              r.squared = "R-squared")[which], length(which))
  names(main) <- names(ylab) <- which
  box <- NULL
  if ("coefficients" %in% which)
    box <- draw_paths(index, coef, col = col, lty = lty,
               main = main[["coefficients"]], xlab = xlab,
               ylab = ylab[["coefficients"]], ylim = ylim, legend = legend,
               keep_margin = length(which) > 1, ...)
  if ("r.squared" %in% which)
    draw_paths(index, rsq, col = "black", lty = 1,
               main = main[["r.squared"]], xlab = xlab,
               ylab = ylab[["r.squared"]],
               ylim = if (length(which) == 1 && !is.null(ylim)) ylim
                      else range(0, 1, rsq, finite = TRUE),
               legend = NA, ...)
  invisible(list(x = index$at, coefficients = coef,
                 r.squared = rsq[, 1], legend = box))
}
