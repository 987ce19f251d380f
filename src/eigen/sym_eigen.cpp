// LAPACK is called directly rather than through Armadillo's eig_sym: the
// workspace is sized once per worker range and the matrix is decomposed where
// it lies, which removes the per-window heap traffic of small decompositions.
#define USE_FC_LEN_T
#include <R_ext/Lapack.h>
#include <algorithm>
#include <cmath>
#ifndef FCONE
#define FCONE
#endif
#include "eigen/sym_eigen.h"

namespace quintarel {

SymEigen::SymEigen(int n) : n(n) {
  // LAPACK's own workspace query, so large orders get the blocked
  // tridiagonal reduction; the answer depends only on n, which keeps every
  // thread's results identical.
  const std::size_t nn = static_cast<std::size_t>(n);
  std::size_t lwork = std::max<std::size_t>(1 + 6 * nn + 2 * nn * nn, 3 * nn);
  std::size_t liwork = 3 + 5 * nn;
  if (n > 0) {
    const char jobz = 'V', uplo = 'U';
    int query = -1, info = 0, iopt = 0;
    double opt = 0, none = 0;
    F77_CALL(dsyevd)(&jobz, &uplo, &n, &none, &n, &opt, &opt, &query,
                     &iopt, &query, &info FCONE FCONE);
    if (info == 0) {
      lwork = std::max(lwork, static_cast<std::size_t>(opt));
      liwork = std::max(liwork, static_cast<std::size_t>(iopt));
    }
  }
  work.resize(lwork);
  iwork.resize(liwork);
}

bool SymEigen::decompose(double* a, double* values, const double* original,
                         std::size_t ld) {
  const std::size_t nn = n;
  for (int k = 0; k < n; ++k)
    for (int j = 0; j <= k; ++j)
      if (!std::isfinite(a[j + static_cast<std::size_t>(k) * n])) return false;
  if (n == 0) return true;

  const char jobz = 'V', uplo = 'U';
  int lwork = static_cast<int>(work.size());
  int liwork = static_cast<int>(iwork.size());
  int info = 0;
  F77_CALL(dsyevd)(&jobz, &uplo, &n, a, &n, values, work.data(), &lwork,
                   iwork.data(), &liwork, &info FCONE FCONE);
  if (info == 0) return true;

  for (std::size_t k = 0; k < nn; ++k)
    std::copy(original + k * ld, original + k * ld + nn, a + k * nn);
  F77_CALL(dsyev)(&jobz, &uplo, &n, a, &n, values, work.data(), &lwork, &info
                  FCONE FCONE);
  return info == 0;
}

}  // namespace quintarel
