#' quintarel: rolling eigen analysis and principal-component regression
#'
#' For every row of a time series, \code{\link{quintarel}()} computes the
#' weighted covariance (or correlation) matrix of the moving window of its
#' most recent rows and its eigen decomposition (rolling principal-component
#' analysis), and \code{\link{roll_pcr}()} regresses a response on the
#' leading principal components of each window. Both return classed lists
#' with \code{print()}, \code{summary()} and \code{plot()} methods
#' (\code{\link{quintarel-methods}}, \code{\link{roll_pcr-methods}}),
#' \code{\link{scores}()} of the components, \code{fitted()},
#' \code{residuals()} and lagged \code{predict()}ions of the regression
#' (\code{\link{roll_pcr-fitted}}), long data frames
#' (\code{\link{as.data.frame-results}}), \code{ggplot2::autoplot()}
#' methods (\code{\link{autoplot-results}}) and \code{head()},
#' \code{tail()} and \code{window()} (\code{\link{result-windows}}).
#' \code{\link{exp_weights}()} makes exponentially decaying weights from a
#' half-life.
#'
#' Inputs are numeric matrices, vectors, data frames of numeric columns
#' (with at most one \code{Date} or \code{POSIXct} column, taken as the time
#' index), or time series (\code{xts}, \code{zoo}, \code{ts}), rows oldest
#' first; results keep the time index of the input. The weight vector is
#' aligned from its end: its last element weights the newest row of every
#' window. Windows that cannot be computed are \code{NA}, never an error.
#'
#' @section Threads:
#' Windows are computed on several threads. Their number follows the
#' environment variable \code{RCPP_PARALLEL_NUM_THREADS} (which
#' \code{RcppParallel::setThreadOptions()} sets) or else the option
#' \code{quintarel.threads}, read at every call, and is otherwise the number
#' of cores the session is given (\code{parallelly::availableCores()}: in the
#' worker of a future, the worker's share), or without \pkg{parallelly} the
#' number of processors the session may use. While a call runs, the BLAS and
#' LAPACK it uses (OpenBLAS, MKL, BLIS or FlexiBLAS, found at run time) work
#' on one thread each, and their thread settings are restored when the call
#' ends. Results depend on neither thread count. A long call stops within a
#' fraction of a second when interrupted (Ctrl-C). Long series can also be cut
#' into time chunks computed as futures on other processes or machines
#' (argument \code{chunks}); the section "Threads and workers" of
#' \code{\link{quintarel}()} says how threads and workers combine.
#'
#' @examples
#' r <- diff(log(EuStockMarkets))
#' fit <- quintarel(r, width = 250, weights = 0.99^(249:0))
#' summary(fit)
#' @docType package
#' @name quintarel-package
#' @useDynLib quintarel, .registration = TRUE
#' @importFrom Rcpp evalCpp
#' @importFrom utils head tail
#' @importFrom stats window fitted residuals coef predict nobs sigma time
NULL
