#include <RcppArmadillo.h>
#include <cmath>
#include "host/parallel.h"
#include "pcr/worker.h"

namespace quintarel {

const double pcr_eigen_ratio_tol = 5e-8;
const double pcr_flat_tol = 2.220446049250313e-16;

void PcrWindows::set_na(std::size_t row, std::size_t response) const {
  const PcrOutput& out = outputs[response];
  const std::size_t n_coef = p + (settings.intercept ? 1 : 0);
  for (std::size_t j = 0; j < n_coef; ++j) {
    out.coefficients[row + j * n_rows] = NA_REAL;
    out.std_error[row + j * n_rows] = NA_REAL;
    out.t_value[row + j * n_rows] = NA_REAL;
  }
  for (double* v : {out.r_squared, out.sigma, out.rss, out.df_residual,
                    out.adj_r_squared, out.fstatistic})
    v[row] = NA_REAL;
}

void PcrWindows::set_counts(std::size_t b) const {
  const WindowWeightSums::Sums& w = weight_sums[b];
  // Kish's effective number: n for equal weights, fewer the more unequal.
  const double n_eff =
      w.squares > 0 ? w.weight * w.weight / w.squares : NA_REAL;
  for (const PcrOutput& out : outputs) {
    out.nobs[r0 + b] = w.positive;
    out.n_eff[r0 + b] = n_eff;
  }
}

void PcrWindows::run(std::size_t begin, std::size_t end, BlockRouter& chain) {
  const std::size_t m = outputs.size(), q = p + m;
  const std::size_t k = settings.n_comps;
  const bool intercept = settings.intercept;
  // Parameters of the fit: a window needs at least as many observations.
  const double needed = static_cast<double>(k + (intercept ? 1 : 0));
  // Every per-window buffer is allocated once here and overwritten.
  std::vector<double> block(p * p), level(q), unit(p), beta(p), rhs(p),
      ratio(k);
  // Cov(beta) / sigma^2 on the diagonal, and m' Cov(beta) m / sigma^2.
  std::vector<double> spread(p);
  std::vector<unsigned char> flat(q);

  for (std::size_t b = begin; b < end; ++b) {
    if (stage_stopping()) return;
    const std::size_t row = r0 + b;
    set_counts(b);
    double* s = cross_prod.slice_memptr(b);
    const auto at = [&](std::size_t i, std::size_t j) -> double& {
      return s[i + j * q];
    };
    // Compared as doubles: a NaN count is too few.
    bool ok = n_obs[b] >= needed;
    for (std::size_t j = 0; ok && j < p; ++j)
      for (std::size_t i = 0; i <= j; ++i)
        if (!std::isfinite(at(i, j))) {
          ok = false;
          break;
        }
    if (!ok) {
      chain.skip();
      for (std::size_t r = 0; r < m; ++r) set_na(row, r);
      continue;
    }

    // Each column's level is its uncentred sum of squares; through the
    // origin the cross-products themselves are uncentred. Non-finite
    // elements stay non-finite and make their response NA below.
    const double s_w = weight_sums[b].weight;
    for (std::size_t a = 0; a < q; ++a) {
      const double m_a = means(b, a);
      level[a] = at(a, a) + s_w * m_a * m_a;
      if (!intercept)
        for (std::size_t c = 0; c <= a; ++c) {
          at(c, a) += s_w * means(b, c) * m_a;
          at(a, c) = at(c, a);
        }
      flat[a] = !(at(a, a) > pcr_flat_tol * level[a]);
    }

    // Standardised: the x block becomes the correlation matrix, and the
    // x-y products those of the standardised columns.
    if (settings.scale) {
      for (std::size_t j = 0; ok && j < p; ++j) {
        ok = !flat[j];
        unit[j] = std::sqrt(at(j, j));
      }
      if (ok)
        for (std::size_t c = 0; c < q; ++c)
          for (std::size_t i = 0; i < p; ++i)
            at(i, c) /= unit[i] * (c < p ? unit[c] : 1.0);
    }

    // The chain wants the x block alone, contiguous; it keeps its own copy.
    if (ok) {
      for (std::size_t j = 0; j < p; ++j)
        std::copy(s + j * q, s + j * q + p, block.begin() + j * p);
      ok = chain.next(block.data(), n_obs[b]);
    } else {
      chain.skip();
    }
    const double largest = ok ? chain.value(0) : 0;
    if (ok && !settings.scale) {
      double total = 0;
      for (std::size_t j = 0; j < p; ++j) total += level[j];
      ok = largest > pcr_flat_tol * total;
    }
    for (std::size_t t = 0; ok && t < k; ++t)
      ok = chain.value(t) > pcr_eigen_ratio_tol * largest;
    if (!ok) {
      for (std::size_t r = 0; r < m; ++r) set_na(row, r);
      continue;
    }

    // The inference of the regression on the k scores: Cov(g) = sigma^2
    // Lambda_k^-1, so Cov(beta) = sigma^2 V_k Lambda_k^-1 V_k' (in the
    // original units, D^-1 of it D^-1 for the standardised fit), shared by
    // every response but for sigma^2.
    std::fill(spread.begin(), spread.end(), 0.0);
    double centre_spread = 0;
    for (std::size_t t = 0; t < k; ++t) {
      const double* v = chain.vector(t);
      const double inv = 1 / chain.value(t);
      double vm = 0;
      for (std::size_t i = 0; i < p; ++i) {
        spread[i] += v[i] * v[i] * inv;
        // Unscaled, no division: one by 1 would change no bit but cost as
        // much as the rest of the loop.
        if (intercept)
          vm += settings.scale ? v[i] * means(b, i) / unit[i]
                               : v[i] * means(b, i);
      }
      centre_spread += vm * vm * inv;
    }
    if (settings.scale)
      for (std::size_t i = 0; i < p; ++i) spread[i] /= unit[i] * unit[i];
    const double df = weight_sums[b].positive - needed;

    for (std::size_t r = 0; r < m; ++r) {
      const std::size_t a = p + r;
      bool finite = std::isfinite(at(a, a));
      for (std::size_t i = 0; finite && i < p; ++i)
        finite = std::isfinite(at(i, a));
      if (!finite) {
        set_na(row, r);
        continue;
      }
      // With V orthonormal, A V = V diag(lambda): each selected
      // component's coefficient is its own ratio, g_t = v_t'b / lambda_t.
      // A second pass on the residual, beta += V diag(1 / lambda) V'(b -
      // A beta), has the regression on the computed vectors' scores,
      // g = (V'AV)^-1 V'b, as its fixed point: the coefficients then no
      // longer inherit the eigenvalues' absolute error divided by lambda_t
      // (up to some 2e-14 lambda_1 for windows derived from their
      // predecessors, against 2^-52 lambda_1 for LAPACK's), only that of
      // the vectors' span. A is symmetric: its rows are read as columns.
      std::fill(beta.begin(), beta.end(), 0.0);
      for (std::size_t i = 0; i < p; ++i) rhs[i] = at(i, a);
      for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1)
          for (std::size_t i = 0; i < p; ++i) {
            double ab = 0;
            for (std::size_t j = 0; j < p; ++j)
              ab += block[j + i * p] * beta[j];
            rhs[i] = at(i, a) - ab;
          }
        // The k ratios read rhs alone: all of them first, so that their
        // divisions overlap, then beta's sums, in the same order as ever.
        for (std::size_t t = 0; t < k; ++t) {
          const double* v = chain.vector(t);
          double c = 0;
          for (std::size_t i = 0; i < p; ++i) c += v[i] * rhs[i];
          ratio[t] = c / chain.value(t);
        }
        for (std::size_t t = 0; t < k; ++t) {
          const double* v = chain.vector(t);
          const double gt = ratio[t];
          for (std::size_t i = 0; i < p; ++i) beta[i] += gt * v[i];
        }
      }
      // The explained sum of squares, b'beta.
      double explained = 0;
      for (std::size_t i = 0; i < p; ++i) explained += at(i, a) * beta[i];
      if (settings.scale)
        for (std::size_t i = 0; i < p; ++i) beta[i] /= unit[i];

      const PcrOutput& out = outputs[r];
      double* coef = out.coefficients + row;
      if (intercept) {
        double centre = 0;
        for (std::size_t i = 0; i < p; ++i) centre += means(b, i) * beta[i];
        coef[0] = means(b, a) - centre;
        coef += n_rows;
      }
      for (std::size_t i = 0; i < p; ++i) coef[i * n_rows] = beta[i];
      out.r_squared[row] = flat[a] ? NA_REAL : explained / at(a, a);

      // The residual sum of squares from the cross-products: its relative
      // error grows like 2^-52 / (1 - R^2). Without residual degrees of
      // freedom sigma is undefined, as for lm().
      const double rss = std::max(at(a, a) - explained, 0.0);
      out.rss[row] = rss * settings.weight_unit;
      if (!(df > 0)) {
        for (double* v : {out.sigma, out.df_residual, out.adj_r_squared,
                          out.fstatistic})
          v[row] = NA_REAL;
        for (std::size_t j = 0; j < p + (intercept ? 1 : 0); ++j)
          out.std_error[row + j * n_rows] = out.t_value[row + j * n_rows] =
              NA_REAL;
        continue;
      }
      const double sigma2 = rss / df;
      out.sigma[row] = std::sqrt(sigma2 * settings.weight_unit);
      out.df_residual[row] = df;
      double* se = out.std_error + row;
      double* tv = out.t_value + row;
      coef = out.coefficients + row;
      const std::size_t n_coef = p + (intercept ? 1 : 0);
      for (std::size_t j = 0; j < n_coef; ++j) {
        const double var =
            intercept && j == 0 ? 1 / s_w + centre_spread
                                : spread[j - (intercept ? 1 : 0)];
        se[j * n_rows] = std::sqrt(sigma2 * var);
        tv[j * n_rows] = coef[j * n_rows] / se[j * n_rows];
      }
      if (flat[a]) {
        out.adj_r_squared[row] = out.fstatistic[row] = NA_REAL;
        continue;
      }
      const double n_int = weight_sums[b].positive - (intercept ? 1 : 0);
      out.adj_r_squared[row] = 1 - (1 - out.r_squared[row]) * n_int / df;
      out.fstatistic[row] = explained / static_cast<double>(k) / sigma2;
    }
  }
}

}  // namespace quintarel
