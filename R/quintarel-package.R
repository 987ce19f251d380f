#' quintarel: rolling eigen analysis and principal-component regression
#'
#' For every row of a time series, \code{\link{quintarel}()} computes the
#' weighted covariance (or correlation) matrix of the moving window of its
#' most recent rows and its eigen decomposition (rolling principal-component
#' analysis), and \code{\link{roll_pcr}()} regresses a response on the
#' leading principal components of each window. Both return classed lists
#' with \code{print()}, \code{summary()} and \code{plot()} methods
#' (\code{\link{quintarel-methods}}, \code{\link{roll_pcr-methods}}).
#'
#' Inputs are numeric matrices, vectors, data frames of numeric columns, or
#' time series (\code{xts}, \code{zoo}, \code{ts}), rows oldest first;
#' results keep the time index of the input. The weight vector is aligned
#' from its end: its last element weights the newest row of every window.
#' Windows that cannot be computed are \code{NA}, never an error.
#'
#' @section Threads:
#' Windows are computed in parallel with RcppParallel. The number of threads
#' follows \code{RcppParallel::setThreadOptions()} or the environment
#' variable \code{RCPP_PARALLEL_NUM_THREADS}, else the option
#' \code{quintarel.threads}, else the cores the session is given
#' (\code{parallelly::availableCores()}), read at every call; results do
#' not depend on it. Long series can also be cut into time chunks computed
#' as futures on other processes or machines (argument \code{chunks}); the
#' section "Threads and workers" of \code{\link{quintarel}()} says how
#' threads and workers combine.
#'
#' @examples
#' r <- diff(log(EuStockMarkets))
#' fit <- quintarel(r, width = 250, weights = 0.99^(249:0))
#' summary(fit)
#' @docType package
#' @name quintarel-package
#' @useDynLib quintarel, .registration = TRUE
#' @importFrom Rcpp evalCpp
#' @importFrom RcppParallel RcppParallelLibs
NULL
