// Registration: exactly the three routines, the assembly of time chunks (the
// ordering across their cuts, the result's arrays, the writing of a chunk) and
// two diagnostics (counters, and the direct solver of the leading pairs, for
// the benchmarks and tests; all but the three are reached only through the
// namespace), and no lookup of native symbols by name, so nothing else in the
// library can be reached from R. This entry
// point sits at the top of src/, beside the routines it registers.
#include <R.h>
#include <Rinternals.h>
#include <R_ext/Rdynload.h>
#include "routines.h"

static const R_CallMethodDef call_methods[] = {
    {"C_roll_eigen", (DL_FUNC)&C_roll_eigen, 1},
    {"C_roll_pcr", (DL_FUNC)&C_roll_pcr, 1},
    {"C_roll_cov", (DL_FUNC)&C_roll_cov, 1},
    {"C_carry_order", (DL_FUNC)&C_carry_order, 3},
    {"C_chunk_arrays", (DL_FUNC)&C_chunk_arrays, 1},
    {"C_place_chunk", (DL_FUNC)&C_place_chunk, 4},
    {"C_counters", (DL_FUNC)&C_counters, 1},
    {"C_top_pairs", (DL_FUNC)&C_top_pairs, 2},
    {NULL, NULL, 0}};

extern "C" void R_init_quintarel(DllInfo* info) {
  R_registerRoutines(info, NULL, call_methods, NULL, NULL);
  R_useDynamicSymbols(info, FALSE);
}
