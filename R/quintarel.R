#' Rolling eigen analysis of weighted covariance or correlation matrices
#'
#' For every row \code{i} of \code{x}, computes the weighted covariance matrix
#' of the columns (with \code{scale = TRUE} the correlation matrix, with
#' \code{center = FALSE} the uncentred second moments) over the moving window
#' of the \code{width} most recent rows ending at row \code{i}, and its eigen
#' decomposition: a rolling principal-component analysis. Windows are
#' computed in parallel.
#'
#' @section Windows and weights:
#' The window of row \code{i} holds rows \code{max(1, i - width + 1)} to
#' \code{i}: fewer than \code{width} rows at the start of the data. The
#' weights are aligned by age, \emph{from the end}: \code{weights[n]} (with
#' \code{n = length(weights)}) weights the newest row of every window,
#' \code{weights[n - 1]} the row one step older, and so on, so
#' \code{0.99^((width - 1):0)} gives exponentially decaying weights with the
#' newest row weighted 1. A vector longer than \code{width} is allowed; its
#' leading elements are ignored, with a warning when it is longer than the
#' longest window (\code{min(width, nrow(x))}) and not of length
#' \code{width}: weights given per row, as \code{lm()} and \code{cov.wt()}
#' take them, are not what this argument means: weights per row (zeros for
#' some dates, say) go to \code{obs_weights}, and multiply these.
#' Weights are reliability weights: the
#' covariance is \eqn{\sum w (x - \bar x)(y - \bar y) / (\sum w - \sum w^2 /
#' \sum w)}{sum(w (x - mx)(y - my)) / (sum(w) - sum(w^2) / sum(w))} with
#' weighted means, as \code{stats::cov.wt()} gives it; with equal weights this
#' is the usual covariance with denominator \code{n - 1}. The denominator is
#' computed from the products of distinct pairs of weights, so that it does
#' not cancel when one weight is far above the others; a window whose
#' effective number of observations, \eqn{(\sum w)^2 / \sum w^2}{sum(w)^2 /
#' sum(w^2)}, is below \eqn{1 + 10^{-12}}{1 + 1e-12} (one row holds nearly
#' all of its weight) is \code{NA}, and \code{print()} says so.
#'
#' \code{\link{exp_weights}()} gives exponential weights from a half-life or
#' a decay: \code{exp_weights(250, half_life = 60)} is
#' \code{0.5^((249:0) / 60)}.
#'
#' @section Missing values:
#' A missing value is \code{NA} or \code{NaN}; infinite values are ordinary
#' numbers (and make the windows that hold them \code{NA}, since their
#' matrices cannot be decomposed). With \code{complete_obs = TRUE} a row
#' with a missing value in any column is left out of every window it falls
#' in; with \code{FALSE} each pair of columns uses the rows where both are
#' present. A pair with fewer than \code{min_obs} usable rows in a window
#' (or fewer than two) has no covariance, and a window with any such pair is
#' \code{NA}: its row of \code{values} and its slice of \code{vectors} are all
#' \code{NA}. With \code{scale = TRUE} a column that is constant over the
#' window has no correlation, so that window is \code{NA} too. With
#' \code{propagate_na = TRUE} a missing value in row \code{i} itself makes
#' the window ending at row \code{i} \code{NA}, even when the window has
#' enough other rows. \code{NA} windows never raise an error.
#'
#' @section Online updates:
#' With \code{online = TRUE} the moments are updated recursively from one
#' window to the next, so the cost per window does not grow with
#' \code{width}. This applies when the weights are all equal or decay
#' exponentially: every ratio of consecutive weights equal, up to
#' \eqn{2^{-26}}{2^-26}, and older weights not larger than newer ones
#' unless \code{width} is at least the number of rows (nothing then leaves
#' a window). Other weights are recomputed from the rows of every window,
#' as with \code{online = FALSE}: silently with \code{online} left at its
#' default, which means "where the weights allow it", and with the warning
#' "'online' is only supported for equal or exponential decay 'weights'"
#' when \code{online = TRUE} is given. The two ways give
#' the same results up to rounding.
#'
#' @section Ordering components across windows:
#' With \code{order = FALSE} the components of every window are sorted by
#' eigenvalue, largest first, and each eigenvector is signed so that its
#' component of largest absolute value is positive, so a component's label
#' says its rank in that window. When two
#' eigenvalues come close and change rank, their vectors swap places and
#' the paths of \code{values} and \code{vectors} jump.
#'
#' With \code{order = TRUE} each window's eigenvectors follow those of the
#' window before. The similarity of two unit eigenvectors is the absolute
#' value of their dot product (1 for the same direction, 0 for orthogonal
#' ones). Position \code{k} of window \code{i} receives the vector most
#' similar to vector \code{k} of window \code{i - 1}, matched one to one:
#' the pairs are taken in decreasing order of similarity and no vector is
#' given to two positions. Each vector's sign is then flipped when its dot
#' product with its predecessor is negative (a dot product of exactly zero
#' keeps the sign of the rule above), and its eigenvalue moves with it. The
#' chain starts at the first computed window, which is sorted by eigenvalue as
#' without \code{order}, and starts again the same way after every \code{NA}
#' window. Component labels (\code{pc1}, \code{pc2}, ...) then follow the
#' identity of the vectors, not their rank: \code{pc1} is the component that
#' was largest where the chain started, and a row of \code{values} is not
#' necessarily sorted; \code{print()}, \code{summary()} and \code{plot()}
#' of such a result say so.
#'
#' When two eigenvalues come close, their eigenvectors rotate into each
#' other (an avoided crossing): ranked components keep their rank and
#' exchange their directions, tracked ones keep their direction and change
#' rank. Near such a point the label \code{pc1} can thus pass from the
#' largest component (a market factor) to a small one and stay there; for
#' shares of variance by rank use \code{order = FALSE} (the README draws
#' both on \code{EuStockMarkets}, and the examples below show one).
#'
#' Tracking from window to window thus cannot promise that \code{pc1}
#' stays, say, the market factor through an avoided crossing. With
#' reference loadings,
#' \code{order} a matrix of \code{ncol(x)} rows and \eqn{r} columns (the
#' full sample's \code{prcomp()} rotation, or a market vector of equal
#' weights), every window is matched to the reference instead: position
#' \code{j} (for \eqn{j \le r}) takes the window's vector of largest
#' absolute dot product with reference column \code{j} (each column taken
#' as a direction: it is scaled to unit length), one to one (when two
#' columns would take the same vector, the pairs are taken in decreasing
#' order of similarity), its sign set so that the dot product is not
#' negative, and its eigenvalue with it. The vectors no column took follow
#' in positions \eqn{r + 1} on, in decreasing order of eigenvalue, with
#' their usual signs. Each window is matched on its own, so nothing carries
#' from one window (or chunk) to the next and an \code{NA} window starts
#' nothing again; the labels \code{pc1}, ..., \code{pc}\eqn{r} name the
#' reference's columns.
#'
#' @section Windows at a step:
#' \code{step = s} computes every \code{s}-th window, counted back from the
#' last, which is always computed: the windows ending at rows \code{n},
#' \code{n - s}, \code{n - 2 s}, ... of \code{n} rows. \code{at} gives the
#' rows instead (\code{xts::endpoints(x, "months")[-1]} for month ends), or
#' times of the index of \code{x}, each taking the last row at or before
#' it. The moments still run over every row, so each computed window is the
#' window of a call without a step (to rounding); only those windows are
#' decomposed (in \code{roll_pcr()}, regressed). The result holds one row of
#' \code{values} (one slice of \code{vectors}, one element of
#' \code{total}) per computed window, in time order, with the time index
#' of those rows of \code{x}: the full result cut to those windows by
#' \code{fit[rows, ]} (see \code{\link{result-windows}}), and every method
#' works on it as on such a part. A computed window starts its
#' decomposition afresh, since the windows in between are not computed, and
#' with \code{order = TRUE} each computed window follows the computed window
#' before it. A \code{ts} input gives plain matrices, as its time grid does
#' not hold the windows' times.
#'
#' @section Memory:
#' The result holds \code{ncol(x)^2 * nrow(x)} eigenvector elements: 8
#' \eqn{p^2 n}{p^2 n} bytes for \code{p} columns and \code{n} rows (800 MB
#' for 1,000 windows of 100 variables, 3.2 MB for 100,000 windows of 2), plus
#' 8 \eqn{p n}{p n} bytes for \code{values} (and as much again for each of
#' \code{center} and \code{scale}). An input whose result would exceed
#' 4294967295 elements is refused before anything large is allocated.
#'
#' @section Accuracy:
#' Every window is an eigen decomposition of its own matrix to the accuracy
#' of LAPACK's: eigenvalues within 1e-12 of the window's largest, residuals
#' \eqn{\|C v - \lambda v\|}{||C v - lambda v||} within 1e-12 of
#' \eqn{\|C\|}{||C||}, and eigenvectors orthogonal within 1e-13. Where
#' the moments are updated online, each window's decomposition is derived
#' from the previous window's, so the results are not bit for bit LAPACK's:
#' the last digits differ from those of \code{eigen()} on the same matrix,
#' and can differ between processors, never between thread counts. Online
#' and recomputed moments (\code{online = FALSE}) agree to rounding.
#'
#' @param x numeric matrix, or numeric vector (one column), or data frame of
#'   numeric (or logical) columns, or time series (\code{xts}, \code{zoo},
#'   \code{ts}); rows are observations in time order, oldest first. It needs
#'   at least one column. A data frame (or tibble) may have one \code{Date}
#'   or \code{POSIXct} column, in increasing order: it becomes the time
#'   index of the results (the frame is taken as an \code{xts} series when
#'   \pkg{xts} is installed, else as \code{zoo}). Factors, dates and
#'   times (\code{Date}, \code{POSIXct}, \code{difftime}), complex numbers
#'   and arrays of more than two dimensions are refused; the class of any
#'   other object that is not a time series (a \code{table}, \code{AsIs})
#'   is not carried to the results, which hold its numbers.
#' @param width whole number, at least 1: the number of rows in each window.
#'   A width of at least the number of rows (\code{Inf} included) gives an
#'   expanding window: window \code{i} holds rows 1 to \code{i}.
#' @param weights \code{NULL} (the default: equal weights) or a numeric
#'   vector of at least \code{min(nrow(x), width)} finite, non-negative
#'   elements, not all zero among those that reach a window: the weight of
#'   each observation by age, the \emph{last} element
#'   for the newest row (see the section on weights). Only the ratios of the
#'   weights matter. \code{\link{exp_weights}(width, half_life = h)} gives
#'   weights that halve every \code{h} rows.
#' @param center logical scalar, default \code{TRUE}: centre on the window's
#'   weighted means; \code{FALSE} gives uncentred moments.
#' @param scale logical scalar, default \code{FALSE}: decompose correlation
#'   instead of covariance matrices.
#' @param order logical scalar, default \code{FALSE}: make the eigenvectors of
#'   each window follow those of the window before: position \code{k} holds
#'   the vector most similar to the previous window's vector \code{k}, with
#'   the sign that agrees with it. The eigenvalues move with their vectors,
#'   so a row of \code{values} is then not necessarily sorted. The chain
#'   starts again after an \code{NA} window (see the section on ordering).
#'   Or a numeric matrix of reference loadings, \code{ncol(x)} rows and
#'   from 1 to \code{n_comps} (or \code{ncol(x)}) columns, finite and none
#'   of them zero (a numeric vector of \code{ncol(x) > 1} elements is one
#'   column): each window's components are matched to its columns instead,
#'   one to one, with signs that agree with them (see the section on
#'   ordering).
#' @param min_obs whole number, at least 1, default \code{width}: the least
#'   number of usable observations a window needs.
#' @param complete_obs logical scalar, default \code{TRUE}: use only rows
#'   complete in every column (see the section on missing values).
#' @param propagate_na logical scalar, default \code{FALSE}: a missing value
#'   in row \code{i} makes the result of row \code{i} \code{NA}.
#' @param online logical scalar, default \code{TRUE}: update the moments
#'   recursively when the weights allow it (see the section on online
#'   updates). Left at its default, weights that do not allow it give no
#'   warning; an explicit \code{TRUE} warns.
#' @param chunks whole number, default 1: the number of contiguous time
#'   chunks the rows are cut into, each computed as a future under the
#'   current \code{future::plan()} (see the section on long series in
#'   chunks). With 1 the call computes every window itself; above 1 it needs
#'   the package \pkg{future}. More chunks than computed windows are taken
#'   as one per window.
#' @param chunk_timeout positive number of seconds, default \code{Inf}
#'   (none): in chunks, a chunk that has not answered this long after it was
#'   sent ends the call with a \code{"quintarel_chunk_error"} (see the
#'   section on long series in chunks).
#' @param sink \code{NULL} (the default: the call returns the assembled
#'   result) or a function of two arguments, \code{function(result, rows)},
#'   called in chunks with each chunk's result, a result object of its
#'   windows ordered as one call orders them, and the rows of \code{x} its
#'   windows end at, in time order as the chunks arrive (with \code{step} or
#'   \code{at}, the piece's data are the rows from the one after the last
#'   window of the chunk before). The call then returns, invisibly, the
#'   list of the sink's values, one per chunk, and never holds the whole
#'   result; \code{\link{join_chunks}()} binds saved pieces into it.
#' @param obs_weights \code{NULL} (the default: every row weighs 1) or a
#'   numeric vector of \code{nrow(x)} finite, non-negative weights, not all
#'   zero, one per row (the first for the first row): each row's weight in a
#'   window is its weight by age (\code{weights}) times its own, as
#'   \code{cov.wt(wt = )} or \code{lm.wfit(w = )} take the product on the
#'   window's rows. A row of weight zero is left out of every window it falls
#'   in, and \code{min_obs} counts the rows of positive weight. Equal and
#'   exponential \code{weights} keep the online updates. Only the ratios
#'   matter, except for the regression's residual sums of squares and
#'   \code{sigma}, which are in the units of the product weights.
#'
#' @section Long series in chunks:
#' With \code{chunks = k} above 1 the windows (every row's, or those of
#' \code{step} or \code{at}) are cut into \code{k} contiguous chunks of
#' nearly equal count, and each chunk is computed by
#' \code{future::future()} under the plan the user has set with
#' \code{future::plan()}: with the default \code{sequential} plan one after
#' the other in this session, with \code{multisession} on background R
#' sessions of this machine, with \code{cluster} on other machines, with
#' the plans of \pkg{future.batchtools} as jobs of a scheduler. The arguments
#' are checked, and their errors and warnings given, in this session before
#' any chunk is sent. On one machine chunks do not pay when the result holds
#' all \code{p x p} eigenvectors of each window, which then come back through
#' the workers' sockets: use the threads of one call instead.
#'
#' A window needs the \code{width - 1} rows before its own, so each chunk
#' takes them along and computes only its own windows: its first windows
#' see exactly the rows one call gives them, with the same weights by age, and at the start of the series they
#' are as short as in one call. The result is the object one call gives:
#' the same elements, labels and time attributes (\code{xts} index,
#' \code{ts} time parameters), and the same \code{NA} windows. The numbers
#' can differ in the last bits (of each window's largest entry), because the
#' online sums start again in each chunk.
#'
#' With \code{order = TRUE} each chunk is ordered on its own, and its first
#' window is then matched to the previous chunk's last window by the same
#' one-to-one rule and the same sign rule as within a call; the permutation
#' and signs found there are applied to the chunk up to its first \code{NA}
#' window (after which one call starts afresh too), which gives the ordering
#' of one call; after an \code{NA} window the chunk keeps its own
#' ordering, as one call starts afresh there. Only in exact ties of
#' similarity, or an exactly zero similarity, can the two differ.
#'
#' Memory: the calling session sends each chunk only its rows, keeps at most
#' one outstanding chunk per worker, and writes each chunk's numbers into
#' the assembled result, where they go, as soon as it is its turn; it then
#' holds the result and one chunk's result, besides the rows of the chunks
#' being sent. Measured on 10^6 rows of 10 columns, width 250, on two
#' workers, the calling session peaked at 1.51 times the result of
#' \code{quintarel()} in 2 chunks and 1.26 times in 4 (1.51 and 1.27 with
#' \code{n_comps = 3}; \code{roll_pcr()} 1.52 and 1.27). A worker holds its
#' chunk's rows and its chunk's result, which the library computes for the
#' chunk's own windows only: it peaked at 1.03 times the chunk's result
#' (\code{roll_pcr()} 1.07) besides the rows. For \code{quintarel()} that
#' is about \code{8 * (p^2 + 3 p) * n / k} bytes per worker (p columns, n
#' rows); more chunks need less per worker. The future package refuses a chunk
#' whose rows exceed \code{getOption("future.globals.maxSize")} (500 MiB by
#' default); more chunks make them smaller.
#'
#' Results kept where they are made: with a \code{sink} each chunk's
#' result is handed over as it arrives, for instance to be written with
#' \code{saveRDS()} or reduced to what is needed, so that no session holds
#' the whole result; \code{\link{join_chunks}()} makes the result of one
#' call of such pieces (or of the files they were saved to).
#'
#' Failures: a chunk that fails on its worker (an error, a lost worker, a
#' cancelled job), or has not answered \code{chunk_timeout} seconds after it
#' was sent, ends the whole call with an error of class
#' \code{"quintarel_chunk_error"} (then \code{"quintarel_error"}) whose
#' message names the chunk, its rows and times and the worker where the
#' backend tells it, with the fields \code{chunk}, \code{rows},
#' \code{worker} and \code{parent} (the original condition). The chunks
#' still outstanding are cancelled where the backend allows it (the jobs of
#' \pkg{future.batchtools} plans are killed) and dropped otherwise. When the
#' worker itself was lost, the message says to set the plan again before
#' the next call. A chunk that computes in the calling session (the
#' \code{sequential} plan) cannot time out.
#'
#' On the plans of \pkg{future.batchtools} every chunk is a job of its own,
#' its rows and its result passed through files: the package writes them
#' uncompressed (batchtools compresses them by default, which costs more
#' than the files' writing and reading) and lets batchtools wait 0.1 s
#' instead of 1 s after submitting each chunk's job, unless the plan sets
#' these itself (for instance \code{plan(batchtools_slurm, registry =
#' list(compress = "gzip"), scheduler.latency = 1)}).
#'
#' Workers load the package from the library this session loaded it from,
#' where they share its file system, before their own library paths: a
#' package installed into a library of one's own need not be on the
#' workers' paths.
#'
#' Progress: with \pkg{progressr} installed each chunk reports one step
#' when its worker has finished it, shown inside
#' \code{progressr::with_progress()} or after
#' \code{progressr::handlers(global = TRUE)}.
#'
#' @section Threads and workers:
#' A call computes its windows on several threads. Their number is the
#' environment variable \code{RCPP_PARALLEL_NUM_THREADS} when it is set
#' (\code{RcppParallel::setThreadOptions()} sets it), else the option
#' \code{quintarel.threads}, else the cores this session is given as
#' \code{parallelly::availableCores()} finds them (without \pkg{parallelly},
#' every core): in an ordinary session every core of the machine, in a job
#' of a scheduler the cores it reserved (Slurm, SGE, PBS, LSF), in a
#' container its CPU limit, and in the worker of a future what its plan
#' gives it. The results do not depend on the number of threads.
#'
#' In chunks, each chunk's call runs with the threads its worker is given,
#' as \code{parallelly::availableCores()} finds them on the worker (a
#' scheduler's job the cores it reserved, a container its limit, a
#' \code{multisession} worker the one core \pkg{future} gives it), shared
#' with the plan's other workers listed on the same host: so
#' \code{plan(multisession, workers = w)} runs \code{w} single-threaded
#' chunks at a time, a job submitted with \code{--cpus-per-task=4} uses 4
#' threads, and the workers of \code{plan(cluster, workers = c("n1", "n1",
#' "n2"))} use half of \code{n1}'s cores and all of \code{n2}'s. Computed in
#' this session (the
#' \code{sequential} plan), chunks use this session's threads. One process
#' with all cores is usually faster than the same cores split among workers
#' of one machine, which also pay for sending results back: chunks are for
#' series whose results do not fit one machine's memory or time, spread over
#' several machines.
#'
#' @inheritParams roll_cov
#' @param n_comps \code{NULL} (the default: every component) or an integer
#'   scalar from 1 to \code{ncol(x)}: keep only the \code{n_comps} largest
#'   eigenvalues of each window and their eigenvectors. They are computed
#'   without the full decomposition where that pays, and no call holds a full
#'   eigenvector matrix per window. Each returned pair has a residual
#'   \eqn{||Cv - \lambda v||} within 1e-12 of the window's largest
#'   eigenvalue and the vectors are orthonormal within 1e-13. Where two kept
#'   eigenvalues are equal to rounding, any orthonormal basis of their joint
#'   eigenspace is a right answer, and the one returned may differ from
#'   \code{eigen()}'s.
#'
#' @return A list of class \code{"quintarel"} (see
#'   \code{\link{quintarel-methods}} for printing, summaries and plots,
#'   \code{\link{scores}()}, \code{\link{as.data.frame-results}} and
#'   \code{\link{result-windows}}) with the elements:
#' \describe{
#'   \item{values}{numeric matrix of \code{nrow(x)} rows and \code{ncol(x)}
#'     (or \code{n_comps}) columns labelled \code{pc1}, \code{pc2}, ...: row \code{i} holds the
#'     eigenvalues of window \code{i}, largest first (unless \code{order}).
#'     It carries the time index of \code{x} (an \code{xts} or \code{ts}
#'     input gives an \code{xts} or \code{ts} result on the same index), or
#'     the row names of a matrix \code{x}. For a vector \code{x} it is a
#'     one-column matrix.}
#'   \item{vectors}{numeric array of dimension \code{c(ncol(x), ncol(x),
#'     nrow(x))} (or \code{c(ncol(x), n_comps, nrow(x))}):
#'     \code{vectors[, k, i]} is the unit eigenvector that belongs to
#'     \code{values[i, k]}, signed so that its component of largest absolute
#'     value is positive (unless \code{order}). These are the loadings
#'     (\code{stats::loadings()} is not generic: \code{vectors[, , i]} is
#'     window \code{i}'s loadings matrix). The first dimension is named
#'     after the columns of \code{x} when they have names, the second after
#'     the components (\code{vectors[, "pc1", i]}), the third after the row
#'     names of \code{x}, or the dates of an \code{xts} or \code{zoo}
#'     input as text (\code{vectors[, , "1998-08-21"]}).}
#'   \item{center}{with \code{center = TRUE} only: numeric matrix of
#'     \code{nrow(x)} rows and \code{ncol(x)} columns, named and time-indexed
#'     like \code{x}: row \code{i} holds the weighted means of the columns
#'     over the usable rows of window \code{i} (\code{NA} where the window
#'     is \code{NA}).}
#'   \item{scale}{with \code{scale = TRUE} only: the same for the weighted
#'     standard deviations (the square roots of the window's variances).}
#'   \item{total}{with \code{n_comps} only: numeric vector of
#'     \code{nrow(x)} elements, each window's total variance (the trace of
#'     its matrix, the sum of all its eigenvalues), \code{NA} where the
#'     window is \code{NA}.}
#' }
#' The result also carries, as attributes, the settings of the call
#' (\code{attr(fit, "settings")}) and a reference to \code{x} (R shares
#' the object, nothing is copied), which \code{summary()} uses to explain
#' \code{NA} windows and \code{scores()} to score each window's newest row.
#' Errors are raised for a \code{width}, \code{min_obs}, \code{n_comps} or
#' \code{chunks} that is not a whole number of at least 1, for too few
#' \code{weights}, weights that are negative, not finite or all zero, for an
#' argument of the wrong type or length, and for an \code{x} without columns
#' or that is not numeric (naming the offending column of a data frame).
#' Argument errors have the class \code{"quintarel_argument_error"} (then
#' \code{"quintarel_error"}) and name the argument in their field
#' \code{argument}. Running out of memory in the computation gives an error
#' of class \code{"quintarel_memory_error"} (then \code{"quintarel_error"})
#' that says how much was asked for (its field \code{bytes}, \code{NA} where
#' that is not known) and suggests \code{n_comps} or \code{chunks}.
#'
#' @seealso \code{\link{roll_pcr}()} for the regression on the components;
#'   \code{\link{exp_weights}()}; \code{\link{scores}()};
#'   \code{\link{quintarel-methods}}.
#'
#' @examples
#' r <- diff(log(EuStockMarkets))   # daily log returns of 4 indices
#' fit <- quintarel(r, width = 250, weights = 0.99^(249:0), order = TRUE)
#' fit
#'
#' # share of variance of the first component, and its loadings, last window
#' tail(fit$values[, "pc1"] / rowSums(fit$values))
#' fit$vectors[, 1, nrow(r)]
#'
#' # the same window by hand (order = TRUE keeps each component in its
#' # tracked position, so the values are sorted to compare)
#' w <- 0.99^(249:0)
#' last <- (nrow(r) - 249):nrow(r)
#' eigen(cov.wt(r[last, ], wt = w / sum(w))$cov)$values
#' sort(fit$values[nrow(r), ], decreasing = TRUE)
#'
#' plot(fit)
#'
#' # each window's newest row in its own components
#' tail(scores(fit))
#'
#' # An avoided crossing: ranked, the small components' lines touch and
#' # part; tracked (order = TRUE), they cross and keep their directions.
#' ranked <- quintarel(r, width = 250, weights = 0.99^(249:0))
#' op <- par(mfrow = c(2, 1))
#' plot(window(ranked, 1994, 1997), what = "values", comps = 2:4,
#'      main = "Ranked")
#' plot(window(fit, 1994, 1997), what = "values", comps = 2:4,
#'      main = "Tracked (order = TRUE)")
#' par(op)
#'
#' # The same result in 4 time chunks, computed as futures under the
#' # current plan (here sequential, in this session).
#' if (requireNamespace("future", quietly = TRUE)) {
#'   chunked <- quintarel(r, width = 250, weights = 0.99^(249:0),
#'                        order = TRUE, chunks = 4)
#'   all.equal(chunked, fit)
#' }
#'
#' \dontrun{
#' library(future)
#' # Background R sessions on this machine, one core each.
#' plan(multisession, workers = 4)
#' fit <- quintarel(r, width = 250, chunks = 8)
#'
#' # R sessions started over SSH on two machines, each using all its cores.
#' plan(cluster, workers = c("n1.example.org", "n2.example.org"))
#' fit <- quintarel(r, width = 250, chunks = 2)
#'
#' # Jobs of a Slurm scheduler through future.batchtools, each with the
#' # cores and memory its template reserves (resources are filled in there).
#' library(future.batchtools)
#' plan(batchtools_slurm, template = "slurm.tmpl",
#'      resources = list(ncpus = 8, memory = "16GB", walltime = 3600))
#' progressr::with_progress(
#'   fit <- quintarel(r, width = 250, order = TRUE, chunks = 16))
#' plan(sequential)
#' }
#' @export
quintarel <- function(x, width, weights = NULL, center = TRUE,
                      scale = FALSE, order = FALSE, min_obs = width,
                      complete_obs = TRUE, propagate_na = FALSE,
                      online = TRUE, chunks = 1, n_comps = NULL, step = 1,
                      at = NULL, chunk_timeout = Inf, sink = NULL,
                      obs_weights = NULL) {
  x <- as_numeric_input(x, "x")
  k <- chunk_count(chunks, x, sys.call())
  chunking <- check_chunking(chunk_timeout, sink, k, sys.call())
  time <- time_source(x)
  at <- at_rows(at, x)
  # The routine's errors and warnings name the user's call (call_routine()).
  # In chunks, it checks the whole input as one call does, computes no window
  # and gives the labels of the result;
  # the chunks are computed without checks of their own to report. The
  # labels of the windows are set by the routine (see window_labels()).
  threads <- default_threads()
  labels <- if (k == 1) window_labels(x, step_rows_or_none(NROW(x), step, at))
  out <- call_routine(
    .Call(C_roll_eigen, routine_settings(
      "eigen", x = x, width = width, weights = weights,
      obs_weights = obs_weights, center = center,
      scale = scale, order = order, min_obs = min_obs,
      complete_obs = complete_obs, propagate_na = propagate_na,
      online = online, threads = threads, n_comps = n_comps, step = step,
      at = at,
      progress = if (k == 1) call_progress(x, width, online, threads,
                                           windows = computed_count(x, step, at)),
      time = time, row_names = labels$rows, window_names = labels$windows,
      checks_only = k > 1)),
    sys.call(), online_default = missing(online))
  warn_long_weights(weights, width, NROW(x))
  decided <- take_decisions(out)
  # The result object of windows ending at rows `rows` of `data` (NULL:
  # every row), as the whole result or a chunk's for the sink.
  finish <- function(out, rows, data = x, obs = obs_weights) {
    class(out) <- "quintarel"
    out <- keep_call_context(out, x = data, y = NULL, weights = weights,
                             obs_weights = obs,
                             settings = list(width = width, min_obs = min_obs,
                                             center = center, scale = scale,
                                             order = order,
                                             complete_obs = complete_obs,
                                             propagate_na = propagate_na,
                                             weights = decided$weights,
                                             obs_weights = !is.null(obs_weights)))
    keep_steps(out, rows)
  }
  if (k == 1) {
    taken <- computed_rows(decided$result)
    return(finish(label_steps(taken$result, taken$rows, time, x), taken$rows))
  }
  rows <- step_rows(NROW(x), step, at)
  chunking$piece <- function(out, rows, owned)
    sink_piece(out, rows, owned, x, function(out, steps, data)
      finish(out, steps, data, rows_of(obs_weights, owned)))
  out <- chunked_quintarel(x, decided$result, time, k, list(
    width = width, weights = weights, obs_weights = obs_weights,
    center = center, scale = scale, order = order, min_obs = min_obs,
    complete_obs = complete_obs, propagate_na = propagate_na,
    online = online, n_comps = n_comps), rows, chunking = chunking)
  if (!is.null(sink)) return(invisible(out))
  finish(label_steps(out, rows, time, x), rows)
}

# Whether `order` holds reference loadings rather than TRUE or FALSE: a
# numeric matrix, or a numeric vector of more than one element (the rule of
# the routine's checks).
is_reference_order <- function(order) {
  (is.double(order) || is.integer(order)) &&
    (is.matrix(order) || length(order) > 1)
}

# The routine's result without what its checks decided, and the decisions:
# `weights`, what the weights are (equal, exponential with its decay and
# half-life, or other), which the settings keep for print() and summary(),
# and `online`, whether the moments were updated online.
take_decisions <- function(out) {
  decided <- attr(out, "decisions")
  attr(out, "decisions") <- NULL
  c(list(result = out), decided)
}

# The settings of the call and a reference to the input (R shares the object,
# nothing is copied) go with the result as attributes, so that the methods can
# explain NA windows and compute scores or fitted values without the caller
# passing the data again. `rows` maps each window to its row of the data; it
# changes when a result is cut down to some of its windows.
keep_call_context <- function(out, x, y, settings, weights = NULL,
                              obs_weights = NULL) {
  attr(out, "settings") <- settings
  attr(out, "data") <- list(x = x, y = y, rows = NULL, weights = weights,
                            obs_weights = obs_weights)
  out
}

# Data frames (tibbles included) of numeric or logical columns are taken as
# the matrix of those columns; anything else goes to the library as it is,
# whose checks have the final word. A non-numeric column is refused here, by
# name, because the library would only see a list it cannot convert. One
# Date or POSIXct column is taken as the time index instead: the frame becomes
# an xts series (or zoo, when only zoo is installed) so that the results carry
# the dates as they do for an xts input. `index` supplies dates for a frame
# without its own (the response's dates for roll_pcr()'s x). Errors name
# `arg` and `call`, by default the call of the function that asks.
as_numeric_input <- function(x, arg, index = NULL,
                             call = sys.call(sys.parent())) {
  if (!is.data.frame(x)) {
    if (!is.null(index) && is.matrix(x) && !has_time_index(x))
      return(as_time_series(x, index, arg, call))
    return(x)
  }
  dates <- vapply(x, is_date_column, logical(1))
  if (sum(dates) > 1)
    stop_argument(arg, "columns %s of '%s' are dates: only one can be the time index",
                  paste0("'", names(x)[dates], "'", collapse = ", "), arg,
                  call = call)
  if (any(dates)) {
    index <- x[[which(dates)]]
    x <- x[!dates]
  }
  ok <- vapply(x, function(col) is.numeric(col) || is.logical(col), logical(1))
  if (!all(ok)) {
    bad <- names(x)[!ok]
    stop_argument(arg, "column%s %s of '%s' %s not numeric%s",
                  if (length(bad) > 1) "s" else "",
                  paste0("'", bad, "'", collapse = ", "), arg,
                  if (length(bad) > 1) "are" else "is",
                  column_hint(x, !ok, dates = index), call = call)
  }
  # as.matrix() spreads matrix columns and keeps character row names only.
  out <- as.matrix(x)
  storage.mode(out) <- "double"
  if (is.null(index)) return(out)
  as_time_series(out, index, arg, call)
}

is_date_column <- function(col) inherits(col, c("Date", "POSIXct"))

# What a frame's non-numeric columns suggest: dates read as text (a column
# as.Date() reads), or data in long form, one row per time and series (a
# date column or a column of names whose values repeat). `bad` flags the
# non-numeric columns, `dates` is the date column already taken, if any.
column_hint <- function(x, bad, dates = NULL) {
  as_dates <- function(col) {
    if (!is.character(col) && !is.factor(col)) return(NULL)
    v <- as.character(col)
    v <- v[!is.na(v)]
    if (!length(v)) return(NULL)
    d <- tryCatch(as.Date(v, optional = TRUE), error = function(e) NULL)
    if (is.null(d) || anyNA(d)) NULL else d
  }
  text_dates <- lapply(x[bad], as_dates)
  read <- !vapply(text_dates, is.null, logical(1))
  names_repeat <- any(vapply(x[bad][!read], function(col) {
    anyDuplicated(as.character(col)) > 0
  }, logical(1)))
  all_dates <- c(if (!is.null(dates)) list(dates), text_dates[read])
  dates_repeat <- any(vapply(all_dates, function(d) anyDuplicated(d) > 0,
                             logical(1)))
  if ((dates_repeat || length(all_dates)) && names_repeat)
    return(paste0(
      ": the data look long, one row per time and series; reshape them to ",
      "one column per series, e.g. with reshape(d, direction = \"wide\", ",
      "idvar = <time column>, timevar = <series column>) or ",
      "tidyr::pivot_wider()"))
  if (any(read)) {
    col <- names(x)[bad][read][1]
    return(sprintf(paste0(
      ": column '%s' holds dates as text; convert it with as.Date() (or ",
      "as.POSIXct()) and it becomes the time index"), col))
  }
  ""
}

# The date column of a data frame, or NULL.
frame_dates <- function(x) {
  if (!is.data.frame(x)) return(NULL)
  dates <- vapply(x, is_date_column, logical(1))
  if (sum(dates) == 1) x[[which(dates)]] else NULL
}

# The time classes whose index the library carries into the results.
has_time_index <- function(x) inherits(x, c("zoo", "ts"))

# A matrix with a Date or POSIXct index as an xts series, or zoo; without
# either package, the matrix with the dates kept in the attribute "index",
# which the methods read as the time axis.
as_time_series <- function(m, index, arg, call) {
  if (anyNA(index) || is.unsorted(index))
    stop_argument(arg, "the date column of '%s' must be in increasing order without missing values",
                  arg, call = call)
  if (nrow(m) != length(index))
    stop_argument(arg, "the dates of '%s' do not match its rows: %d dates, %d rows",
                  arg, length(index), nrow(m), call = call)
  rownames(m) <- NULL
  if (requireNamespace("xts", quietly = TRUE))
    return(xts::xts(m, order.by = index))
  if (requireNamespace("zoo", quietly = TRUE))
    return(zoo::zoo(m, order.by = index))
  attr(m, "index") <- index
  m
}
