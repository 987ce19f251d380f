// The two .Call routines: the only native entry points R can reach.
#ifndef QUINTAREL_HOST_ROUTINES_H
#define QUINTAREL_HOST_ROUTINES_H

#include <Rinternals.h>

extern "C" {
// Arguments are matched by position from .Call, so their order must agree with the R caller's. x
// is handed on as the R object itself.
SEXP _quintarel_quintarel(SEXP xSEXP, SEXP widthSEXP, SEXP weightsSEXP,
                          SEXP centerSEXP, SEXP scaleSEXP, SEXP orderSEXP,
                          SEXP min_obsSEXP, SEXP complete_obsSEXP,
                          SEXP propagate_naSEXP, SEXP onlineSEXP);
// Here both x and y pass through as R objects, while n_comps must hold exactly one element for its
// conversion to int.
SEXP _quintarel_roll_pcr(SEXP xSEXP, SEXP ySEXP, SEXP widthSEXP,
                         SEXP n_compsSEXP, SEXP weightsSEXP, SEXP interceptSEXP,
                         SEXP centerSEXP, SEXP scaleSEXP, SEXP min_obsSEXP,
                         SEXP complete_obsSEXP, SEXP propagate_naSEXP,
                         SEXP onlineSEXP);
}

#endif
