// The .Call routines: the only native entry points R can reach. The first
// three (the eigen analysis, the regression, the covariance matrices) take
// one argument, the named list of settings that R's routine_settings()
// builds (read in moments/checks.h). The next three assemble a series
// computed in time chunks: the ordering carried across their cuts (see
// eigen/order.h), the assembled result's arrays and the writing of a chunk
// into them. The last two are diagnostics for the benchmarks and
// tests, not exported: what the library did since it was loaded or last
// reset, and the leading pairs of one matrix by the solver the leading
// engine falls back to (see routines.cpp).
#ifndef QUINTAREL_ROUTINES_H
#define QUINTAREL_ROUTINES_H

#include <Rinternals.h>

extern "C" {
SEXP C_roll_eigen(SEXP settings);
SEXP C_roll_pcr(SEXP settings);
SEXP C_roll_cov(SEXP settings);
SEXP C_carry_order(SEXP values, SEXP vectors, SEXP start);
SEXP C_chunk_arrays(SEXP shapes);
SEXP C_place_chunk(SEXP dest, SEXP src, SEXP first, SEXP carry);
SEXP C_counters(SEXP reset);
SEXP C_top_pairs(SEXP c, SEXP m);
}

#endif
