#' quintarel: rolling eigen analysis and principal-component regression
#'
#' For every row of a time series, \code{quintarel()} decomposes the weighted
#' covariance (or correlation) matrix of the moving window of its most recent
#' rows, and \code{roll_pcr()} regresses a response on the leading principal
#' components of that window. Windows are computed in parallel with
#' RcppParallel; the number of threads follows the environment variable
#' \code{RCPP_PARALLEL_NUM_THREADS} (see \code{RcppParallel::setThreadOptions()}).
#'
#' @keywords internal
#' @useDynLib quintarel, .registration = TRUE
#' @importFrom Rcpp evalCpp
#' @importFrom RcppParallel RcppParallelLibs
"_PACKAGE"
