// The routine glue, at the top of the house: each routine reads its
// arguments through the checks (once), runs its job on the checked settings
// and labels the numbers for R. Every exception, and every R long jump caught
// on the way, becomes an R condition only after the C++ frames of the call
// have been unwound (BEGIN_RCPP / END_QUINTAREL).
#include <algorithm>
#include <cstddef>
#include <vector>

#include "host/rcpp.h"
#include "eigen/engine.h"
#include "eigen/order.h"
#include "eigen/rolling_eigen.h"
#include "eigen/solvers/leading_direct.h"
#include "host/boundary.h"
#include "host/labels.h"
#include "host/parallel.h"
#include "host/progress.h"
#include "moments/checks.h"
#include "moments/direct.h"
#include "moments/driver.h"
#include "moments/guard.h"
#include "moments/roll_cov.h"
#include "pcr/roll_pcr.h"
#include "routines.h"

namespace {

// The rows a call computes: every row of the data, or none when it only
// checks and labels.
quintarel::Columns computed_rows(const quintarel::DataArg& data,
                                 const quintarel::TimeLabels& time) {
  return quintarel::Columns(data.values.begin(),
                            time.checks_only ? 0 : data.n_rows, data.n_cols);
}

// The dimnames of the input for results of the computed windows: the row
// names of a selection are the R wrapper's to give, with its time index.
Rcpp::List row_labels(Rcpp::List dimnames,
                      const quintarel::WindowSelection& selection) {
  if (selection.every || !quintarel::has_dimnames(dimnames)) return dimnames;
  return Rcpp::List::create(R_NilValue, dimnames[1]);
}

// The object whose time attributes the results carry: none for a selection
// of windows, whose times the R wrapper gives.
SEXP labels_source(const quintarel::TimeLabels& time,
                   const quintarel::WindowSelection& selection) {
  return selection.every || time.checks_only ? time.source : R_NilValue;
}

// The rows of the computed windows (from 1), for the R wrapper to label
// them, on a result of a selection.
void attach_rows(Rcpp::List& out, const quintarel::WindowSelection& selection) {
  if (selection.every || selection.rows.empty()) return;
  Rcpp::IntegerVector rows(selection.rows.size());
  for (std::size_t s = 0; s < selection.rows.size(); ++s)
    rows[s] = static_cast<int>(selection.rows[s] + 1);
  out.attr("rows") = rows;
}

}  // namespace

SEXP C_roll_eigen(SEXP settings) {
BEGIN_RCPP
  using namespace quintarel;
  const EigenCall call = check_eigen_call(settings);
  Progress reporter(call.progress);
  set_thread_count(call.threads);
  const Columns data = computed_rows(call.x, call.time);
  const WindowSelection& selection = call.selection;
  OrderSpec order;
  order.previous = call.order;
  order.reference = call.reference.data();
  order.reference_cols = call.reference_cols;
  EigenResult r = quintarel::rolling_eigen(
      data, call.window, selection, order, call.n_comps,
      reporter.active() ? &reporter : nullptr);

  const int n_rows = selection.count(data.n_rows()), n_cols = call.x.n_cols;
  const int n_kept = call.n_comps > 0 ? call.n_comps : n_cols;
  const Rcpp::List dimnames =
      row_labels(dimnames_list(call.x.given), selection);
  const SEXP source = labels_source(call.time, selection);
  // Components are named alike for every input, a vector included, so that
  // values[, "pc1"] and vectors[, "pc1", ] pick the same component. The
  // labels of the rows are set here, on arrays no R object shares yet: set
  // in R afterwards, each labelled array would be copied whole.
  const SEXP rows = call.time.rows;
  Rcpp::List value_names = dimnames_eigen(n_kept);
  value_names[0] = rows;
  xts_attr(r.values, source, value_names);
  cube_attr(r.vectors, n_cols, n_kept, n_rows, dimnames, call.time.windows);
  // The window means and deviations are labelled like the input's columns.
  const Rcpp::List column_names = dimnames_columns(dimnames, rows);
  for (Rcpp::RObject* m : {&r.center, &r.scale})
    if (!m->isNULL()) xts_attr(*m, source, column_names);
  Rcpp::List out = Rcpp::List::create(Rcpp::Named("values") = r.values,
                                      Rcpp::Named("vectors") = r.vectors);
  if (!r.center.isNULL()) out.push_back(r.center, "center");
  if (!r.scale.isNULL()) out.push_back(r.scale, "scale");
  if (!r.total.isNULL()) out.push_back(r.total, "total");
  out.attr("decisions") = decisions(call.weights, call.window);
  attach_rows(out, selection);
  return out;
END_QUINTAREL
}

SEXP C_roll_pcr(SEXP settings) {
BEGIN_RCPP
  using namespace quintarel;
  const PcrCall call = check_pcr_call(settings);
  Progress reporter(call.progress);
  set_thread_count(call.threads);
  const PcrSettings pcr = {call.n_comps, call.intercept, call.window.scale,
                           call.window.weight_unit};
  // Every response shares the moments and decompositions of x.
  const WindowSelection& selection = call.selection;
  std::vector<PcrResult> fits = roll_pcr(
      computed_rows(call.x, call.time), computed_rows(call.y, call.time),
      call.window, selection, pcr, reporter.active() ? &reporter : nullptr);

  const SEXP source = labels_source(call.time, selection);
  Rcpp::List dimnames = row_labels(dimnames_list(call.x.given), selection);
  // Without windows there are no rows to name.
  if (call.time.checks_only && has_dimnames(dimnames))
    dimnames = Rcpp::List::create(R_NilValue, dimnames[1]);
  for (PcrResult& f : fits) {
    const int n_rows = f.coefficients.nrow();
    const Rcpp::List coef_names =
        dimnames_lm_x(dimnames, f.coefficients.ncol(), call.intercept);
    for (std::size_t k = 0; k < pcr_field_count; ++k) {
      Rcpp::NumericMatrix& m = f.*pcr_fields[k].result;
      if (pcr_fields[k].label)
        rsq_attr(m, n_rows, source, dimnames, pcr_fields[k].label);
      else
        xts_attr(m, source, coef_names);
    }
  }
  // Every output is a list of one matrix per response, named after the
  // responses whatever their number: R gives a single response its matrices
  // alone, at its boundary (simplified_pcr()).
  const Rcpp::CharacterVector names =
      dimnames_lm_y(dimnames_list(call.y.given), call.y.n_cols);
  Rcpp::List out(pcr_field_count);
  Rcpp::CharacterVector out_names(pcr_field_count);
  for (std::size_t k = 0; k < pcr_field_count; ++k) {
    out_names[k] = pcr_fields[k].name;
    Rcpp::List per_response(fits.size());
    for (std::size_t r = 0; r < fits.size(); ++r)
      per_response[r] = fits[r].*pcr_fields[k].result;
    per_response.attr("names") = names;
    out[k] = per_response;
  }
  out.attr("names") = out_names;
  out.attr("decisions") = decisions(call.weights, call.window);
  attach_rows(out, selection);
  return out;
END_QUINTAREL
}

SEXP C_roll_cov(SEXP settings) {
BEGIN_RCPP
  using namespace quintarel;
  const CovCall call = check_cov_call(settings);
  Progress reporter(call.progress);
  set_thread_count(call.threads);
  const Columns data = computed_rows(call.x, call.time);
  const WindowSelection& selection = call.selection;
  CovResult r = roll_cov(data, call.window, selection,
                         reporter.active() ? &reporter : nullptr);

  const int n_rows = selection.count(data.n_rows()), n_cols = call.x.n_cols;
  const Rcpp::List dimnames =
      row_labels(dimnames_list(call.x.given), selection);
  const SEXP source = labels_source(call.time, selection);
  const SEXP variables =
      has_dimnames(dimnames) ? SEXP(dimnames[1]) : R_NilValue;
  set_attr(r.matrices, "dim",
           Rcpp::IntegerVector::create(n_cols, n_cols, n_rows));
  // The labels of the windows are set here, on arrays no R object shares
  // yet (see C_roll_eigen).
  set_attr(r.matrices, "dimnames",
           Rcpp::List::create(variables, variables, call.time.windows));
  // The window means and deviations are labelled like the input's columns.
  const SEXP rows = call.time.rows;
  const Rcpp::List column_names = dimnames_columns(dimnames, rows);
  if (!r.center.isNULL()) xts_attr(r.center, source, column_names);
  xts_attr(r.scale, source, column_names);
  Rcpp::List out = Rcpp::List::create(Rcpp::Named("matrices") = r.matrices);
  if (!r.center.isNULL()) out.push_back(r.center, "center");
  out.push_back(r.scale, "scale");
  out.attr("decisions") = decisions(call.weights, call.window);
  attach_rows(out, selection);
  return out;
END_QUINTAREL
}

// A chunk's values and vectors (from its first window on) arranged to carry
// on from `start`, the vectors of the window before, as finally arranged.
// The arguments are left as they are: a rearranged copy is returned.
SEXP C_carry_order(SEXP values, SEXP vectors, SEXP start) {
BEGIN_RCPP
  using namespace quintarel;
  const CarryCall call = check_carry_call(values, vectors, start);
  Rcpp::NumericMatrix carried_values(Rf_duplicate(values));
  Rcpp::NumericVector carried_vectors(Rf_duplicate(vectors));
  carry_order(REAL(start), carried_values.begin(), carried_vectors.begin(),
              call.n, call.m, call.n_windows);
  return Rcpp::List::create(Rcpp::Named("values") = carried_values,
                            Rcpp::Named("vectors") = carried_vectors);
END_QUINTAREL
}

// The assembled result of a series in time chunks: one uninitialised array
// of doubles per element of `shapes` (a length: a vector; two or three
// extents: a matrix or an array), named as `shapes`. Every number is written
// by exactly one chunk (C_place_chunk), so a fill would be a wasted pass
// over the whole result.
SEXP C_chunk_arrays(SEXP shapes) {
BEGIN_RCPP
  const R_xlen_t n = Rf_xlength(shapes);
  Rcpp::List out(n);
  for (R_xlen_t i = 0; i < n; ++i) {
    Rcpp::NumericVector shape(VECTOR_ELT(shapes, i));
    double cells = 1;
    for (double d : shape) cells *= d;
    Rcpp::Shield<SEXP> el(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(cells)));
    if (shape.size() > 1)
      Rf_setAttrib(el, R_DimSymbol, Rcpp::IntegerVector(shape.begin(), shape.end()));
    out[i] = SEXP(el);
  }
  out.attr("names") = Rf_getAttrib(shapes, R_NamesSymbol);
  return out;
END_QUINTAREL
}

namespace {

// An element's windows: the elements of a vector, the rows of a matrix, the
// slices of a three-way array, of `cells` numbers each: contiguous, or
// for the `rows` of a matrix one number in each column.
struct WindowRun {
  std::size_t windows = 0, cells = 1;
  bool rows = false;
};

WindowRun window_run(SEXP el) {
  WindowRun run;
  const SEXP dim = Rf_getAttrib(el, R_DimSymbol);
  const int k = Rf_length(dim);
  if (TYPEOF(el) != REALSXP || k > 3) Rcpp::stop("not an array of doubles");
  if (k == 0 || k == 1) {
    run.windows = Rf_xlength(el);
  } else if (k == 2) {
    run.windows = INTEGER(dim)[0];
    run.cells = INTEGER(dim)[1];
    run.rows = true;
  } else {
    run.windows = INTEGER(dim)[2];
    run.cells = static_cast<std::size_t>(INTEGER(dim)[0]) * INTEGER(dim)[1];
  }
  return run;
}

}  // namespace

// Writes a chunk's result into the assembled result, in place: every
// element of `src` (a list of arrays, as `dest`'s, with the chunk's windows)
// goes to windows `first`, `first` + 1, ... of the same element of `dest`.
// `dest` must be arrays of C_chunk_arrays() that nothing else references:
// it is changed where it is, so that assembling never holds a second copy
// of the result. With `carry`, the chunk's "values" and "vectors" are first
// arranged to carry on from the window before `first` as `dest` holds it
// (carry_order), in place too: `src` is the chunk's result as received,
// referenced by nothing else either.
SEXP C_place_chunk(SEXP dest, SEXP src, SEXP first, SEXP carry) {
BEGIN_RCPP
  using namespace quintarel;
  const R_xlen_t n = Rf_xlength(dest);
  if (TYPEOF(dest) != VECSXP || TYPEOF(src) != VECSXP || Rf_xlength(src) != n)
    Rcpp::stop("'dest' and 'src' must be lists of the same length");
  const double at = Rcpp::as<double>(first) - 1;
  if (!(at >= 0)) Rcpp::stop("'first' must be a window position");
  std::vector<WindowRun> to(n), from(n);
  std::size_t windows = 0;
  for (R_xlen_t i = 0; i < n; ++i) {
    to[i] = window_run(VECTOR_ELT(dest, i));
    from[i] = window_run(VECTOR_ELT(src, i));
    if (i == 0) windows = from[i].windows;
    if (from[i].cells != to[i].cells || from[i].windows != windows ||
        at + windows > to[i].windows)
      Rcpp::stop("a chunk's element does not fit the assembled result");
  }
  const std::size_t first_window = static_cast<std::size_t>(at);
  if (Rcpp::as<bool>(carry) && first_window > 0 && windows > 0) {
    const Rcpp::CharacterVector names(Rf_getAttrib(dest, R_NamesSymbol));
    R_xlen_t values = -1, vectors = -1;
    for (R_xlen_t i = 0; i < n; ++i) {
      if (names[i] == "values") values = i;
      if (names[i] == "vectors") vectors = i;
    }
    if (values < 0 || vectors < 0) Rcpp::stop("no values and vectors to carry");
    const SEXP dim = Rf_getAttrib(VECTOR_ELT(dest, vectors), R_DimSymbol);
    const std::size_t p = INTEGER(dim)[0], m = INTEGER(dim)[1];
    carry_order(REAL(VECTOR_ELT(dest, vectors)) + (first_window - 1) * p * m,
                REAL(VECTOR_ELT(src, values)), REAL(VECTOR_ELT(src, vectors)),
                p, m, windows);
  }
  for (R_xlen_t i = 0; i < n; ++i) {
    double* d = REAL(VECTOR_ELT(dest, i));
    const double* s = REAL(VECTOR_ELT(src, i));
    if (!to[i].rows) {
      std::copy(s, s + windows * to[i].cells, d + first_window * to[i].cells);
      continue;
    }
    for (std::size_t j = 0; j < to[i].cells; ++j)
      std::copy(s + j * windows, s + (j + 1) * windows,
                d + j * to[i].windows + first_window);
  }
  return R_NilValue;
END_QUINTAREL
}

// Two named vectors: `recomputations`, the running sums the online guard
// recomputed (at the fixed rows, and where it called for them for a column,
// a column pair or a window's weight sums; see moments/guard.h), and
// `engines`, the windows each eigen engine computed (see eigen/engine.h);
// the number `moments_seconds`, the wall-clock time of the moments passes
// (moments/driver.h), and `direct_windows`, the windows whose moments were
// computed from their rows rather than by the online passes
// (moments/direct.h).
// Counted since the library was loaded, and set back to zero when `reset`.
SEXP C_counters(SEXP reset) {
BEGIN_RCPP
  using namespace quintarel;
  const bool clear = Rcpp::as<bool>(reset);
  std::atomic<std::uint64_t>* sums[] = {
      &guard_counts.scheduled, &guard_counts.columns, &guard_counts.pairs,
      &guard_counts.weights};
  Rcpp::NumericVector recomputations(4);
  for (int i = 0; i < 4; ++i)
    recomputations[i] = static_cast<double>(clear ? sums[i]->exchange(0)
                                                  : sums[i]->load());
  recomputations.attr("names") = Rcpp::CharacterVector::create(
      "scheduled", "columns", "pairs", "weights");

  const int n = static_cast<int>(Engine::count);
  long windows[static_cast<int>(Engine::count)];
  engine_counts(windows, clear);
  Rcpp::NumericVector engines(n);
  for (int e = 0; e < n; ++e) engines[e] = static_cast<double>(windows[e]);
  engines.attr("names") =
      Rcpp::CharacterVector(std::begin(engine_names), std::end(engine_names));
  const std::uint64_t ns =
      clear ? moments_nanoseconds.exchange(0) : moments_nanoseconds.load();
  return Rcpp::List::create(
      Rcpp::Named("recomputations") = recomputations,
      Rcpp::Named("engines") = engines,
      Rcpp::Named("moments_seconds") = static_cast<double>(ns) * 1e-9,
      Rcpp::Named("direct_windows") = static_cast<double>(
          clear ? direct_window_count.exchange(0)
                : direct_window_count.load()));
END_QUINTAREL
}

// The m largest eigenpairs of the symmetric matrix c (its lower triangle
// read) by LeadingDirect, the leading engine's direct solver: a list of `values`
// (largest first) and `vectors` (columns), or NULL where the solver fails
// (a non-finite element). Lets the tests hold that solver against eigen()
// at orders and on matrices the leading engine never hands it.
SEXP C_top_pairs(SEXP c, SEXP m) {
BEGIN_RCPP
  using namespace quintarel;
  Rcpp::NumericMatrix a(c);
  const int n = a.nrow(), count = Rcpp::as<int>(m);
  if (a.ncol() != n || count < 1 || count > n)
    Rcpp::stop("c must be square and 1 <= m <= nrow(c)");
  LeadingDirect top(n, count);
  if (!top.compute(a.begin(), count)) return R_NilValue;
  Rcpp::NumericVector values(top.values(), top.values() + count);
  Rcpp::NumericMatrix vectors(n, count, top.vectors());
  return Rcpp::List::create(Rcpp::Named("values") = values,
                            Rcpp::Named("vectors") = vectors);
END_QUINTAREL
}
