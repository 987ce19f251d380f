// The .Call routines: the only native entry points R can reach.
#ifndef QUINTAREL_ROUTINES_H
#define QUINTAREL_ROUTINES_H

#include <Rinternals.h>

extern "C" {
SEXP _quintarel_quintarel(SEXP x, SEXP width, SEXP weights, SEXP center,
                          SEXP scale, SEXP order, SEXP min_obs,
                          SEXP complete_obs, SEXP propagate_na, SEXP online,
                          SEXP threads, SEXP n_comps, SEXP progress);
SEXP _quintarel_roll_pcr(SEXP x, SEXP y, SEXP width, SEXP n_comps,
                         SEXP weights, SEXP intercept, SEXP center,
                         SEXP scale, SEXP min_obs, SEXP complete_obs,
                         SEXP propagate_na, SEXP online, SEXP threads,
                         SEXP progress);
// How many windows each engine computed since the last reset (named
// integer-valued doubles); resets when `reset` is TRUE. For benchmarks.
SEXP _quintarel_engine_counts(SEXP reset);
}

#endif
