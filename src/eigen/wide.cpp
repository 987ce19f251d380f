// The Gram side of a wide window. With B the window's rows, each centred on
// the window's weighted means and multiplied by sqrt(w / d) (w its weight,
// d the covariance denominator), the covariance is C = B'B (p x p) and the
// Gram matrix G = BB' (width x width) has the same non-zero eigenvalues:
// G u = theta u gives C (B'u) = theta (B'u). Forming G costs width^2 p / 2
// and its leading pairs are those of a matrix of order width, where C would
// cost p^2 width / 2 and an eigenproblem of order p.
//
// G is kept in the order of ring slots (row r in slot r mod width), not of
// age: consecutive windows then share every slot but one, so the previous
// window's Gram vectors start the leading engine's iteration on the next
// as they do on the p x p side. Empty slots (a window still filling, a row
// left out) are zero rows of B, which add zero eigenvalues only.
//
// Mapping back, v = B'u / sqrt(theta), divides the Gram residual by
// sqrt(theta): a pair far below theta_1 would lose accuracy. The mapped
// vectors are therefore orthonormalised and refined by one Rayleigh-Ritz
// step on C itself (C V = B'(B V), O(width p k)), and each returned pair's
// residual ||C v - theta v|| is measured from those products; a window
// whose residual exceeds the leading engine's tolerance, or whose k-th Gram
// value is not clearly positive, is computed by the leading engine from C.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>
#include "eigen/blocks.h"
#include "eigen/solvers/dense.h"
#include "eigen/engine.h"
#include "eigen/order.h"
#include "eigen/solvers/lapack.h"
#include "eigen/solvers/scaling.h"
#include "eigen/wide.h"
#include "host/parallel.h"
#include "host/progress.h"
#include "moments/moments.h"

namespace quintarel {

namespace {

// A k-th Gram value at or below this fraction of the first is taken for a
// zero eigenvalue of C (the centred rows' own null vector, a window with
// fewer independent rows than k): mapping it back would divide rounding by
// its square root.
const double zero_fraction = 1e-9;

// Windows per segment of a call of n windows, aligned to absolute window
// numbers as the eigen blocks are, so that results do not depend on the
// threads (nor on a prefix of the input cut into segments of the same
// length). Each segment runs on one thread and starts with one product of
// order width^2 p and one direct solution, several windows' cost at large
// orders (bench/log-2027-01.md): a long call is cut into many more
// segments than a machine has cores, as the full chains are, and a short
// one into segments of 16 windows, whose starts cost a tenth more work on
// one thread than segments of 32 but give twice as many threads a segment.
const std::size_t wide_segments_wanted = 128;
const std::size_t wide_segment_least = 16, wide_segment_most = 32;

std::size_t wide_segment_length(std::size_t n) {
  const std::size_t even = (n + wide_segments_wanted - 1) / wide_segments_wanted;
  return std::min(wide_segment_most, std::max(wide_segment_least, even));
}

// The weighted trace of the rows less their reference, over that of the
// centred rows, beyond which the reference is renewed: each such factor
// costs the Gram matrix its share of a unit roundoff of accuracy, and
// clean data whose mean drifts through a window stays below it.
const double reanchor_ratio = 16;

// The settings every window of a call reads.
struct WideCall {
  const Columns& x;
  std::size_t n, p, width;
  int k;
  const double* weights;  // by age, the last for the newest row
  std::size_t n_weights;
  const double* row_weights;  // one per row, or null: every row 1
  bool center, propagate_na;
  std::size_t least;      // usable rows a window needs
  const std::vector<unsigned char>& usable;   // row complete (or counted)
  // row complete, whatever its weight: propagate_na reads the values alone
  const std::vector<unsigned char>& complete;
  const std::vector<std::size_t>& count;      // usable rows before row r
};

// The Gram side of one segment of windows (wide_segment_length), on one
// thread.
//
// The rows are kept less a reference vector (z_r = x_r - ref, zero for a
// row left out), with their plain Gram matrix R = Z'Z, and the entering row
// brings one column of R (O(width p)); the weights and the centring are
// applied to R, never to the rows: with delta = mean - ref the window mean's
// offset and a = R w / s_w,
//   G_st = r_s r_t (R_st - a_s - a_t + a'w / s_w),   r_s = sqrt(w_s / d),
// which is O(width^2). The reference is the window mean, renewed (and R
// recomputed by dsyrk) every `width` windows: R then holds deviations from
// a point at most one window's drift away from the mean, so the correction
// cancels no more digits than the centred rows would lose themselves; and
// each entry of R is one dot product of two rows, so nothing accumulates.
// Uncentred, ref and delta are zero and G is R weighted.
class GramSegment {
 public:
  GramSegment(const WideCall& c)
      : c(c), w(c.width), p(c.p), k(c.k), z(p * w), rg(w * w), gram(w * w),
        v0(p * k), t(w * k), cv(p * k), h(k * k), hv(k), vy(p * k),
        cvy(p * k), hs(k * k), small_eigen(k), engine(static_cast<int>(w), k) {
    means.resize(p);
    ref.resize(p);
    delta.resize(p);
    root.resize(w);
    share.resize(w);
    a.resize(w);
    small.resize(k);
    engine.counted = false;
  }

  // Window i into the outputs; false: the window is NA. Windows must come
  // in order; any window may start the segment.
  bool window(std::size_t i, bool follows, double* values, double* vectors,
              double& total) {
    const std::size_t first = window_first(i, w);
    const std::size_t n_obs = c.count[i + 1] - c.count[first];
    if (n_obs < c.least || (c.propagate_na && !c.complete[i])) return false;
    advance(i);
    // The weight sums as the moments take them: the denominator
    // s_w - sum(w^2) / s_w as 2 e2 / s_w, e2 the sum of w_a w_b over pairs
    // of rows, which keeps small weights beside a large one.
    ldouble s_w = 0, e2 = 0;
    for (std::size_t r = first; r <= i; ++r) {
      if (!c.usable[r]) continue;
      const ldouble wt = weight(i, r);
      e2 += wt * s_w;
      s_w += wt;
    }
    WeightSums sums;
    sums.s_w = s_w;
    sums.e2 = e2;
    if (too_few_effective(sums)) return false;
    const ldouble d = 2 * e2 / s_w;
    if (!(d > 0)) return false;
    std::fill(root.begin(), root.end(), 0.0);
    std::fill(share.begin(), share.end(), 0.0);
    for (std::size_t r = first; r <= i; ++r) {
      if (!c.usable[r]) continue;
      root[r % w] = static_cast<double>(std::sqrt(weight(i, r) / d));
      share[r % w] = static_cast<double>(weight(i, r) / s_w);
    }
    double plain = form_gram(total);
    // The rows are held less a reference that a row far larger than the
    // rest may have pulled away from where the window's rows now are: the
    // Gram matrix is then the difference of terms far larger than itself.
    // Their size, the weighted trace of R, against the trace of G says how
    // many digits the centring cancelled; beyond reanchor_ratio the
    // reference is moved to this window's mean.
    if (c.center && since_anchor > 1 && !(plain <= reanchor_ratio * total)) {
      anchor(i);
      plain = form_gram(total);
    }
    for (std::size_t j = 0; j < p; ++j) means[j] = ref[j] + delta[j];
    if (c.center && constant_columns(first, i)) {
      // Every column constant over the window: its covariance is exactly
      // zero, as the moments give it, not the rounding left by centring
      // rows that are the same.
      gram_ok = false;
      total = 0;
      return from_covariance(values, vectors, true);
    }
    bool ok = engine.next(gram.data(), follows);
    gram_ok = ok;
    if (ok) ok = map_back(values, vectors);
    if (ok) {
      count_engine(Engine::wide);
      return true;
    }
    return from_covariance(values, vectors, false);
  }

  // The last window's Gram problem was solved: the next one may follow it.
  bool gram_ok = false;
  std::vector<double> means;  // the last window's weighted column means

 private:
  // Row r's weight in window i. The weights enter G through the roots and
  // shares of each window, never the rows kept, so a row's own weight needs
  // no update of its own.
  double weight(std::size_t i, std::size_t r) const {
    const double age = c.weights[c.n_weights - 1 - (i - r)];
    return c.row_weights ? age * c.row_weights[r] : age;
  }

  // Whether every column holds one value in all the usable rows first..i.
  // A column that varies usually does so at once, so this costs little
  // where it fails.
  bool constant_columns(std::size_t first, std::size_t i) const {
    for (std::size_t j = 0; j < p; ++j) {
      const double* col = c.x.column(j);
      bool seen = false;
      double value = 0;
      for (std::size_t r = first; r <= i; ++r) {
        if (!c.usable[r]) continue;
        if (!seen) {
          value = col[r];
          seen = true;
        } else if (col[r] != value) {
          return false;
        }
      }
    }
    return true;
  }

  // G from R, the roots and the shares (delta, a on the way); sets `total`
  // to its trace and returns the weighted trace of R, sum r_s^2 R_ss.
  double form_gram(double& total) {
    double corner = 0;
    if (c.center) {
      dense::multiply(p, w, 1, z.data(), share.data(), delta.data());
      dense::multiply(w, w, 1, rg.data(), share.data(), a.data());
      corner = dense::dot(share.data(), a.data(), w);
    }
    total = 0;
    double plain = 0;
    for (std::size_t b = 0; b < w; ++b) {
      const double rb = root[b];
      const double* rcol = rg.data() + b * w;
      double* gcol = gram.data() + b * w;
      if (rb == 0) {
        std::fill(gcol, gcol + w, 0.0);
        continue;
      }
      for (std::size_t s = 0; s < w; ++s)
        gcol[s] = root[s] * rb * (rcol[s] - a[s] - a[b] + corner);
      total += gcol[b];
      plain += rb * rb * rcol[b];
    }
    return plain;
  }

  // Brings Z and R to the window of row i: one entering row after the
  // window before, else (and every `width` windows) from the window's rows.
  void advance(std::size_t i) {
    if (held && i == newest + 1 && since_anchor < w) {
      const std::size_t s = i % w;
      set_row(i, s);
      double* col = rg.data() + s * w;
      dense::multiply_tn(p, w, 1, z.data(), z.data() + s * p, col);
      for (std::size_t b = 0; b < w; ++b) rg[s + b * w] = col[b];
      newest = i;
      ++since_anchor;
      return;
    }
    anchor(i);
  }

  // The reference at the plain mean of the window of row i, and Z and R
  // from its rows.
  void anchor(std::size_t i) {
    const std::size_t first = window_first(i, w);
    std::fill(ref.begin(), ref.end(), 0.0);
    if (c.center) {
      // The plain mean of the usable rows: any point near the data serves.
      const std::size_t m = c.count[i + 1] - c.count[first];
      for (std::size_t j = 0; j < p && m > 0; ++j) {
        const double* col = c.x.column(j);
        double sum = 0;
        for (std::size_t r = first; r <= i; ++r)
          if (c.usable[r]) sum += col[r];
        ref[j] = sum / static_cast<double>(m);
      }
    }
    std::fill(z.begin(), z.end(), 0.0);
    for (std::size_t r = first; r <= i; ++r) set_row(r, r % w);
    // Once every `width` windows, and at the start of every segment: R in
    // full, each element one dot product of two rows (as the entering rows'
    // columns are), width^2 p multiply-adds, the cost of several windows.
    // A dot product does not depend on the order of its two vectors, so
    // the lower triangle is computed and the upper copied, and R is
    // symmetric bit for bit. The columns are independent: the threads of
    // the stage left without a segment of their own share them.
    parallel_for(w, [&](std::size_t b, std::size_t e) {
      for (std::size_t j = b; j < e; ++j) {
        const double* zj = z.data() + j * p;
        for (std::size_t s = j; s < w; ++s) {
          const double v = dense::dot(z.data() + s * p, zj, p);
          rg[s + j * w] = v;
          rg[j + s * w] = v;
        }
      }
    });
    held = true;
    newest = i;
    since_anchor = 1;
  }

  // Row r into slot s of Z, or zeros when it is left out.
  void set_row(std::size_t r, std::size_t s) {
    double* col = z.data() + s * p;
    if (!c.usable[r]) {
      std::fill(col, col + p, 0.0);
      return;
    }
    for (std::size_t j = 0; j < p; ++j) col[j] = c.x.column(j)[r] - ref[j];
  }

  // out (p x k) = B'y for y (width x k): sum over slots of r_s y_s (z_s -
  // delta). `y` is scaled by the roots in place.
  void rows_t_times(double* y, double* out) {
    const std::size_t kk = k;
    for (std::size_t j = 0; j < kk; ++j) {
      double* yj = y + j * w;
      double sum = 0;
      for (std::size_t s = 0; s < w; ++s) {
        yj[s] *= root[s];
        sum += yj[s];
      }
      small[j] = sum;
    }
    dense::multiply(p, w, kk, z.data(), y, out);
    if (c.center)
      for (std::size_t j = 0; j < kk; ++j)
        dense::axpy(-small[j], delta.data(), out + j * p, p);
  }

  bool map_back(double* values, double* vectors) {
    const double* theta = engine.values();
    if (!(theta[0] > 0) || !(theta[k - 1] > zero_fraction * theta[0]))
      return false;
    const std::size_t kk = k;
    std::copy(engine.vectors(), engine.vectors() + w * kk, t.begin());
    rows_t_times(t.data(), v0.data());
    for (std::size_t j = 0; j < kk; ++j) {
      const double s = 1 / std::sqrt(theta[j]);
      for (std::size_t e = 0; e < p; ++e) v0[e + j * p] *= s;
    }
    if (!dense::orthonormalise(p, kk, v0.data())) return false;
    // Rayleigh-Ritz on C over the mapped vectors: T = B v0, then B'T.
    dense::multiply_tn(p, w, kk, z.data(), v0.data(), t.data());
    for (std::size_t j = 0; j < kk; ++j) {
      const double off =
          c.center ? dense::dot(delta.data(), v0.data() + j * p, p) : 0;
      double* tj = t.data() + j * w;
      for (std::size_t s = 0; s < w; ++s) tj[s] = root[s] * (tj[s] - off);
    }
    rows_t_times(t.data(), cv.data());
    dense::multiply_tn(p, kk, kk, v0.data(), cv.data(), h.data());
    for (std::size_t e = 0; e < kk; ++e)
      for (std::size_t b = e + 1; b < kk; ++b)
        h[e + b * kk] = h[b + e * kk] = 0.5 * (h[e + b * kk] + h[b + e * kk]);
    // In units of a power of two of its largest diagonal element, as every
    // engine takes its matrix (eigen/solvers/scaling.h): LAPACK would scale
    // a matrix near the ends of the range by a factor that is not one.
    const int e_top = scaling::exponent_of(h.data(), kk);
    scaling::times_power(h.data(), kk * kk, -e_top, h.data());
    std::copy(h.begin(), h.end(), hs.begin());
    if (!small_eigen.decompose(h.data(), hv.data(), hs.data(), kk))
      return false;
    // LAPACK's order is ascending; the outputs run from the largest.
    std::reverse(hv.begin(), hv.end());
    for (std::size_t e = 0; e < kk / 2; ++e)
      std::swap_ranges(h.begin() + e * kk, h.begin() + (e + 1) * kk,
                       h.begin() + (kk - 1 - e) * kk);
    dense::multiply(p, kk, kk, v0.data(), h.data(), vy.data());
    dense::multiply(p, kk, kk, cv.data(), h.data(), cvy.data());
    // The residuals in the same units, so that their squares neither
    // underflow (a vacuous test) nor overflow.
    scaling::times_power(cvy.data(), p * kk, -e_top, cvy.data());
    const double bound = engine.tolerance() * hv[0];
    for (std::size_t j = 0; j < kk; ++j) {
      double r2 = 0;
      for (std::size_t e = 0; e < p; ++e) {
        const double f = cvy[e + j * p] - hv[j] * vy[e + j * p];
        r2 += f * f;
      }
      if (!(std::sqrt(r2) <= bound)) return false;
    }
    for (std::size_t j = 0; j < kk; ++j) {
      values[j] = std::ldexp(hv[j], e_top);
      std::copy(vy.begin() + j * p, vy.begin() + (j + 1) * p,
                vectors + j * p);
    }
    return true;
  }

  // The leading engine's pairs of C = B'B, for the windows the Gram side cannot
  // resolve, or of a zero C (`zero`); its workspace of order p is made on the
  // first such window.
  bool from_covariance(double* values, double* vectors, bool zero) {
    if (!dense_engine) {
      dense_engine.reset(new LeadingRouter(static_cast<int>(p), k));
      cov.resize(p * p);
      rows.resize(w * p);
    }
    for (std::size_t s = 0; s < w; ++s)
      for (std::size_t j = 0; j < p; ++j)
        rows[s + j * w] = root[s] * (z[j + s * p] - delta[j]);
    if (zero)
      std::fill(cov.begin(), cov.end(), 0.0);
    else
      dense::multiply_tn(w, p, p, rows.data(), rows.data(), cov.data());
    if (!dense_engine->next(cov.data(), false)) return false;
    for (int j = 0; j < k; ++j) {
      values[j] = dense_engine->values()[j];
      std::copy(dense_engine->vectors() + j * p,
                dense_engine->vectors() + (j + 1) * p, vectors + j * p);
    }
    return true;
  }

  const WideCall& c;
  const std::size_t w, p;
  const int k;
  bool held = false;          // z and rg hold the rows up to `newest`
  std::size_t newest = 0;
  std::size_t since_anchor = 0;  // windows since ref and rg were renewed
  std::vector<double> ref;    // p: the reference the rows are taken from
  std::vector<double> z;      // p x width: x_r - ref of row r in slot r mod width
  std::vector<double> rg;     // width x width: Z'Z, full
  std::vector<double> delta;  // p: the window's weighted mean less ref
  std::vector<double> root;   // width: sqrt(w / d) of each slot's row, or 0
  std::vector<double> share;  // width: w / s_w of each slot's row, or 0
  std::vector<double> a;      // width: R share
  std::vector<double> small;  // k: column sums
  std::vector<double> gram;   // width x width: G, full
  std::vector<double> v0;     // p x k: mapped, orthonormalised vectors
  std::vector<double> t;      // width x k
  std::vector<double> cv;     // p x k: C v0
  std::vector<double> h;      // k x k: v0'C v0, then its eigenvectors
  std::vector<double> hv;     // k: its eigenvalues
  std::vector<double> vy;     // p x k: Ritz vectors
  std::vector<double> cvy;    // p x k: C times them
  std::vector<double> hs;     // k x k: a copy of v0'C v0
  SymEigen small_eigen;
  LeadingRouter engine;        // the Gram problem's leading pairs
  std::unique_ptr<LeadingRouter> dense_engine;  // C's, when the Gram fails
  std::vector<double> rows;   // width x p: B, only with dense_engine
  std::vector<double> cov;    // p x p, only with dense_engine
};

}  // namespace

void wide_leading(const Columns& data, const WindowSpec& window,
                  const WindowSelection& selection, int k,
                  const WideOutputs& out, WindowLinks* links,
                  Progress* progress) {
  const std::size_t n_rows = data.n_rows(), p = data.n_cols();
  // Outputs hold the computed windows; a window warm-starts from the one
  // before only when that one is its neighbour.
  const std::size_t n = selection.count(n_rows);
  const auto row_of = [&](std::size_t s) {
    return selection.every ? s : selection.rows[s];
  };
  std::vector<unsigned char> usable(n_rows, 1);
  for (std::size_t j = 0; j < p; ++j) {
    const double* col = data.column(j);
    for (std::size_t r = 0; r < n_rows; ++r)
      if (std::isnan(col[r])) usable[r] = 0;
  }
  const std::vector<unsigned char> complete = usable;
  // A row of weight zero is in no window, and min_obs does not count it.
  const bool weighted_rows = !window.row_weights.empty();
  if (weighted_rows)
    for (std::size_t r = 0; r < n_rows; ++r)
      if (!(window.row_weights[r] > 0)) usable[r] = 0;
  std::vector<std::size_t> count(n_rows + 1, 0);
  for (std::size_t r = 0; r < n_rows; ++r) count[r + 1] = count[r] + usable[r];
  const WideCall call = {data,
                         n_rows,
                         p,
                         static_cast<std::size_t>(window.width),
                         k,
                         window.weights.data(),
                         window.weights.size(),
                         weighted_rows ? window.row_weights.data() : nullptr,
                         window.center,
                         window.propagate_na,
                         static_cast<std::size_t>(std::max(window.min_obs, 2)),
                         usable,
                         complete,
                         count};
  const std::size_t kk = k;
  const std::size_t segment_length = wide_segment_length(n);
  auto run_block = [&](std::size_t blk) {
    GramSegment segment(call);
    WindowLinks::Scratch scratch;
    const std::size_t first = blk * segment_length;
    const std::size_t last = std::min(n, first + segment_length);
    bool follows = false;  // the previous window's Gram problem was solved
    bool done = false;     // the previous window of this block was computed
    std::vector<double> values(kk);
    for (std::size_t i = first; i < last; ++i) {
      if (stage_stopping()) return;
      double* vectors = out.vectors + i * p * kk;
      double total = 0;
      const bool ok = segment.window(row_of(i), follows && selection.every,
                                     values.data(), vectors, total);
      const bool after_previous = done && ok;
      done = ok;
      follows = ok && segment.gram_ok;
      if (!ok) {
        std::fill(vectors, vectors + p * kk, NA_REAL);
        for (std::size_t j = 0; j < kk; ++j) out.values[i + j * n] = NA_REAL;
        out.total[i] = NA_REAL;
        if (out.center)
          for (std::size_t j = 0; j < p; ++j) out.center[i + j * n] = NA_REAL;
        continue;
      }
      for (std::size_t j = 0; j < kk; ++j) {
        out.values[i + j * n] = values[j];
        normalise_sign(vectors + j * p, p);
      }
      out.total[i] = total;
      if (out.center)
        for (std::size_t j = 0; j < p; ++j)
          out.center[i + j * n] = segment.means[j];
      if (links && after_previous)
        links->link(i, vectors - p * kk, vectors, p, scratch);
    }
  };
  // A few blocks per thread at a time, so that progress is told between.
  const std::size_t n_blocks = (n + segment_length - 1) / segment_length;
  const std::size_t step = 2 * static_cast<std::size_t>(thread_count());
  for (std::size_t b0 = 0; b0 < n_blocks; b0 += step) {
    const std::size_t b1 = std::min(n_blocks, b0 + step);
    parallel_for(b1 - b0, [&](std::size_t b, std::size_t e) {
      for (std::size_t blk = b0 + b; blk < b0 + e; ++blk) run_block(blk);
    }, true);
    if (progress)
      progress->advance(static_cast<double>(
          std::min(n, b1 * segment_length) - b0 * segment_length));
  }
}

}  // namespace quintarel
