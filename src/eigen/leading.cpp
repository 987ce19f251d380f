#define USE_FC_LEN_T
#include <R_ext/Lapack.h>
#include <algorithm>
#include <cmath>
#ifndef FCONE
#define FCONE
#endif
#include "eigen/dense.h"
#include "eigen/leading.h"

namespace quintarel {

namespace {

int guards_for(int k) { return std::max(2, k / 2); }

}  // namespace

bool leading_iterates(int n, int k) {
  return n >= 20 && 2 * (k + guards_for(k)) <= n;
}

LeadingEigen::LeadingEigen(int n, int k)
    : n(n), k(k), b(std::min(n, k + guards_for(k))),
      x(static_cast<std::size_t>(n) * b), y(static_cast<std::size_t>(n) * b),
      t(static_cast<std::size_t>(n) * b), h(static_cast<std::size_t>(b) * b),
      wv(static_cast<std::size_t>(b) * b), theta(b),
      a(static_cast<std::size_t>(n) * n), evals(n),
      evecs(static_cast<std::size_t>(n) * b), support(2 * std::max(b, 1)),
      small(b), perm(b) {
  // Workspace for dsyevr and dsytrf from LAPACK's own queries; the sizes
  // depend on n alone.
  std::size_t lwork = std::max(1, 26 * n), liwork = std::max(1, 10 * n);
  if (n > 0) {
    const char jobz = 'V', range = 'I', uplo = 'U';
    int query = -1, info = 0, iopt = 0, m = 0, il = 1, iu = b;
    double opt = 0, none = 0;
    F77_CALL(dsyevr)(&jobz, &range, &uplo, &n, a.data(), &n, &none, &none,
                     &il, &iu, &none, &m, evals.data(), evecs.data(), &n,
                     support.data(), &opt, &query, &iopt, &query, &info
                     FCONE FCONE FCONE);
    if (info == 0) {
      lwork = std::max(lwork, static_cast<std::size_t>(opt));
      liwork = std::max(liwork, static_cast<std::size_t>(iopt));
    }
    F77_CALL(dsytrf)(&uplo, &n, a.data(), &n, support.data(), &opt, &query,
                     &info FCONE);
    if (info == 0) lwork = std::max(lwork, static_cast<std::size_t>(opt));
  }
  work.resize(lwork);
  iwork.resize(std::max<std::size_t>(liwork, n));
}

bool LeadingEigen::next(const double* c, bool follows) {
  bool ok = false;
  if (follows && ready && wait == 0 && gap >= 1e-2) {
    ok = iterate(c);
    if (ok) {
      backoff = 20;
    } else {
      wait = backoff;
      backoff = std::min(2 * backoff, 320);
    }
  } else if (wait > 0) {
    --wait;
  }
  if (!ok) ok = from_lapack(c);
  ready = ok;
  if (ok && b > k) {
    const double scale = std::fabs(theta[0]);
    gap = scale > 0 ? (theta[k - 1] - theta[k]) / scale : 0;
  } else {
    gap = 0;
  }
  return ok;
}

bool LeadingEigen::from_lapack(const double* c) {
  ++n_lapack;
  const std::size_t nn = n;
  std::copy(c, c + nn * nn, a.begin());
  const char jobz = 'V', range = 'I', uplo = 'U';
  int m = 0, il = n - b + 1, iu = n, info = 0;
  int lwork = static_cast<int>(work.size());
  int liwork = static_cast<int>(iwork.size());
  const double none = 0, abstol = 0;
  for (std::size_t e = 0; e < nn * nn; ++e)
    if (!std::isfinite(a[e])) return false;
  F77_CALL(dsyevr)(&jobz, &range, &uplo, &n, a.data(), &n, &none, &none, &il,
                   &iu, &abstol, &m, evals.data(), evecs.data(), &n,
                   support.data(), work.data(), &lwork, iwork.data(), &liwork,
                   &info FCONE FCONE FCONE);
  if (info != 0 || m != b) return false;
  // dsyevr gives ascending order; the block runs from the largest.
  for (int j = 0; j < b; ++j) {
    theta[j] = evals[b - 1 - j];
    std::copy(evecs.begin() + (b - 1 - j) * nn, evecs.begin() + (b - j) * nn,
              x.begin() + j * nn);
  }
  return true;
}

void LeadingEigen::rayleigh_ritz() {
  // H = X'CX = X'Y, its eigenvectors W (largest value first); X <- XW,
  // Y <- YW keep Y = CX.
  const std::size_t nn = n, bb = b;
  dense::multiply_tn(nn, bb, bb, x.data(), y.data(), h.data());
  for (std::size_t j = 0; j < bb; ++j)
    for (std::size_t i = 0; i < j; ++i)
      h[i + j * bb] = h[j + i * bb] = 0.5 * (h[i + j * bb] + h[j + i * bb]);
  std::fill(wv.begin(), wv.end(), 0.0);
  for (std::size_t j = 0; j < bb; ++j) wv[j + j * bb] = 1;
  small.run(h.data(), wv.data(), 50);
  for (int j = 0; j < b; ++j) perm[j] = j;
  std::stable_sort(perm.begin(), perm.end(), [&](int p, int q) {
    return h[p + p * bb] > h[q + q * bb];
  });
  for (std::size_t j = 0; j < bb; ++j) theta[j] = h[perm[j] + perm[j] * bb];
  for (std::size_t j = 0; j < bb; ++j)
    std::copy(wv.begin() + perm[j] * bb, wv.begin() + (perm[j] + 1) * bb,
              h.begin() + j * bb);
  dense::multiply(nn, bb, bb, x.data(), h.data(), t.data());
  std::swap(x, t);
  dense::multiply(nn, bb, bb, y.data(), h.data(), t.data());
  std::swap(y, t);
}

bool LeadingEigen::iterate(const double* c) {
  const std::size_t nn = n, bb = b;
  for (int it = 0; it < 12; ++it) {
    ++n_iterations;
    dense::multiply(nn, nn, bb, c, x.data(), y.data());
    rayleigh_ritz();
    const double scale = std::fabs(theta[0]);
    if (!std::isfinite(scale)) return false;
    double worst = 0;
    bool determined = true;
    for (int j = 0; j < k; ++j) {
      double r = 0;
      const double* xj = x.data() + j * nn;
      const double* yj = y.data() + j * nn;
      for (std::size_t i = 0; i < nn; ++i) {
        const double e = yj[i] - theta[j] * xj[i];
        r += e * e;
      }
      r = std::sqrt(r);
      worst = std::max(worst, r);
      // Davis-Kahan: the angle to the true vector is at most r / gap.
      double g = theta[j] - theta[j + 1 < b ? j + 1 : j];
      if (j > 0) g = std::min(g, theta[j - 1] - theta[j]);
      if (!(r <= 1e-8 * g)) determined = false;
    }
    if (worst <= 1e-13 * scale) {
      if (!determined) return false;
      return no_larger_missed(c);
    }
    // The next iterate: C times the Ritz block, made orthonormal again.
    std::copy(y.begin(), y.end(), x.begin());
    if (!dense::orthonormalise(nn, bb, x.data())) return false;
  }
  return false;
}

bool LeadingEigen::no_larger_missed(const double* c) {
  // Every eigenvalue of C lies within ||R|| of theta_1..theta_k or of an
  // eigenvalue of the part of C outside the k vectors, whose largest is at
  // most its Frobenius norm: ||C||_F^2 - 2 ||CX||_F^2 + ||X'CX||_F^2.
  const std::size_t nn = n;
  double c2 = 0, y2 = 0, t2 = 0, r2 = 0;
  for (std::size_t e = 0; e < nn * nn; ++e) c2 += c[e] * c[e];
  for (int j = 0; j < k; ++j) {
    const double* xj = x.data() + j * nn;
    const double* yj = y.data() + j * nn;
    y2 += dense::dot(yj, yj, nn);
    t2 += theta[j] * theta[j];
    for (std::size_t i = 0; i < nn; ++i) {
      const double e = yj[i] - theta[j] * xj[i];
      r2 += e * e;
    }
  }
  const double outside = std::sqrt(std::max(c2 - 2 * y2 + t2, 0.0));
  const double r = std::sqrt(r2);
  // The difference of sums of squares loses up to eps ||C||_F^2 to rounding.
  const double slack = 1e-7 * std::sqrt(c2);
  if (outside + slack + 2 * r < theta[k - 1]) return true;
  if (b == k) return false;

  // Sylvester's law of inertia: C - sigma I = L D L' has as many positive
  // eigenvalues as D, and they are the eigenvalues of C above sigma.
  ++n_inertia;
  const double sigma = 0.5 * (theta[k - 1] + theta[k]);
  std::copy(c, c + nn * nn, a.begin());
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
