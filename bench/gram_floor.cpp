// The least work the leading pairs of wide windows (width < p) take when
// each window is solved from its rows by hand: centre the window's rows on
// their means, G = A A' / (width - 1) by dsyrk (width x width), dsyevr for
// the three largest pairs of G, and the map back v = A'u / sqrt((width - 1)
// lambda) by dgemm. Equal weights; windows spread over T threads as in
// floor.cpp; nothing else is timed.
//
// Usage: gram_floor FILE N_ROWS P WIDTH REPS THREADS
//   FILE: the data, N_ROWS x P doubles, column-major (R's writeBin).
// Prints: the best wall-clock seconds of REPS runs, the number of failed
// LAPACK calls (must be 0), and the largest eigenvalue of the last window.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

extern "C" {
void dsyrk_(const char* uplo, const char* trans, const int* n, const int* k,
            const double* alpha, const double* a, const int* lda,
            const double* beta, double* c, const int* ldc, std::size_t,
            std::size_t);
void dgemm_(const char* ta, const char* tb, const int* m, const int* n,
            const int* k, const double* alpha, const double* a,
            const int* lda, const double* b, const int* ldb,
            const double* beta, double* c, const int* ldc, std::size_t,
            std::size_t);
void dsyevr_(const char* jobz, const char* range, const char* uplo,
             const int* n, double* a, const int* lda, const double* vl,
             const double* vu, const int* il, const int* iu,
             const double* abstol, int* m, double* w, double* z,
             const int* ldz, int* isuppz, double* work, const int* lwork,
             int* iwork, const int* liwork, int* info, std::size_t,
             std::size_t, std::size_t);
}

namespace {

const int kept = 3;

struct Window {
  std::vector<double> a, g, w, z, v, work;
  std::vector<int> support, iwork;
  Window(int width, int p)
      : a(static_cast<std::size_t>(width) * p),
        g(static_cast<std::size_t>(width) * width), w(width),
        z(static_cast<std::size_t>(width) * kept),
        v(static_cast<std::size_t>(p) * kept), support(2 * kept) {
    const char jobz = 'V', range = 'I', uplo = 'U';
    int m = 0, il = width - kept + 1, iu = width, info = 0, lwork = -1,
        liwork = -1, iq = 0;
    double query = 0, none = 0;
    dsyevr_(&jobz, &range, &uplo, &width, g.data(), &width, &none, &none, &il,
            &iu, &none, &m, w.data(), z.data(), &width, support.data(), &query,
            &lwork, &iq, &liwork, &info, 1, 1, 1);
    work.resize(static_cast<std::size_t>(query));
    iwork.resize(iq);
  }

  // Window ending at row `last` of x (n x p); false if LAPACK failed.
  bool run(const double* x, std::size_t n, int p, int width,
           std::size_t last) {
    const std::size_t first = last + 1 - width;
    for (int j = 0; j < p; ++j) {
      const double* col = x + static_cast<std::size_t>(j) * n + first;
      double m = 0;
      for (int r = 0; r < width; ++r) m += col[r];
      m /= width;
      double* aj = a.data() + static_cast<std::size_t>(j) * width;
      for (int r = 0; r < width; ++r) aj[r] = col[r] - m;
    }
    const double scale = 1.0 / (width - 1), zero = 0;
    const char uplo = 'U', trans = 'N';
    dsyrk_(&uplo, &trans, &width, &p, &scale, a.data(), &width, &zero,
           g.data(), &width, 1, 1);
    const char jobz = 'V', range = 'I';
    int m = 0, il = width - kept + 1, iu = width, info = 0;
    int lwork = static_cast<int>(work.size()),
        liwork = static_cast<int>(iwork.size());
    const double none = 0;
    dsyevr_(&jobz, &range, &uplo, &width, g.data(), &width, &none, &none, &il,
            &iu, &none, &m, w.data(), z.data(), &width, support.data(),
            work.data(), &lwork, iwork.data(), &liwork, &info, 1, 1, 1);
    if (info != 0 || m != kept) return false;
    for (int t = 0; t < kept; ++t) {
      const double s = 1 / std::sqrt((width - 1) * w[t]);
      for (int r = 0; r < width; ++r) z[r + t * width] *= s;
    }
    const char tt = 'T', nn = 'N';
    const double one = 1;
    const int k = kept;
    dgemm_(&tt, &nn, &p, &k, &width, &one, a.data(), &width, z.data(),
           &width, &zero, v.data(), &p, 1, 1);
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: gram_floor FILE N_ROWS P WIDTH REPS THREADS\n");
    return 2;
  }
  const std::size_t n = std::strtoul(argv[2], nullptr, 10);
  const int p = std::atoi(argv[3]), width = std::atoi(argv[4]);
  const int reps = std::atoi(argv[5]), n_threads = std::atoi(argv[6]);
  std::vector<double> x(n * p);
  FILE* f = std::fopen(argv[1], "rb");
  if (!f || std::fread(x.data(), sizeof(double), x.size(), f) != x.size()) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  std::fclose(f);
  const std::size_t n_windows = n - width + 1;
  double best = 1e300, top = 0;
  std::atomic<int> failures(0);
  for (int rep = 0; rep < reps; ++rep) {
    std::atomic<std::size_t> next(0);
    std::vector<double> last_top(n_threads, 0);
    auto body = [&](int id) {
      Window w(width, p);
      for (;;) {
        const std::size_t i0 = next.fetch_add(4);
        if (i0 >= n_windows) break;
        for (std::size_t i = i0; i < std::min(n_windows, i0 + 4); ++i) {
          if (!w.run(x.data(), n, p, width, i + width - 1)) ++failures;
          if (i == n_windows - 1) last_top[id] = w.w[kept - 1];  // ascending: the largest
        }
      }
    };
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 1; t < n_threads; ++t) threads.emplace_back(body, t);
    body(0);
    for (std::thread& t : threads) t.join();
    const auto stop = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(stop - start).count());
    for (double v : last_top) top = std::max(top, v);
  }
  std::printf("%.4f %d %.17g\n", best, failures.load(), top);
  return 0;
}
