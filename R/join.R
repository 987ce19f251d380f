#' Join the results of chunks into the result of one call
#'
#' A chunked call with a \code{sink} hands each chunk's result to the sink
#' as it arrives, so that no session needs to hold the whole result: it can
#' be written to disk (\code{saveRDS()}) where it was received, or reduced.
#' \code{join_chunks()} puts such results of consecutive rows back together
#' into the object one call gives: the elements bound row by row (slice by
#' slice for the eigenvectors and the covariance matrices), the time index
#' and labels of the whole (of the windows' rows, with \code{step} or
#' \code{at}), the data the methods need, and with \code{order = TRUE} each
#' chunk's
#' components matched to those of the chunk before it, by the rule the
#' ordering uses between windows, so that the labels continue across the
#' joins.
#'
#' @param pieces a list of results of \code{quintarel()}, \code{roll_pcr()}
#'   or \code{roll_cov()} for consecutive rows, in time order, as a sink
#'   receives them; or a character vector of paths of files that hold one
#'   such result each (as written by \code{saveRDS()}), read in that order.
#' @return The result of the class of the pieces over all their rows. The
#'   session holds the pieces and the joined result at once (about twice the
#'   result).
#' @seealso \code{\link{quintarel}} (section "Long series in chunks").
#' @examples
#' r <- diff(log(EuStockMarkets))
#' if (requireNamespace("future", quietly = TRUE)) {
#'   dir <- tempfile()
#'   dir.create(dir)
#'   # Each chunk's result is written to a file as it arrives.
#'   files <- quintarel(r, width = 250, order = TRUE, chunks = 4,
#'                      sink = function(result, rows) {
#'                        path <- file.path(dir, sprintf("rows-%d.rds", rows[1]))
#'                        saveRDS(result, path)
#'                        path
#'                      })
#'   fit <- join_chunks(unlist(files))
#'   all.equal(fit, quintarel(r, width = 250, order = TRUE))
#' }
#' @export
join_chunks <- function(pieces) {
  if (is.character(pieces)) pieces <- lapply(pieces, readRDS)
  ok <- is.list(pieces) && length(pieces) > 0 &&
    all(vapply(pieces, inherits, logical(1),
               c("quintarel", "roll_pcr", "roll_cov"))) &&
    length(unique(vapply(pieces, function(p) class(p)[1], ""))) == 1
  if (!ok)
    stop_argument("pieces", "'pieces' must be results of quintarel(), roll_pcr() or roll_cov() of one kind, or paths of files that hold them",
                  call = sys.call())
  first <- pieces[[1]]
  settings <- attr(first, "settings")
  if (isTRUE(settings$order)) pieces <- carry_order_across(pieces)
  data <- lapply(c("x", "y"), function(v)
    bind_rows_of(lapply(pieces, function(p) attr(p, "data")[[v]])))
  names(data) <- c("x", "y")
  time <- time_source(data$x, data$y)
  rows <- joined_rows(pieces)
  parts <- lapply(pieces, unclass_result)
  if (is.null(rows)) {
    out <- bind_elements(parts, time,
                         if (inherits(first, "roll_pcr")) dimnames(data$x)[[1]])
    if (!inherits(first, "roll_pcr")) out <- row_labels(out, data$x)
  } else {
    # Windows at a step: their rows' times and names, as one call gives
    # them (label_steps()).
    out <- label_steps(bind_elements(parts, NULL, NULL), rows, time, data$x)
  }
  attr(out, "response") <- attr(first, "response")
  class(out) <- class(first)
  obs <- lapply(pieces, function(p) attr(p, "data")$obs_weights)
  out <- keep_call_context(out, x = data$x, y = data$y, settings = settings,
                           weights = attr(first, "data")$weights,
                           obs_weights = if (!any(vapply(obs, is.null, logical(1))))
                                           unlist(obs))
  keep_steps(out, rows)
}

# The rows of the joined data at which the pieces' windows end, or NULL
# where every piece has a window per row: each piece's own rows (one per
# row where it has no others) after the rows of the pieces before it.
joined_rows <- function(pieces) {
  steps <- lapply(pieces, function(p) attr(p, "data")$rows)
  if (all(vapply(steps, is.null, logical(1)))) return(NULL)
  sizes <- vapply(pieces, function(p) NROW(attr(p, "data")$x), numeric(1))
  before <- cumsum(c(0, sizes[-length(sizes)]))
  unlist(Map(function(r, size, offset) as.integer((r %||% seq_len(size)) + offset),
             steps, sizes, before))
}

# A result's elements without its class and the attributes of its context.
unclass_result <- function(p) {
  attributes(p) <- list(names = names(p))
  p
}

# Each piece's components matched to the last window of the piece before,
# as chunks are matched when they are assembled.
carry_order_across <- function(pieces) {
  for (i in seq_along(pieces)[-1]) {
    before <- pieces[[i - 1]]$vectors
    d <- dim(before)
    if (d[3] == 0) next
    last <- before[seq.int((d[3] - 1) * d[1] * d[2] + 1, length.out = d[1] * d[2])]
    piece <- pieces[[i]]
    labels <- lapply(c("values", "vectors"), function(n) dimnames(piece[[n]]))
    carried <- .Call(C_carry_order, piece$values, piece$vectors, last)
    attributes(carried$values) <- attributes(piece$values)
    dimnames(carried$vectors) <- labels[[2]]
    piece[c("values", "vectors")] <- carried[c("values", "vectors")]
    pieces[[i]] <- piece
  }
  pieces
}

# The rows of several pieces of data as one object of the first's kind: a
# time series with the joined index, or a matrix or vector.
bind_rows_of <- function(parts) {
  if (is.null(parts[[1]])) return(NULL)
  first <- parts[[1]]
  if (inherits(first, c("xts", "zoo"))) return(do.call(rbind, parts))
  if (inherits(first, "ts")) {
    values <- do.call(rbind, lapply(parts, function(p) as.matrix(unclass(p))))
    if (is.null(dim(first))) values <- drop(values)
    return(stats::ts(values, start = stats::tsp(first)[1],
                     frequency = stats::frequency(first)))
  }
  if (is.null(dim(first))) return(unlist(parts, use.names = !is.null(names(first))))
  do.call(rbind, parts)
}

# Elements of the pieces bound window by window: matrices by rows, arrays
# of windows by slices, vectors one after another, lists element by
# element; with the labels and the time attributes of the whole.
bind_elements <- function(parts, time, row_names) {
  first <- parts[[1]]
  if (is.list(first) && !is.data.frame(first)) {
    out <- lapply(names(first), function(name)
      bind_elements(lapply(parts, `[[`, name), time, row_names))
    names(out) <- names(first)
    return(out)
  }
  d <- dim(first)
  if (length(d) == 3) {
    out <- unlist(lapply(parts, as.vector))
    dim(out) <- c(d[1:2], length(out) %/% (d[1] * d[2]))
    dn <- dimnames(first)
    if (!is.null(dn[[3]])) dn[[3]] <- unlist(lapply(parts, function(p) dimnames(p)[[3]]))
    dimnames(out) <- dn
    return(out)
  }
  if (is.null(d)) {
    out <- unlist(lapply(parts, as.vector))
    a <- attributes(first)
    a$names <- NULL
    attributes(out) <- a
    return(out)
  }
  out <- do.call(rbind, lapply(parts, plain_matrix))
  dn <- dimnames(first)
  if (!is.null(row_names)) dn[1] <- list(row_names) else dn[1] <- list(NULL)
  time_attributes(out) <- list(dimnames = dn, source = time)
  out
}
