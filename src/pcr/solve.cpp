// arma::solve on a square matrix first looks for structure (band, triangular,
// likely symmetric positive definite) and otherwise runs LAPACK's dlange,
// dgetrf and dgetrs, then dgecon to estimate the reciprocal condition number
// and reject the solution below the double epsilon. For the small systems of
// the regression, dgecon (several triangular solves through reference BLAS,
// each checking its character arguments) costs more than the factorisation
// itself, and all that is used of it is the verdict.
//
// The verdict is reached without it when a cheap upper bound on the
// condition number proves it: dgecon's estimate of norm1(inverse of A) never
// exceeds the true norm (it is the norm of the inverse applied to one vector
// of norm 1, up to rounding), and the true norm is at most
// norm1(inv(U)) * norm1(inv(L)) for the factors of P A = L U, each of which
// is bounded by the inverse of its comparison matrix (|diagonal| on the
// diagonal, -|off-diagonal| elsewhere). That inverse is non-negative, so its
// norm is one triangular solve against a vector of ones, with no
// cancellation. When anorm times the bound is at most 2^32, the estimate of
// the reciprocal condition number is at least 2^-32 up to rounding of
// relative size far below 2^-20, and so it cannot fall below 2^-52: the
// verdict is "solved", exactly as dgecon would give. Otherwise (a large
// bound, or NaN or infinite factors) dgecon runs as before.
#include "pcr/solve.h"

#include <cmath>
#include <limits>

namespace quintarel {

namespace {

// norm1(inv(T)) <= max of y, where M(T)' y = 1 and M(T) is the comparison
// matrix of the triangular factor T stored in `lu` (n x n, column-major):
// upper = U with its diagonal; otherwise L with a unit diagonal. Infinite
// when any element of T or any y is not finite: no bound is claimed then.
double comparison_bound(const double* lu, arma::uword n, bool upper,
                        std::vector<double>& y) {
  const double none = std::numeric_limits<double>::infinity();
  double largest = 0;
  if (upper) {
    // M(U)' is lower triangular: row j of it is column j of U.
    for (arma::uword j = 0; j < n; ++j) {
      const double* col = lu + j * n;
      double s = 1;
      for (arma::uword i = 0; i < j; ++i) {
        if (!std::isfinite(col[i])) return none;
        s += std::abs(col[i]) * y[i];
      }
      if (!std::isfinite(col[j])) return none;
      y[j] = s / std::abs(col[j]);
      if (!std::isfinite(y[j])) return none;
      largest = std::max(largest, y[j]);
    }
  } else {
    // M(L)' is upper triangular with a unit diagonal.
    for (arma::uword j = n; j-- > 0;) {
      const double* col = lu + j * n;
      double s = 1;
      for (arma::uword i = j + 1; i < n; ++i) {
        if (!std::isfinite(col[i])) return none;
        s += std::abs(col[i]) * y[i];
      }
      y[j] = s;
      if (!std::isfinite(y[j])) return none;
      largest = std::max(largest, y[j]);
    }
  }
  return largest;
}

}  // namespace

bool solve_square(arma::mat& a, const arma::vec& b, arma::vec& g,
                  SolveWorkspace& ws) {
  const arma::uword n = a.n_rows;
  arma::uword kl = 0, ku = 0;
  // Structure arma::solve would exploit, with other LAPACK routines: rare
  // for A V, and left to arma::solve so that the result stays its own.
  if (n == 0 ||
      (arma::arma_config::optimise_band &&
       arma::band_helper::is_band(kl, ku, a, arma::uword(32))) ||
      arma::trimat_helper::is_triu(a) || arma::trimat_helper::is_tril(a) ||
      (arma::arma_config::optimise_sym &&
       arma::sym_helper::guess_sympd(a, arma::uword(16))))
    return arma::solve(g, a, b, arma::solve_opts::no_approx);

  char norm_id = '1', trans = 'N';
  arma::blas_int bn = n, nrhs = 1, info = 0;
  const double anorm =
      arma::lapack::lange<double>(&norm_id, &bn, &bn, a.memptr(), &bn,
                                  ws.work.data());
  arma::lapack::getrf<double>(&bn, &bn, a.memptr(), &bn, ws.ipiv.data(),
                              &info);
  if (info != 0) return false;
  g = b;
  arma::lapack::getrs<double>(&trans, &bn, &nrhs, a.memptr(), &bn,
                              ws.ipiv.data(), g.memptr(), &bn, &info);
  if (info != 0) return false;

  const double limit = 4294967296.0;  // 2^32
  const double bound_u = comparison_bound(a.memptr(), n, true, ws.bound);
  const double bound_l = comparison_bound(a.memptr(), n, false, ws.bound);
  if (anorm * bound_u * bound_l <= limit) return true;

  double rcond = 0;
  arma::lapack::gecon<double>(&norm_id, &bn, a.memptr(), &bn, &anorm, &rcond,
                              ws.work.data(), ws.iwork.data(), &info);
  if (info != 0) rcond = 0;
  return !(rcond < std::numeric_limits<double>::epsilon() ||
           std::isnan(rcond));
}

}  // namespace quintarel
