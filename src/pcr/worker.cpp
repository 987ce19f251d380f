#include <cmath>
#include "pcr/worker.h"
#include "pcr/solve.h"

namespace quintarel {

void RollPcrInterceptTRUE::operator()(std::size_t begin, std::size_t end) {
  const arma::uword n = n_cols_xy - 1;
  const arma::uword n_xy = n_cols_xy;
  const arma::uvec p = comps - 1;
  // 2^-52: a response that does not vary has no R-squared.
  const double tol = 2.220446049250313e-16;
  // All components in their own order select nothing: V_k is V and g_k is
  // g, and the product is formed from them directly, without the copies.
  bool all_comps = p.n_elem == n;
  for (arma::uword t = 0; all_comps && t < n; ++t) all_comps = p[t] == t;
  // Every per-window matrix is allocated once here and overwritten in place.
  arma::mat a(n, n), av(n, n), v_k(n, all_comps ? 0 : p.n_elem);
  arma::vec b(n), g(n), g_k(all_comps ? 0 : p.n_elem), beta(n), a_beta(n);
  SolveWorkspace workspace(n);

  for (std::size_t i = begin; i < end; ++i) {
    const arma::mat s(const_cast<double*>(cross_prod.slice_memptr(i)), n_xy,
                      n_xy, false, true);
    // The eigenvectors are read where they lie.
    const arma::mat v(const_cast<double*>(eigen_vectors.slice_memptr(i)), n,
                      n, false, true);
    bool ok = !s.has_nan();
    if (ok) {
      a = s.submat(0, 0, n - 1, n - 1);
      b = s.submat(0, n, n - 1, n);
      // Armadillo multiplies orders up to 4 itself, in its own order.
      if (own_product)
        ordered_product(a, v, av);
      else
        av = a * v;
      ok = solve_square(av, b, g, workspace);
    }
    // Compared as doubles: a NaN count is too few.
    if (ok) ok = n_obs[i] >= n_cols_xy;
    if (!ok) {
      coef.row(i).fill(NA_REAL);
      rsq[i] = NA_REAL;
      continue;
    }

    if (all_comps) {
      beta = v * g;
    } else {
      v_k = v.submat(cols_x, p);
      g_k = g.elem(p);
      beta = v_k * g_k;
    }
    double centre = 0;
    for (arma::uword j = 0; j < n; ++j) {
      coef(i, j + 1) = beta[j];
      centre += mean(i, j) * beta[j];
    }
    coef(i, 0) = mean(i, n) - centre;

    const double s_yy = s(n, n);
    if (s_yy > tol) {
      a_beta = a * beta;
      rsq[i] = arma::dot(beta, a_beta) / s_yy;
    } else {
      rsq[i] = NA_REAL;
    }
  }
}

}  // namespace quintarel
