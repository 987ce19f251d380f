/*
 * Computes the m largest eigenpairs of a symmetric matrix in three steps: reduce to tridiagonal
 * form, solve for the wanted pairs there, and map their vectors back with the reflectors. Both
 * tridiagonal solvers leave their results in lambda and z, largest first, so the
 * back-transformation works on z in place whichever one ran. The steps share the diagonals held by
 * house, and the QR solver has to come last because it overwrites them.
 */
#define USE_FC_LEN_T
#include <R_ext/Lapack.h>
#include <algorithm>
#ifndef FCONE
#define FCONE
#endif
#include "eigen/solvers/tridiagonal.h"
#include "eigen/solvers/leading_direct.h"

namespace quintarel {

// The parameter most hides the member, so the buffers are sized through this->most, which is
// clamped to 1..n: with n = 20, a request for 50 gives 20. The factors 5 and 3 cover what dstein
// needs in work and dstebz in iwork.
LeadingDirect::LeadingDirect(int n, int most)
    : n(n), most(std::max(1, std::min(n, most))), house(n),
      lambda(this->most), found(n),
      z(static_cast<std::size_t>(n) * this->most),
      zt(static_cast<std::size_t>(n) * this->most),
      work(5 * static_cast<std::size_t>(std::max(n, 1))), spare(6 * static_cast<std::size_t>(std::max(n, 1))),
      iblock(n),
      isplit(n), iwork(3 * static_cast<std::size_t>(std::max(n, 1))),
      ifail(this->most), order(this->most) {}

bool LeadingDirect::compute(const double* c, int m) {
  if (m < 1 || m > most || n == 0) return false;
  if (!house.reduce(c)) return false;
  if (!tridiagonal_pairs(m) && !tridiagonal_pairs_by_qr(m)) return false;
  house.back_transform(z.data(), n, m);
  // A scalar factor changes the eigenvalues but not the eigenvectors, so only lambda is divided
  // back.
  const double scale = house.scale();
  for (int j = 0; j < m; ++j) lambda[j] /= scale;
  return true;
}

bool LeadingDirect::tridiagonal_pairs(int m) {
  int count = m, info = 0;
  if (largest_tridiagonal_values(n, house.diagonal(), house.sub_diagonal(), m, found.data(), spare)) {
    if (!tridiagonal_vectors(n, house.diagonal(), house.sub_diagonal(), m, found.data(), zt.data(),
                             spare)) {
      // One block: dstein reads the values in ascending order with their
      // block numbers and the block's end.
      std::fill(iblock.begin(), iblock.begin() + m, 1);
      // Block ends are 1-based row numbers, so a single block ends at n.
      isplit[0] = n;
      F77_CALL(dstein)(&n, house.diagonal(), house.sub_diagonal(), &count, found.data(),
                       iblock.data(), isplit.data(), zt.data(), &n, work.data(),
                       iwork.data(), ifail.data(), &info);
      if (info != 0) return false;
    }
  } else {
    const char range = 'I', order_by = 'B';
    const double none = 0, abstol = 0;
    // LAPACK counts eigenvalues from 1 in ascending order: n = 10 and m = 3 select 8 to 10. Order
    // 'B' groups them by block, as dstein requires.
    int il = n - m + 1, iu = n, nsplit = 0;
    F77_CALL(dstebz)(&range, &order_by, &n, &none, &none, &il, &iu, &abstol,
                     house.diagonal(), house.sub_diagonal(), &count, &nsplit, found.data(),
                     iblock.data(), isplit.data(), work.data(), iwork.data(),
                     &info FCONE FCONE);
    if (info != 0 || count != m) return false;
    F77_CALL(dstein)(&n, house.diagonal(), house.sub_diagonal(), &count, found.data(),
                     iblock.data(), isplit.data(), zt.data(), &n, work.data(),
                     iwork.data(), ifail.data(), &info);
    if (info != 0) return false;
  }
  // The values come block by block, ascending within a block; the caller
  // wants them largest first.
  for (int j = 0; j < m; ++j) order[j] = j;
  std::stable_sort(order.begin(), order.begin() + m,
                   [this](int x, int y) { return found[x] > found[y]; });
  const std::size_t nn = n;
  for (int j = 0; j < m; ++j) {
    lambda[j] = found[order[j]];
    std::copy(zt.begin() + order[j] * nn, zt.begin() + (order[j] + 1) * nn,
              z.begin() + j * nn);
  }
  return true;
}

bool LeadingDirect::tridiagonal_pairs_by_qr(int m) {
  // Every pair of the tridiagonal matrix; rare enough that its n x n
  // workspace is made on first use.
  const std::size_t nn = n;
  qr.resize(nn * nn);
  if (work.size() < 2 * nn) work.resize(2 * nn);
  const char compz = 'I';
  int info = 0;
  F77_CALL(dsteqr)(&compz, &n, house.diagonal(), house.sub_diagonal(), qr.data(), &n,
                   work.data(), &info FCONE);
  if (info != 0) return false;
  for (int j = 0; j < m; ++j) {
    // dsteqr leaves the eigenvalues ascending in the diagonal, so the j-th largest and its column
    // sit at n - 1 - j.
    lambda[j] = house.diagonal()[nn - 1 - j];
    std::copy(qr.begin() + (nn - 1 - j) * nn, qr.begin() + (nn - j) * nn,
              z.begin() + j * nn);
  }
  return true;
}

}  // namespace quintarel
