// The leading pairs of a symmetric tridiagonal matrix that does not split:
// the values by bisection on Sturm counts, several at once, the vectors by
// inverse iteration.
#ifndef QUINTAREL_EIGEN_SOLVERS_TRIDIAGONAL_H
#define QUINTAREL_EIGEN_SOLVERS_TRIDIAGONAL_H

#include <vector>

namespace quintarel {

// The m largest eigenvalues (1 <= m <= n) of the tridiagonal matrix with
// diagonal d (n) and sub-diagonal e (n - 1), ascending, into w (m). The
// tolerances, the pivot guard and the Gershgorin start are LAPACK dstebz's
// with abstol = 0, so each value is as accurate as dstebz's.
//
// Each Sturm count is a chain of n dependent divisions, so a count costs the
// division's latency n times while the divider is mostly idle: the values
// are bisected in step, eight shifts a pass (two 256-bit vectors where the
// processor has them), which costs about what one shift alone would. Both
// kernels do the same IEEE operations in the same order (no fused
// multiply-add), so the values do not depend on the processor.
//
// False, computing nothing, when an off-diagonal element is negligible by
// dstebz's test: the matrix splits into blocks, whose vectors LAPACK's
// inverse iteration needs to be told (dstebz's block lists). `work` is
// resized as needed.
bool largest_tridiagonal_values(int n, const double* d, const double* e, int m,
                                double* w, std::vector<double>& work);

// The unit eigenvectors of the same matrix for the m values w (ascending,
// as above) into z (n x m, column-major), each signed so that its largest
// component is positive. Inverse iteration as in LAPACK's dstein: a
// factorisation with partial pivoting of T - w I, three solves from a
// fixed pseudo-random start, vectors of values closer than 1e-3 of the
// matrix's norm orthogonalised against each other, coincident values
// pulled apart by ten units of roundoff. Unlike dstein it checks what it
// returns: false when a vector's residual |T z - w z| exceeds a small
// multiple of the roundoff of T, or a value is not finite, so that the
// caller can take LAPACK's instead. `work` is resized as needed.
bool tridiagonal_vectors(int n, const double* d, const double* e, int m,
                         const double* w, double* z, std::vector<double>& work);

}  // namespace quintarel

#endif
