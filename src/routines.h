// The .Call routines: the only native entry points R can reach. The third
// carries the ordering of a series computed in time chunks across their cuts
// (see eigen/order.h). The last two are diagnostics for the benchmarks and
// tests, not exported: what the library did since it was loaded or last
// reset, and the leading pairs of one matrix by the solver the leading
// engine falls back to (see routines.cpp).
#ifndef QUINTAREL_ROUTINES_H
#define QUINTAREL_ROUTINES_H

#include <Rinternals.h>

extern "C" {
SEXP _quintarel_quintarel(SEXP x, SEXP width, SEXP weights, SEXP center,
                          SEXP scale, SEXP order, SEXP min_obs,
                          SEXP complete_obs, SEXP propagate_na, SEXP online,
                          SEXP threads, SEXP n_comps, SEXP progress,
                          SEXP time, SEXP checks_only);
SEXP _quintarel_roll_pcr(SEXP x, SEXP y, SEXP width, SEXP n_comps,
                         SEXP weights, SEXP intercept, SEXP center,
                         SEXP scale, SEXP min_obs, SEXP complete_obs,
                         SEXP propagate_na, SEXP online, SEXP threads,
                         SEXP progress, SEXP time, SEXP checks_only);
SEXP _quintarel_carry_order(SEXP values, SEXP vectors, SEXP start);
SEXP _quintarel_counters(SEXP reset);
SEXP _quintarel_top_pairs(SEXP c, SEXP m);
}

#endif
