// LAPACK is called directly rather than through Armadillo's eig_sym: the
// workspace is sized once per worker range and the matrix is decomposed where
// it lies, which removes the per-window heap traffic of small decompositions.
#define USE_FC_LEN_T
#include <R_ext/BLAS.h>
#include <R_ext/Lapack.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#ifndef FCONE
#define FCONE
#endif
#include "eigen/solvers/lapack.h"
#include "host/parallel.h"

// R's header does not declare LAPACK's block-size oracle. Its character
// arguments are read with their lengths, which are passed explicitly.
extern "C" int F77_NAME(ilaenv)(const int* ispec, const char* name,
                                const char* opts, const int* n1, const int* n2,
                                const int* n3, const int* n4 FCLEN FCLEN);

namespace quintarel {

namespace {

#ifdef FC_LEN_T
#define QUINTAREL_LEN(k) , static_cast<FC_LEN_T>(k)
#else
#define QUINTAREL_LEN(k)
#endif

int ilaenv(int ispec, const char* name, const char* opts, int n1, int n2,
           int n3, int n4) {
  return F77_CALL(ilaenv)(&ispec, name, opts, &n1, &n2, &n3, &n4
                          QUINTAREL_LEN(std::strlen(name))
                          QUINTAREL_LEN(std::strlen(opts)));
}

// Columns of the eigenvectors per part of the back-transformation: at order
// 1000 a part is about a twentieth of the whole, tens of milliseconds, and
// the triangular factors of the reflector blocks, computed once, are shared
// by all parts.
const int panel = 64;

// LAPACK's dormql caps its reflector blocks at this many.
const int reflector_block_max = 64;

}  // namespace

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
  if (n >= staged_from) {
    // The block sizes dsyevd's own calls of dsytrd and dormtr choose with
    // the workspace it hands them (the layout of dsyevd: e, tau, then the
    // n x n eigenvectors of the tridiagonal matrix, then the rest). Where
    // those calls would shrink their blocks for want of workspace, or not
    // block at all, the steps are not taken one by one.
    const std::size_t reduce_work = lwork - 2 * nn;  // dsytrd's LLWORK
    const std::size_t rest = lwork - 2 * nn - nn * nn;  // LLWRK2
    int nb = ilaenv(1, "DSYTRD", "U", n, -1, -1, -1);
    int nx = n;
    if (nb > 1 && nb < n) {
      nx = std::max(nb, ilaenv(3, "DSYTRD", "U", n, -1, -1, -1));
      if (nx >= n) nx = n;
    } else {
      nb = 1;
    }
    const int rb = std::min(reflector_block_max,
                            ilaenv(1, "DORMQL", "LN", n - 1, n, n - 1, -1));
    const std::size_t t_size =
        static_cast<std::size_t>(reflector_block_max + 1) * reflector_block_max;
    const bool fits = nn * nb <= reduce_work &&
                      nn * std::max(rb, 1) + t_size <= rest;
    if (fits && nb > 1 && nx < n && rb > 1 && rb < n - 1) {
      reduce_block = nb;
      reduce_unblocked = n - ((n - nx + nb - 1) / nb) * nb;
      reflector_block = rb;
      const std::size_t blocks = (nn - 1 + rb - 1) / rb;
      const std::size_t panels = (nn + panel - 1) / panel;
      const std::size_t need = 2 * nn + nn * nn +
                               blocks * rb * rb + panels * panel * rb;
      lwork = std::max(lwork, need);
    }
  }
  work.resize(lwork);
  iwork.resize(liwork);
}

bool SymEigen::decompose(double* a, double* values, const double* original,
                         std::size_t ld) {
  for (int k = 0; k < n; ++k)
    for (int j = 0; j <= k; ++j)
      if (!std::isfinite(a[j + static_cast<std::size_t>(k) * n])) return false;
  if (n == 0) return true;

  if (reduce_block > 0) {
    // dsyevd scales a matrix whose largest element lies outside these
    // bounds; such a matrix is left to dsyevd whole.
    double largest = 0;
    for (int k = 0; k < n; ++k)
      for (int j = 0; j <= k; ++j)
        largest = std::max(largest, std::fabs(a[j + static_cast<std::size_t>(k) * n]));
    const double small = F77_CALL(dlamch)("S" FCONE) / F77_CALL(dlamch)("P" FCONE);
    const double lower = std::sqrt(small), upper = std::sqrt(1 / small);
    if (!(largest > 0 && largest < lower) && !(largest > upper))
      return staged(a, values, original, ld);
  }

  const char jobz = 'V', uplo = 'U';
  int lwork = static_cast<int>(work.size());
  int liwork = static_cast<int>(iwork.size());
  int info = 0;
  F77_CALL(dsyevd)(&jobz, &uplo, &n, a, &n, values, work.data(), &lwork,
                   iwork.data(), &liwork, &info FCONE FCONE);
  if (info == 0) return true;
  return fall_back(a, values, original, ld);
}

bool SymEigen::fall_back(double* a, double* values, const double* original,
                         std::size_t ld) {
  const std::size_t nn = n;
  for (std::size_t k = 0; k < nn; ++k)
    std::copy(original + k * ld, original + k * ld + nn, a + k * nn);
  const char jobz = 'V', uplo = 'U';
  int lwork = static_cast<int>(work.size());
  int info = 0;
  F77_CALL(dsyev)(&jobz, &uplo, &n, a, &n, values, work.data(), &lwork, &info
                  FCONE FCONE);
  return info == 0;
}

bool SymEigen::staged(double* a, double* values, const double* original,
                      std::size_t ld) {
  const std::size_t nn = n;
  double* e = work.data();
  double* tau = e + nn;
  double* z = tau + nn;
  double* rest = z + nn * nn;
  if (!reduce(a, values, e, tau, z)) return false;
  if (stage_stopping()) return false;
  const char compz = 'I';
  int lrest = static_cast<int>(work.size() - 2 * nn - nn * nn);
  int liwork = static_cast<int>(iwork.size());
  int info = 0;
  F77_CALL(dstedc)(&compz, &n, values, e, z, &n, rest, &lrest, iwork.data(),
                   &liwork, &info FCONE);
  if (stage_stopping()) return false;
  if (info != 0) return fall_back(a, values, original, ld);
  if (!back_transform(a, tau, z, rest)) return false;
  std::copy(z, z + nn * nn, a);
  return true;
}

bool SymEigen::reduce(double* a, double* d, double* e, double* tau,
                      double* w) {
  // dsytrd's loop for the upper triangle: panels of reduce_block columns
  // from the last, each reduced by dlatrd and its update of the leading
  // part by dsyr2k, then the leading reduce_unblocked columns by dsytd2.
  const int nb = reduce_block, kk = reduce_unblocked;
  const std::size_t ldn = n;
  const char uplo = 'U', notrans = 'N';
  const double minus_one = -1, one = 1;
  for (int i = n - nb + 1; i >= kk + 1; i -= nb) {
    if (stage_stopping()) return false;
    const int order = i + nb - 1, lead = i - 1;
    F77_CALL(dlatrd)(&uplo, &order, &nb, a, &n, e, tau, w, &n FCONE);
    F77_CALL(dsyr2k)(&uplo, &notrans, &lead, &nb, &minus_one,
                     a + static_cast<std::size_t>(i - 1) * ldn, &n, w, &n,
                     &one, a, &n FCONE FCONE);
    for (int j = i; j <= i + nb - 1; ++j) {
      a[(j - 2) + static_cast<std::size_t>(j - 1) * ldn] = e[j - 2];
      d[j - 1] = a[(j - 1) + static_cast<std::size_t>(j - 1) * ldn];
    }
  }
  if (stage_stopping()) return false;
  int info = 0;
  F77_CALL(dsytd2)(&uplo, &kk, a, &n, d, e, tau, &info FCONE);
  return true;
}

bool SymEigen::back_transform(const double* a, const double* tau, double* z,
                              double* space) {
  // dormtr('L', 'U', 'N') is dormql on the first n - 1 rows with the
  // reflectors stored from column 2 of a: blocks of reflector_block
  // reflectors from the first, each applied by dlarft's triangular factor
  // and dlarfb. dlarfb treats the columns it is given independently, so a
  // panel of columns comes out as it would from the whole call.
  const int nb = reflector_block, k = n - 1;
  const std::size_t ldn = n;
  const int blocks = (k + nb - 1) / nb;
  const int panels = (n + panel - 1) / panel;
  double* factors = space;
  double* parts = space + static_cast<std::size_t>(blocks) * nb * nb;
  double* v = const_cast<double*>(a) + ldn;
  const char backward = 'B', columnwise = 'C', left = 'L', notrans = 'N';
  for (int b = 0; b < blocks; ++b) {
    const int i = 1 + b * nb, ib = std::min(nb, k - i + 1), rows = i + ib - 1;
    F77_CALL(dlarft)(&backward, &columnwise, &rows, &ib,
                     v + static_cast<std::size_t>(i - 1) * ldn, &n, tau + i - 1,
                     factors + static_cast<std::size_t>(b) * nb * nb, &nb
                     FCONE FCONE);
  }
  if (stage_stopping()) return false;
  share_in_stage(panels, 1, [&](std::size_t p0, std::size_t p1) {
    for (std::size_t p = p0; p < p1; ++p) {
      if (stage_stopping()) return;
      const int j0 = static_cast<int>(p) * panel;
      const int cols = std::min(panel, n - j0);
      double* c = z + static_cast<std::size_t>(j0) * ldn;
      double* scratch = parts + p * static_cast<std::size_t>(panel) * nb;
      for (int b = 0; b < blocks; ++b) {
        const int i = 1 + b * nb, ib = std::min(nb, k - i + 1), rows = i + ib - 1;
        F77_CALL(dlarfb)(&left, &notrans, &backward, &columnwise, &rows, &cols,
                         &ib, v + static_cast<std::size_t>(i - 1) * ldn, &n,
                         factors + static_cast<std::size_t>(b) * nb * nb, &nb,
                         c, &n, scratch, &cols FCONE FCONE FCONE FCONE);
      }
    }
  });
  return !stage_stopping();
}

}  // namespace quintarel
