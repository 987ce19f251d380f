#include "moments/direct.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "host/cpu.h"
#include "host/parallel.h"
// The 256-bit kernel is compiled for AVX2 and FMA alone, whatever the flags
// of the rest of the package, and chosen at run time: packages are built for
// the oldest processors of an architecture.
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define QUINTAREL_WIDE_KERNELS 1
#endif

namespace quintarel {

std::atomic<std::uint64_t> direct_window_count{0};

namespace {

// How many rows of the online passes cost as much as one row of a window
// computed directly, at p columns. Both are a part per column and a part
// per column pair; the pairs' part is a multiply-add at the vector unit's
// width against a few dependent long double operations of the recursion,
// while the columns' parts (the centring against the running means and the
// guard) differ less: the ratio grows with p towards its pairs' ratio. The
// constants are fitted to one-thread timings of both ways (bench/log-2027-01.md).
double online_rows_per_direct_row(std::size_t p) {
  const double q = static_cast<double>(p);
  return 28 * q / (q + 8);
}

// out[c + 4 t] = sum over rows k < m of g[k + ld c] e[k + ld t], for c < 4
// and t < 2; m a multiple of 4. Each sum runs in four lanes, rows k = l mod
// 4 in lane l, added as (l0 + l2) + (l1 + l3) at the end: the portable and
// the wide kernel sum in the same order (the wide one fuses its products).
void tile_portable(const double* g, const double* e, std::size_t ld,
                   std::size_t m, double* out) {
  double acc[2][4][4] = {};
  for (std::size_t k = 0; k < m; k += 4)
    for (int t = 0; t < 2; ++t)
      for (int c = 0; c < 4; ++c)
        for (int l = 0; l < 4; ++l)
          acc[t][c][l] += g[k + l + ld * c] * e[k + l + ld * t];
  for (int t = 0; t < 2; ++t)
    for (int c = 0; c < 4; ++c)
      out[c + 4 * t] =
          (acc[t][c][0] + acc[t][c][2]) + (acc[t][c][1] + acc[t][c][3]);
}

// The sum over rows k < m of g[k] e[k], m a multiple of 4, in four lanes
// as the tiles sum.
double column_dot(const double* g, const double* e, std::size_t m) {
  double acc[4] = {0, 0, 0, 0};
  for (std::size_t k = 0; k < m; k += 4)
    for (int l = 0; l < 4; ++l) acc[l] += g[k + l] * e[k + l];
  return (acc[0] + acc[2]) + (acc[1] + acc[3]);
}

#if defined(QUINTAREL_WIDE_KERNELS)
__attribute__((target("avx2,fma"))) inline double lane_sum(__m256d v) {
  const __m128d lo = _mm256_castpd256_pd128(v), hi = _mm256_extractf128_pd(v, 1);
  const __m128d two = _mm_add_pd(lo, hi);
  return _mm_cvtsd_f64(_mm_add_sd(two, _mm_unpackhi_pd(two, two)));
}

// Eight independent sums, two columns of e read once for four of g: the
// multiply-adds, not the loads, bound the loop.
__attribute__((target("avx2,fma"))) void tile_wide(const double* g,
                                                   const double* e,
                                                   std::size_t ld,
                                                   std::size_t m,
                                                   double* out) {
  __m256d a00 = _mm256_setzero_pd(), a10 = a00, a20 = a00, a30 = a00;
  __m256d a01 = a00, a11 = a00, a21 = a00, a31 = a00;
  const double* g0 = g;
  const double* g1 = g + ld;
  const double* g2 = g + 2 * ld;
  const double* g3 = g + 3 * ld;
  const double* e0 = e;
  const double* e1 = e + ld;
  for (std::size_t k = 0; k < m; k += 4) {
    const __m256d f0 = _mm256_loadu_pd(e0 + k), f1 = _mm256_loadu_pd(e1 + k);
    __m256d v = _mm256_loadu_pd(g0 + k);
    a00 = _mm256_fmadd_pd(v, f0, a00);
    a01 = _mm256_fmadd_pd(v, f1, a01);
    v = _mm256_loadu_pd(g1 + k);
    a10 = _mm256_fmadd_pd(v, f0, a10);
    a11 = _mm256_fmadd_pd(v, f1, a11);
    v = _mm256_loadu_pd(g2 + k);
    a20 = _mm256_fmadd_pd(v, f0, a20);
    a21 = _mm256_fmadd_pd(v, f1, a21);
    v = _mm256_loadu_pd(g3 + k);
    a30 = _mm256_fmadd_pd(v, f0, a30);
    a31 = _mm256_fmadd_pd(v, f1, a31);
  }
  out[0] = lane_sum(a00);
  out[1] = lane_sum(a10);
  out[2] = lane_sum(a20);
  out[3] = lane_sum(a30);
  out[4] = lane_sum(a01);
  out[5] = lane_sum(a11);
  out[6] = lane_sum(a21);
  out[7] = lane_sum(a31);
}
#endif

// The smallest normal double. Parts of a column below it, relative to the
// column's largest magnitude, change no sum, and subnormal operands are
// slow: they are taken as zero.
const double tiny = 2.2250738585072014e-308;

// The window by the offline workers, pair by pair: for a window holding a
// value the product cannot take (infinite, or beyond the range its scaling
// keeps).
void offline_window(const MomentsWorker& w, const MomentsOutputs& out,
                    std::size_t k, std::size_t r, bool undivided) {
  const MomentsOutputs part = {
      {out.matrices.slice(k), out.matrices.n},
      out.means ? out.means + k : nullptr,
      out.variances ? out.variances + k : nullptr, out.block_rows,
      out.n_obs ? out.n_obs + k : nullptr};
  const RowBlock rows = {r, r + 1, nullptr};
  if (undivided) {
    OfflineCrossProducts worker(w, part, rows);
    worker(0, w.n_pairs());
  } else {
    OfflineCovariances worker(w, part, rows);
    worker(0, w.n_pairs());
  }
  if (out.units) {
    WeightSums ws;
    for (std::size_t q = r + 1; q-- > window_first(r, w.width);)
      if (w.any_na[q] == 0) ws.step(1, w.weight_in(r, q), false, 0);
    const ldouble u = cov_per_denominator(ws);
    out.units[k] = std::isinf(u) ? 0 : static_cast<double>(u);
  }
}

// A window of the group being computed: what its column and pair phases
// read, each written before the phase that reads it.
struct Window {
  std::size_t k = 0, r = 0;       // its row of the outputs, its row
  std::vector<std::size_t> rows;  // usable rows, newest first
  // Their weights, doubles as weight_in forms them (an 80-bit load is
  // microcoded, a double's is not), and the same over their power of two.
  std::vector<double> w, wd;
  ldouble s_w = 0, per_denominator = 0;
  ldouble w_up = 1;  // the weights' power of two
  int n_obs = 0;
  bool na = false;   // every pair NA by the rules of its rows
  // The centred values (e) and the same times the weights (g), each column
  // scaled by a power of two to a largest magnitude in [0.5, 1), column by
  // column with `ld` rows (the usable rows padded with zeros to a multiple
  // of 4) and the columns padded with zero columns to a multiple of 4.
  std::size_t ld = 0;
  std::vector<double> e, g;
  std::vector<ldouble> up;     // each column's power of two
  std::vector<ldouble> diag;   // each column's co-moment with itself
  // 0 for a column holding a value that is not finite: the window then
  // goes to the offline workers.
  std::vector<unsigned char> finite;
};

// The rows, weights and weight sums of window `v`; its n_obs and units.
void window_rows(const MomentsWorker& w, const MomentsOutputs& out,
                 bool undivided, Window& v) {
  const std::size_t p = w.n_cols;
  const std::size_t first = window_first(v.r, w.width);
  v.rows.clear();
  v.w.clear();
  WeightSums ws;
  for (std::size_t q = v.r + 1; q-- > first;) {
    if (w.any_na[q] != 0) continue;
    const double wq = w.weight_in(v.r, q);
    v.rows.push_back(q);
    v.w.push_back(wq);
    ws.step(1, wq, false, 0);
  }
  const std::size_t n = v.rows.size();
  v.n_obs = static_cast<int>(n);
  v.per_denominator = cov_per_denominator(ws);
  v.na = undivided ? v.n_obs < w.min_obs ||
                         (v.n_obs >= 2 && std::isinf(v.per_denominator))
                   : v.n_obs < 2 || v.n_obs < w.min_obs ||
                         std::isinf(v.per_denominator);
  // The weights' own power of two, so that the products neither overflow
  // nor fall to subnormal numbers where the newest rows are missing.
  ldouble w_max = 0;
  v.s_w = 0;
  for (std::size_t i = 0; i < n; ++i) {
    w_max = std::max<ldouble>(w_max, v.w[i]);
    v.s_w += v.w[i];
  }
  int w_shift = 0;
  if (w_max > 0) frexpl(w_max, &w_shift);
  // Powers of two are products exactly, where ldexp is a library call.
  v.w_up = ldexpl(1, w_shift);
  const ldouble w_down = ldexpl(1, -w_shift);
  v.wd.resize(n);
  for (std::size_t i = 0; i < n; ++i)
    v.wd[i] = static_cast<double>(v.w[i] * w_down);
  v.ld = (n + 3) / 4 * 4;
  const std::size_t pp = (p + 3) / 4 * 4;
  // Each column writes its own rows and padding; the padding columns are
  // zero here.
  v.e.resize(v.ld * pp);
  v.g.resize(v.ld * pp);
  std::fill(v.e.begin() + v.ld * p, v.e.end(), 0.0);
  std::fill(v.g.begin() + v.ld * p, v.g.end(), 0.0);
  v.up.assign(pp, 1);
  v.diag.assign(p, 0);
  v.finite.assign(p, 1);
  if (out.n_obs) out.n_obs[v.k] = v.n_obs;
  if (out.units)
    out.units[v.k] = std::isinf(v.per_denominator)
                         ? 0
                         : static_cast<double>(v.per_denominator);
}

// The value of pair (a, b), a >= b, of window `v` from its co-moment d: as
// the online passes store it.
inline double pair_value(const MomentsWorker& w, const Window& v,
                         bool undivided, std::size_t a, std::size_t b,
                         ldouble d) {
  double x;
  if (w.propagated(v.r, a, b, x)) return x;
  if (v.na) return NA_REAL;
  if (undivided) return static_cast<double>(d);
  return cov_value(v.n_obs, w.min_obs, w.scale, d, v.per_denominator,
                   static_cast<double>(v.diag[a]),
                   static_cast<double>(v.diag[b]));
}

// Column a of window `v`: its centred values, its co-moment with itself,
// its mean and variance and its diagonal element.
void window_column(const MomentsWorker& w, const MomentsOutputs& out,
                   bool undivided, Window& v, std::size_t a) {
  const std::size_t n = v.rows.size(), ld = v.ld, p = w.n_cols;
  const double* x = w.x.column(a);
  double* e = v.e.data() + ld * a;
  double* g = v.g.data() + ld * a;
  double lo = n > 0 ? x[v.rows[0]] : 0, hi = lo;
  // A window without excluded rows reads its rows in place, newest first.
  const double* in_place =
      n > 0 && v.rows[0] - v.rows[n - 1] + 1 == n ? x + v.rows[n - 1] : nullptr;
  for (std::size_t i = 0; i < n; ++i) {
    const double c = in_place ? in_place[n - 1 - i] : x[v.rows[i]];
    e[i] = c;
    lo = c < lo ? c : lo;
    hi = c > hi ? c : hi;
  }
  std::fill(e + n, e + ld, 0.0);
  std::fill(g + n, g + ld, 0.0);
  // A NaN never passes the comparisons above: the window's first value
  // stands for it, and an infinite one is caught below.
  if (!std::isfinite(lo) || !std::isfinite(hi)) {
    v.finite[a] = 0;
    return;
  }
  // The reference is the window's weighted mean rounded to double, and m
  // the mean of the differences from it: each centred value is then a
  // difference of two close doubles, which keeps its digits where the
  // values sit far from zero, and where a row far larger than the rest
  // holds the window's first value.
  double ref = 0;
  ldouble m = 0;
  if (w.center && n > 0) {
    // The reference needs no more than double's own sum; the long double
    // pass after it takes its rounding out of the mean.
    double t[4] = {0, 0, 0, 0}, tw[4] = {0, 0, 0, 0};
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4)
      for (int l = 0; l < 4; ++l) {
        t[l] += v.w[i + l] * e[i + l];
        tw[l] += v.w[i + l];
      }
    for (; i < n; ++i) {
      t[0] += v.w[i] * e[i];
      tw[0] += v.w[i];
    }
    ref = ((t[0] + t[1]) + (t[2] + t[3])) /
          ((tw[0] + tw[1]) + (tw[2] + tw[3]));
    if (!std::isfinite(ref) || ref < lo || ref > hi) ref = e[n - 1];
    ldouble s0 = 0, s1 = 0;
    for (i = 0; i + 1 < n; i += 2) {
      s0 += v.w[i] * (static_cast<ldouble>(e[i]) - ref);
      s1 += v.w[i + 1] * (static_cast<ldouble>(e[i + 1]) - ref);
    }
    if (i < n) s0 += v.w[i] * (static_cast<ldouble>(e[i]) - ref);
    m = (s0 + s1) / v.s_w;
  }
  // The centred values grow with the values, so the largest magnitude is
  // at the smallest or the largest value.
  const ldouble big =
      std::max(std::fabs((static_cast<ldouble>(lo) - ref) - m),
               std::fabs((static_cast<ldouble>(hi) - ref) - m));
  int shift = 0;
  if (big > 0) frexpl(big, &shift);
  v.up[a] = ldexpl(1, shift);
  if (std::isfinite(hi - lo) && shift > -1000 && shift < 1000) {
    // In double where the differences and the power of two fit its
    // range: a centred value then rounds once or twice by a unit
    // roundoff of itself, as its products do in the sums anyway, and the
    // loop vectorizes.
    // The largest magnitude is then in [0.5, 1): a subnormal value here is
    // a part below 2^-1022 of it, which only a window spanning most of
    // double's range gives; it changes no sum, and only costs time.
    const double md = static_cast<double>(m), down = std::ldexp(1.0, -shift);
    for (std::size_t i = 0; i < n; ++i) e[i] = ((e[i] - ref) - md) * down;
  } else {
    const ldouble down = ldexpl(1, -shift);
    for (std::size_t i = 0; i < n; ++i) {
      const double c = static_cast<double>(
          ((static_cast<ldouble>(e[i]) - ref) - m) * down);
      e[i] = std::fabs(c) < tiny ? 0 : c;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    const double c = v.wd[i] * e[i];
    g[i] = std::fabs(c) < tiny ? 0 : c;
  }
  const ldouble d =
      static_cast<ldouble>(column_dot(g, e, ld)) * v.up[a] * v.up[a] * v.w_up;
  v.diag[a] = d;
  const std::size_t k = v.k;
  if (out.means)
    out.means[k + out.block_rows * a] =
        n > 0 ? static_cast<double>(static_cast<ldouble>(ref) + m) : NA_REAL;
  if (out.variances)
    out.variances[k + out.block_rows * a] =
        std::isinf(v.per_denominator)
            ? NA_REAL
            : static_cast<double>(d * v.per_denominator);
  out.matrices.slice(k)[a + p * a] = pair_value(w, v, undivided, a, a, d);
}

// The pairs (a, b + t), a > b + t, t < 2, of window `v`, four by two at a
// time, written straight to both triangles of its slice.
void window_pairs(const MomentsWorker& w, const MomentsOutputs& out,
                  bool undivided, const Window& v, std::size_t b) {
  const std::size_t p = w.n_cols, ld = v.ld;
  double* slice = out.matrices.slice(v.k);
  const bool wide = wide_kernels();
  double tile[8];
  for (std::size_t a0 = b / 4 * 4; a0 < p; a0 += 4) {
    if (v.rows.empty()) {
      std::fill(tile, tile + 8, 0.0);
    } else {
#if defined(QUINTAREL_WIDE_KERNELS)
      if (wide)
        tile_wide(v.g.data() + ld * a0, v.e.data() + ld * b, ld, ld, tile);
      else
#endif
        tile_portable(v.g.data() + ld * a0, v.e.data() + ld * b, ld, ld,
                      tile);
    }
    for (std::size_t t = 0; t < 2 && b + t < p; ++t)
      for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t a = a0 + i, bt = b + t;
        if (a <= bt || a >= p) continue;
        const double x = pair_value(
            w, v, undivided, a, bt,
            static_cast<ldouble>(tile[i + 4 * t]) * v.up[a] * v.up[bt] *
                v.w_up);
        slice[a + p * bt] = x;
        slice[bt + p * a] = x;
      }
  }
  (void)wide;
}

// Bytes of a group's buffers: the windows of a block are computed a group
// at a time, each group in three parallel phases (windows, their columns,
// their column pairs), so that a block of a few windows still gives every
// thread work; the group's size bounds the memory of the centred values.
const double group_bytes = 16.0 * 1024 * 1024;

}  // namespace

bool direct_windows_pay(std::size_t rows, std::size_t width,
                        std::size_t windows, std::size_t n_cols) {
  return static_cast<double>(windows) * static_cast<double>(width) <=
         online_rows_per_direct_row(n_cols) * static_cast<double>(rows);
}

void direct_windows(const MomentsInputs& inputs, const MomentsOutputs& out,
                    std::size_t row_begin, std::size_t row_end,
                    const unsigned char* wanted, bool undivided) {
  std::vector<std::size_t> ks;
  for (std::size_t r = row_begin; r < row_end; ++r)
    if (!wanted || wanted[r - row_begin]) ks.push_back(r - row_begin);
  if (ks.empty()) return;
  const RowBlock rows = {row_begin, row_end, nullptr};
  const MomentsWorker w(inputs, rows);
  direct_window_count += ks.size();
  const std::size_t p = w.n_cols;
  const double per_window = 16.0 * (static_cast<std::size_t>(w.width) + 3) *
                            ((p + 3) / 4 * 4);
  const std::size_t group = std::min<std::size_t>(
      ks.size(),
      std::max<std::size_t>(1, static_cast<std::size_t>(group_bytes /
                                                        per_window)));
  std::vector<Window> windows(group);
  std::vector<unsigned char> ready;
  const std::size_t n_b = p / 2;  // column pairs b = 0, 2, ... below p - 1
  for (std::size_t g0 = 0; g0 < ks.size(); g0 += group) {
    const std::size_t m = std::min(group, ks.size() - g0);
    // A window's rows are a few operations per row: on this thread.
    for (std::size_t i = 0; i < m; ++i) {
      windows[i].k = ks[g0 + i];
      windows[i].r = row_begin + ks[g0 + i];
      window_rows(w, out, undivided, windows[i]);
    }
    parallel_for(m * p, [&](std::size_t begin, std::size_t end) {
      for (std::size_t j = begin; j < end; ++j)
        window_column(w, out, undivided, windows[j / p], j % p);
    }, true);
    // A window with a column that is not finite goes to the offline
    // arithmetic whole; the others take the product.
    std::vector<std::size_t> offline;
    ready.assign(m, 1);
    for (std::size_t i = 0; i < m; ++i)
      if (std::find(windows[i].finite.begin(), windows[i].finite.end(), 0) !=
          windows[i].finite.end()) {
        offline.push_back(i);
        ready[i] = 0;
      }
    parallel_for(m * n_b, [&](std::size_t begin, std::size_t end) {
      for (std::size_t j = begin; j < end; ++j)
        if (ready[j / n_b])
          window_pairs(w, out, undivided, windows[j / n_b], 2 * (j % n_b));
    }, true);
    if (offline.empty()) continue;
    parallel_for(offline.size(), [&](std::size_t begin, std::size_t end) {
      for (std::size_t i = begin; i < end; ++i)
        offline_window(w, out, windows[offline[i]].k, windows[offline[i]].r,
                       undivided);
    });
  }
}

}  // namespace quintarel
