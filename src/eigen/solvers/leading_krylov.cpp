#define USE_FC_LEN_T
#include <R_ext/Lapack.h>
#include <algorithm>
#include <cmath>
#include <limits>
#ifndef FCONE
#define FCONE
#endif
#include "eigen/solvers/dense.h"
#include "eigen/solvers/leading_krylov.h"
#include "eigen/solvers/scaling.h"

namespace quintarel {

namespace {

// The basis holds the block three times over, and at least sixteen columns
// more than it: a thick restart keeps all but the newest block, so the
// Krylov space loses little, while the projected eigenproblem (O(d^3) per
// step) stays small next to the products (O(n^2) per column).
int basis_for(int n, int b) { return std::min(n, std::max(3 * b, b + 16)); }

// Ritz vectors kept beyond the block at a thick restart.
const std::size_t restart_extra = 4;

// LAPACK's test ratio ||C X - X Theta||_1 / (n ||C||_1 ulp) that an accepted
// answer meets, as its own eigensolvers' tests require of theirs.
const double test_ratio = 30;

}  // namespace

LeadingKrylov::LeadingKrylov(int n, int k, int bmax) : n(n), k(k) {
  // Room for the largest block and its basis, and for the values the direct
  // solver gives beyond it (the next value tells where the block may end).
  const std::size_t nn = n, d = basis_for(n, bmax);
  const std::size_t cols = std::max<std::size_t>(d, std::min(n, bmax + 1));
  x.resize(nn * cols);
  cx.resize(nn * cols);
  v.resize(nn * d);
  w.resize(nn * d);
  h.resize(d * d);
  hs.resize(d * d);
  yv.resize(d * d);
  theta.resize(cols);
  res.resize(cols);
  coef.resize(d * d);
  a.resize(nn * nn);
  evals.resize(n);
  support.resize(std::max(n, 1));
  // Workspace for dsytrf from LAPACK's own query; its size depends on n
  // alone.
  std::size_t lwork = std::max(1, n), liwork = 0;
  if (n > 0) {
    const char uplo = 'U';
    int query = -1, info = 0;
    double opt = 0;
    F77_CALL(dsytrf)(&uplo, &n, a.data(), &n, support.data(), &opt, &query,
                     &info FCONE);
    if (info == 0) lwork = std::max(lwork, static_cast<std::size_t>(opt));
  }
  // dsyevd of the projected matrix, of order d at most.
  lwork = std::max(lwork, 1 + 6 * d + 2 * d * d);
  liwork = std::max(liwork, 3 + 5 * d);
  work.resize(lwork);
  iwork.resize(std::max<std::size_t>(liwork, n));
}

void LeadingKrylov::product(const double* c, std::size_t from,
                           std::size_t count) {
  const std::size_t nn = n, d = dmax;
  double* wf = w.data() + from * nn;
  dense::multiply_shared(nn, nn, count, c, v.data() + from * nn, wf);
  // 2^-e (C V) is (2^-e C) V exactly, short of the underflow that the
  // scaling exists to avoid in the squares further on.
  if (scale != 1)
    for (std::size_t e = 0; e < nn * count; ++e) wf[e] *= scale;
  n_products += static_cast<long>(count);
  // H = V'CV for the new columns. Both halves of each new element are
  // averaged: W = CV is exact up to rounding, so the two agree to it, and
  // the average keeps H symmetric to the last bit.
  for (std::size_t j = from; j < from + count; ++j)
    for (std::size_t i = 0; i <= j; ++i) {
      const double* vi = v.data() + i * nn;
      const double* vj = v.data() + j * nn;
      const double e = 0.5 * (dense::dot(vi, w.data() + j * nn, nn) +
                              dense::dot(vj, w.data() + i * nn, nn));
      h[i + j * d] = h[j + i * d] = e;
    }
}

bool LeadingKrylov::small_eigen(std::size_t order) {
  const char jobz = 'V', uplo = 'U';
  int m = static_cast<int>(order), info = 0;
  int lwork = static_cast<int>(work.size());
  int liwork = static_cast<int>(iwork.size());
  F77_CALL(dsyevd)(&jobz, &uplo, &m, hs.data(), &m, evals.data(), work.data(),
                   &lwork, iwork.data(), &liwork, &info FCONE FCONE);
  return info == 0;
}

bool LeadingKrylov::ritz(std::size_t cols, std::size_t want) {
  // The largest `want` eigenpairs of the projected matrix, largest first.
  // Divide and conquer on the whole small matrix: at these orders it is a
  // QR iteration on the tridiagonal form, several times faster than
  // dsyevr's bisection and inverse iteration for a subset.
  const std::size_t d = dmax;
  for (std::size_t j = 0; j < cols; ++j)
    for (std::size_t i = 0; i <= j; ++i) hs[i + j * cols] = h[i + j * d];
  if (!small_eigen(cols)) return false;
  for (std::size_t j = 0; j < want; ++j) {
    theta[j] = evals[cols - 1 - j];
    std::copy(hs.begin() + (cols - 1 - j) * cols,
              hs.begin() + (cols - j) * cols, yv.begin() + j * cols);
  }
  return true;
}

bool LeadingKrylov::solve(const double* c, const double* start, int size,
                          long budget, bool inertia) {
  const std::size_t nn = n;
  // The power of two, as the other engines take it (eigen/solvers/scaling.h),
  // kept within the normal range for matrices of subnormal elements. The
  // norms of 2^-e C come later, from the first pair that converges: a
  // window that gives up early never reads C but for its products.
  const int e = std::max(-1022, std::min(1022, scaling::exponent_of(c, nn)));
  scale = std::ldexp(1.0, -e);
  measured = false;
  b = size;
  dmax = basis_for(n, b);
  const std::size_t bb = b, d = dmax;
  std::copy(start, start + nn * bb, v.begin());
  if (!dense::orthonormalise(nn, bb, v.data())) return false;
  product(c, 0, bb);
  long used = static_cast<long>(bb);
  std::size_t cols = bb;
  const std::size_t keep_most = std::max(bb, d - bb);
  // Each pair's residual in the 1-norm, for LAPACK's ratio, once C's
  // 1-norm is known.
  double one_bound = 0;
  long n_ritz = 0;  // Rayleigh-Ritz steps of this window
  for (;;) {
    ++n_iterations;
    ++n_ritz;
    const std::size_t want = std::min(cols, keep_most);
    if (!ritz(cols, want)) return false;
    n_known = static_cast<int>(want);
    const double largest = std::fabs(theta[0]);
    if (!std::isfinite(largest)) return false;
    // The Ritz pairs of the block, their products and residuals.
    dense::multiply(nn, cols, bb, v.data(), yv.data(), x.data());
    dense::multiply(nn, cols, bb, w.data(), yv.data(), cx.data());
    const double tol = tolerance * largest;
    // Directions shorter than this add nothing any pair's convergence needs.
    const double drop = 0.1 * tol;
    bool converged = true;
    std::size_t s = 0;  // residual columns for the next block
    double* r = a.data();
    for (std::size_t j = 0; j < bb; ++j) {
      const double* xj = x.data() + j * nn;
      const double* yj = cx.data() + j * nn;
      double* rj = r + s * nn;
      double r2 = 0, r1 = 0;
      for (std::size_t i = 0; i < nn; ++i) {
        rj[i] = yj[i] - theta[j] * xj[i];
        r2 += rj[i] * rj[i];
        r1 += std::fabs(rj[i]);
      }
      res[j] = std::sqrt(r2);
      bool done = res[j] <= tol;
      if (done && !measured) {
        if (!measure(c)) return false;
        one_bound = test_ratio * static_cast<double>(n) * c_one *
                    std::numeric_limits<double>::epsilon();
      }
      done = done && r1 <= one_bound;
      if (j < static_cast<std::size_t>(k) && !done) converged = false;
      // Residuals at rounding level add nothing to the space; the others
      // keep their lengths, which tell append() what counts.
      if (!done) ++s;
    }
    if (converged) {
      if (!no_larger_missed(c, inertia)) return false;
      for (int j = 0; j < n_known; ++j) theta[j] /= scale;
      return true;
    }
    if (used + static_cast<long>(s) > budget || s == 0) return false;
    if (cols + s > d) {
      // Thick restart: the best Ritz vectors become the basis, with their
      // products; the projected matrix is then diagonal. The block's own
      // pairs always stay, with a few below them, and the residuals beyond
      // the room left wait. Keeping few leaves room for several Lanczos
      // blocks before the next restart: a warm start's blocks are narrow
      // (the directions the change of the matrix brought), and each
      // Rayleigh-Ritz step costs O(d^3).
      const std::size_t keep =
          std::max(bb, std::min(std::min(want, bb + restart_extra), d - s));
      if (keep + s > d) s = d > keep ? d - keep : 0;
      if (s == 0) return false;
      dense::multiply(nn, cols, keep, v.data(), yv.data(), x.data());
      dense::multiply(nn, cols, keep, w.data(), yv.data(), cx.data());
      std::copy(x.begin(), x.begin() + nn * keep, v.begin());
      std::copy(cx.begin(), cx.begin() + nn * keep, w.begin());
      for (std::size_t j = 0; j < keep; ++j)
        for (std::size_t i = 0; i < keep; ++i)
          h[i + j * d] = i == j ? theta[j] : 0.0;
      cols = keep;
    }
    // The new block: the residuals; then, before the next Rayleigh-Ritz
    // step, a few plain Lanczos blocks (C times the newest block), which
    // span the same Krylov space without the projected eigenproblem. The
    // steps between Rayleigh-Ritz grow from one to twelve: a warm start
    // may converge at once, but most windows need ten orders of magnitude,
    // about one per block.
    std::size_t added = append(c, r, cols, s, drop, true);
    if (added == 0) return false;
    used += static_cast<long>(added);
    for (long step = 1; step < std::min(4 * n_ritz, 12L); ++step) {
      if (cols + added + added > d || used + static_cast<long>(added) > budget)
        break;
      const std::size_t from = cols;
      cols += added;
      added = append(c, w.data() + from * nn, cols, added, drop, false);
      if (added == 0) break;
      used += static_cast<long>(added);
    }
    cols += added;
  }
}

std::size_t LeadingKrylov::append(const double* c, const double* src,
                                 std::size_t cols, std::size_t s,
                                 double drop, bool orthogonal) {
  // The block src (n x s) becomes columns cols.. of V, with its products:
  // the directions it spans outside the basis, longer than `drop`, each
  // made orthogonal to the basis and to those before it (two passes of
  // Gram-Schmidt). A warm start's residuals span few more directions than
  // the change of the matrix has (with one row in and one out, two beyond
  // the guards' own errors), so the rest of the block, rounding noise,
  // costs neither a product nor the passes. `orthogonal`: src is already
  // orthogonal to the basis up to rounding, as residuals of its Ritz
  // vectors are.
  const std::size_t nn = n;
  double* nb = v.data() + cols * nn;
  double* t = a.data();
  std::copy(src, src + s * nn, nb);
  double longest = 0;
  for (std::size_t j = 0; j < s; ++j) {
    const double* col = nb + j * nn;
    longest = std::max(longest, dense::dot(col, col, nn));
  }
  longest = std::sqrt(longest);
  if (!std::isfinite(longest)) return 0;
  if (!orthogonal) {
    dense::multiply_tn(nn, cols, s, v.data(), nb, coef.data());
    dense::multiply(nn, cols, s, v.data(), coef.data(), t);
    for (std::size_t e = 0; e < nn * s; ++e) nb[e] -= t[e];
  }
  // The block's principal directions from its Gram matrix: lengths below
  // about 1e-7 of the longest are lost to its rounding, and below 1e-8 of
  // the longest column before the projection, to the projection's.
  const std::size_t ss = s;
  dense::multiply_tn(nn, ss, ss, nb, nb, hs.data());
  if (!small_eigen(ss)) return 0;
  const double top = std::sqrt(std::max(evals[ss - 1], 0.0));
  const double least = std::max(drop, std::max(1e-7 * top, 1e-8 * longest));
  // The directions' lengths, at the end of coef: the directions (s x q)
  // and the projections (cols x q, cols + q <= dmax) stay clear of them.
  double* lens = coef.data() + coef.size() - ss;
  std::size_t q = 0;
  for (std::size_t i = ss; i-- > 0;) {
    const double len = std::sqrt(std::max(evals[i], 0.0));
    if (!(len > least)) break;
    const double inv = 1 / len;
    for (std::size_t e = 0; e < ss; ++e)
      coef[e + q * ss] = hs[e + i * ss] * inv;
    lens[q] = len;
    ++q;
  }
  if (q == 0) return 0;
  dense::multiply(nn, ss, q, nb, coef.data(), t);
  std::copy(t, t + nn * q, nb);
  // Two block passes against the basis, then each direction against the
  // new ones before it, twice.
  for (int pass = 0; pass < 2; ++pass) {
    dense::multiply_tn(nn, cols, q, v.data(), nb, coef.data());
    dense::multiply(nn, cols, q, v.data(), coef.data(), t);
    for (std::size_t e = 0; e < nn * q; ++e) nb[e] -= t[e];
  }
  std::size_t added = 0;
  for (std::size_t j = 0; j < q; ++j) {
    double* col = nb + added * nn;
    if (j != added) std::copy(nb + j * nn, nb + (j + 1) * nn, col);
    for (int pass = 0; pass < 2; ++pass)
      for (std::size_t i = cols; i < cols + added; ++i) {
        const double* vi = v.data() + i * nn;
        dense::axpy(-dense::dot(vi, col, nn), vi, col, nn);
      }
    const double after = std::sqrt(dense::dot(col, col, nn));
    if (!std::isfinite(after)) return 0;
    if (!(after * lens[j] > drop) || !(after > 1e-8)) continue;
    const double inv = 1 / after;
    for (std::size_t i = 0; i < nn; ++i) col[i] *= inv;
    ++added;
  }
  if (added > 0) product(c, cols, added);
  return added;
}

bool LeadingKrylov::measure(const double* c) {
  const std::size_t nn = n;
  c_sq = 0;
  c_one = 0;
  for (std::size_t j = 0; j < nn; ++j) {
    double col = 0;
    for (std::size_t i = 0; i < nn; ++i) {
      const double cij = scale * c[i + j * nn];
      c_sq += cij * cij;
      col += std::fabs(cij);
    }
    c_one = std::max(c_one, col);
  }
  measured = true;
  return std::isfinite(c_sq);
}

bool LeadingKrylov::no_larger_missed(const double* c, bool inertia) {
  // Every eigenvalue of C lies within ||R|| of theta_1..theta_k or of an
  // eigenvalue of the part of C outside the k vectors, whose largest is at
  // most its Frobenius norm: ||C||_F^2 - 2 ||CX||_F^2 + ||X'CX||_F^2
  // (all of 2^-e C).
  const std::size_t nn = n;
  const double c2 = c_sq;
  double y2 = 0, t2 = 0, r2 = 0;
  for (int j = 0; j < k; ++j) {
    const double* yj = cx.data() + j * nn;
    y2 += dense::dot(yj, yj, nn);
    t2 += theta[j] * theta[j];
    r2 += res[j] * res[j];
  }
  const double outside = std::sqrt(std::max(c2 - 2 * y2 + t2, 0.0));
  const double r = std::sqrt(r2);
  // The difference of sums of squares loses up to eps ||C||_F^2 to rounding.
  const double slack = 1e-7 * std::sqrt(c2);
  ++n_checked;
  if (outside + slack + 2 * r < theta[k - 1]) return true;
  if (!inertia || b == k) return true;

  // Sylvester's law of inertia: C - sigma I = L D L' has as many positive
  // eigenvalues as D, and they are the eigenvalues of C above sigma.
  ++n_inertia;
  const double sigma = 0.5 * (theta[k - 1] + theta[k]);
  if (!(sigma < theta[k - 1])) return true;  // no gap to count across
  for (std::size_t e = 0; e < nn * nn; ++e) a[e] = scale * c[e];
  for (std::size_t i = 0; i < nn; ++i) a[i + i * nn] -= sigma;
  const char uplo = 'U';
  int lwork = static_cast<int>(work.size()), info = 0;
  F77_CALL(dsytrf)(&uplo, &n, a.data(), &n, iwork.data(), work.data(), &lwork,
                   &info FCONE);
  if (info != 0) return false;  // singular: sigma is an eigenvalue
  int above = 0;
  for (int j = n - 1; j >= 0;) {
    if (iwork[j] > 0) {
      if (a[j + j * nn] > 0) ++above;
      --j;
    } else {
      // 2 x 2 block in rows j - 1, j: its determinant's sign tells whether
      // the two eigenvalues have opposite signs.
      const double p = a[(j - 1) + (j - 1) * nn], q = a[(j - 1) + j * nn],
                   s = a[j + j * nn];
      const double det = p * s - q * q;
      if (det < 0) ++above;
      else if (p + s > 0) above += 2;
      j -= 2;
    }
  }
  return above == k;
}

}  // namespace quintarel
