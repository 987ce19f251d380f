// The least work any rolling eigen analysis or rolling principal-component
// regression must do when it decomposes every window from scratch: one
// LAPACK eigen decomposition (eigenvectors wanted) per window, and for the
// regression one dgesv of order p as well, spread over T threads. Nothing
// else is timed: the input matrices are built beforehand and every call gets
// a fresh copy, because LAPACK overwrites its argument.
//
// Usage: floor MODE N_WINDOWS P WIDTH REPS THREADS
//   eigen   the fastest of dsyev, dsyevd and dsyevr on these windows: each
//           runs REPS times and the best routine's figures are printed
//   dsyev, dsyevd, dsyevr   that routine alone
//   pcr     dsyevd and dgesv per window
//   top3    dsyevr for the three largest eigenpairs only (range 'I')
// Prints: the best wall-clock seconds of REPS runs, the best CPU seconds of
// the process (all threads, user and system), the number of LAPACK calls
// that reported failure (must be 0), then the routine timed.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sys/resource.h>
#include <string>
#include <thread>
#include <vector>

extern "C" {
// gfortran passes the length of each character argument after the others.
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a,
            const int* lda, double* w, double* work, const int* lwork,
            int* info, std::size_t jobz_len, std::size_t uplo_len);
void dsyevd_(const char* jobz, const char* uplo, const int* n, double* a,
             const int* lda, double* w, double* work, const int* lwork,
             int* iwork, const int* liwork, int* info, std::size_t jobz_len,
             std::size_t uplo_len);
void dsyevr_(const char* jobz, const char* range, const char* uplo,
             const int* n, double* a, const int* lda, const double* vl,
             const double* vu, const int* il, const int* iu,
             const double* abstol, int* m, double* w, double* z,
             const int* ldz, int* isuppz, double* work, const int* lwork,
             int* iwork, const int* liwork, int* info, std::size_t jobz_len,
             std::size_t range_len, std::size_t uplo_len);
void dgesv_(const int* n, const int* nrhs, double* a, const int* lda,
            int* ipiv, double* b, const int* ldb, int* info);
}

namespace {

struct Inputs {
  int p = 0;
  std::size_t n_windows = 0;
  std::vector<double> mats;  // p x p x n_windows, column-major slices
  std::vector<double> rhs;   // p x n_windows
};

// Matrices with the spectrum the benchmarked calls see: the moving-window
// cross-product of a series of independent standard normals, slid one row at
// a time, so neighbouring windows are as similar as in the real workload
// (this matters to dsyevd's deflation for large p).
Inputs make_inputs(std::size_t n_windows, int p, int width) {
  Inputs in;
  in.p = p;
  in.n_windows = n_windows;
  const std::size_t pp = static_cast<std::size_t>(p) * p;
  const std::size_t n_rows = n_windows + width - 1;
  std::mt19937_64 rng(20240611);
  std::normal_distribution<double> normal(0.0, 1.0);
  std::vector<double> x(n_rows * p);
  for (double& v : x) v = normal(rng);

  in.mats.resize(pp * n_windows);
  in.rhs.resize(static_cast<std::size_t>(p) * n_windows);
  std::vector<double> s(pp, 0.0);
  auto add_row = [&](std::size_t r, double sign) {
    const double* xr = &x[r * p];
    for (int k = 0; k < p; ++k)
      for (int j = 0; j < p; ++j) s[j + k * p] += sign * xr[j] * xr[k];
  };
  for (int r = 0; r < width - 1; ++r) add_row(r, 1.0);
  for (std::size_t w = 0; w < n_windows; ++w) {
    add_row(w + width - 1, 1.0);
    double* out = &in.mats[w * pp];
    for (std::size_t e = 0; e < pp; ++e) out[e] = s[e] / (width - 1);
    for (int j = 0; j < p; ++j) in.rhs[w * p + j] = normal(rng);
    add_row(w, -1.0);
  }
  return in;
}

enum class Routine { dsyev, dsyevd, dsyevr, top3 };

struct Workspace {
  int p;
  std::vector<double> a, values, work, gesv_a, gesv_b;
  std::vector<int> iwork, ipiv, isuppz;
  std::vector<double> z;  // dsyevr's eigenvectors (all, or the top three)
  int lwork = 0, liwork = 0;

  explicit Workspace(int p)
      : p(p), a(static_cast<std::size_t>(p) * p), values(p),
        gesv_a(static_cast<std::size_t>(p) * p), gesv_b(p), ipiv(p) {
    // Sized by LAPACK's own query, as an optimised implementation would.
    const char jobz = 'V', uplo = 'U';
    const int query = -1;
    int info = 0, iopt = 0;
    double opt = 0;
    dsyevd_(&jobz, &uplo, &p, a.data(), &p, values.data(), &opt, &query,
            &iopt, &query, &info, 1, 1);
    lwork = std::max(static_cast<int>(opt), 1 + 6 * p + 2 * p * p);
    liwork = std::max(iopt, 3 + 5 * p);
    // dsyev's and dsyevr's own queries, so each routine gets the
    // workspace it would ask for.
    dsyev_(&jobz, &uplo, &p, a.data(), &p, values.data(), &opt, &query, &info,
           1, 1);
    lwork = std::max(lwork, static_cast<int>(opt));
    {
      const char range = 'A';
      const double none = 0;
      const int il = 1, iu = p;
      int found = 0;
      dsyevr_(&jobz, &range, &uplo, &p, a.data(), &p, &none, &none, &il, &iu,
              &none, &found, values.data(), a.data(), &p, ipiv.data(), &opt,
              &query, &iopt, &query, &info, 1, 1, 1);
      lwork = std::max(lwork, static_cast<int>(opt));
      liwork = std::max(liwork, iopt);
    }
    lwork = std::max(lwork, 26 * p);
    liwork = std::max(liwork, 10 * p);
    z.resize(static_cast<std::size_t>(p) * p);
    isuppz.resize(2 * p);
    work.resize(lwork);
    iwork.resize(liwork);
  }

  int run(Routine routine, const double* m) {
    std::memcpy(a.data(), m, sizeof(double) * a.size());
    const char jobz = 'V', uplo = 'U';
    int info = 0;
    if (routine == Routine::dsyev) {
      dsyev_(&jobz, &uplo, &p, a.data(), &p, values.data(), work.data(),
             &lwork, &info, 1, 1);
    } else if (routine == Routine::dsyevd) {
      dsyevd_(&jobz, &uplo, &p, a.data(), &p, values.data(), work.data(),
              &lwork, iwork.data(), &liwork, &info, 1, 1);
    } else {
      const bool top = routine == Routine::top3;
      const char range = top ? 'I' : 'A';
      const int il = top ? std::max(1, p - 2) : 1, iu = p;
      const double none = 0;
      int found = 0;
      dsyevr_(&jobz, &range, &uplo, &p, a.data(), &p, &none, &none, &il, &iu,
              &none, &found, values.data(), z.data(), &p, isuppz.data(),
              work.data(), &lwork, iwork.data(), &liwork, &info, 1, 1, 1);
    }
    return info;
  }

  int solve(const double* m, const double* b) {
    std::memcpy(gesv_a.data(), m, sizeof(double) * gesv_a.size());
    std::memcpy(gesv_b.data(), b, sizeof(double) * gesv_b.size());
    const int nrhs = 1;
    int info = 0;
    dgesv_(&p, &nrhs, gesv_a.data(), &p, ipiv.data(), gesv_b.data(), &p,
           &info);
    return info;
  }
};

double cpu_seconds() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         1e-6 * (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

struct Timing {
  double wall, cpu;
};

// Windows are handed out in small chunks from a shared counter, so a thread
// slowed by other load on the machine does not hold up the run.
Timing run_once(const Inputs& in, Routine routine, bool pcr, int n_threads,
               long* failures) {
  const std::size_t chunk = 16;
  const std::size_t pp = static_cast<std::size_t>(in.p) * in.p;
  std::atomic<std::size_t> next(0);
  std::atomic<long> failed(0);
  auto body = [&]() {
    Workspace ws(in.p);
    long local_failed = 0;
    for (;;) {
      const std::size_t begin = next.fetch_add(chunk);
      if (begin >= in.n_windows) break;
      const std::size_t end = std::min(begin + chunk, in.n_windows);
      for (std::size_t w = begin; w < end; ++w) {
        const double* m = &in.mats[w * pp];
        if (ws.run(routine, m) != 0) ++local_failed;
        if (pcr && ws.solve(m, &in.rhs[w * in.p]) != 0) ++local_failed;
      }
    }
    failed += local_failed;
  };

  const double cpu_start = cpu_seconds();
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int t = 1; t < n_threads; ++t) threads.emplace_back(body);
  body();
  for (std::thread& t : threads) t.join();
  const auto stop = std::chrono::steady_clock::now();
  const double cpu_stop = cpu_seconds();
  *failures += failed;
  return {std::chrono::duration<double>(stop - start).count(),
          cpu_stop - cpu_start};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr,
                 "usage: %s eigen|dsyev|dsyevd|dsyevr|pcr|top3 N_WINDOWS P "
                 "WIDTH REPS THREADS\n",
                 argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  const long n_windows = std::atol(argv[2]);
  const int p = std::atoi(argv[3]);
  const int width = std::atoi(argv[4]);
  const int reps = std::atoi(argv[5]);
  const int n_threads = std::atoi(argv[6]);
  std::vector<std::pair<std::string, Routine>> routines;
  if (mode == "eigen")
    routines = {{"dsyev", Routine::dsyev},
                {"dsyevd", Routine::dsyevd},
                {"dsyevr", Routine::dsyevr}};
  else if (mode == "dsyev")
    routines = {{mode, Routine::dsyev}};
  else if (mode == "dsyevd" || mode == "pcr")
    routines = {{"dsyevd", Routine::dsyevd}};
  else if (mode == "dsyevr")
    routines = {{mode, Routine::dsyevr}};
  else if (mode == "top3")
    routines = {{mode, Routine::top3}};
  if (routines.empty() || n_windows < 1 || p < 1 || width < 2 || reps < 1 ||
      n_threads < 1) {
    std::fprintf(stderr, "invalid arguments\n");
    return 2;
  }

  const Inputs in = make_inputs(n_windows, p, width);
  long failures = 0;
  Timing best{0, 0};
  std::string fastest;
  for (const auto& routine : routines) {
    Timing mine{0, 0};
    for (int r = 0; r < reps; ++r) {
      const Timing t =
          run_once(in, routine.second, mode == "pcr", n_threads, &failures);
      if (r == 0 || t.wall < mine.wall) mine.wall = t.wall;
      if (r == 0 || t.cpu < mine.cpu) mine.cpu = t.cpu;
    }
    if (fastest.empty() || mine.wall < best.wall) {
      best = mine;
      fastest = routine.first;
    }
  }
  std::printf("%.6f %.6f %ld %s\n", best.wall, best.cpu, failures,
              fastest.c_str());
  return failures == 0 ? 0 : 1;
}
