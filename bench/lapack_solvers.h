// LAPACK's symmetric eigensolvers as the stand-alone benchmarks call them:
// each on a fresh copy of the matrix, with workspace sized once.
#ifndef QUINTAREL_BENCH_LAPACK_SOLVERS_H
#define QUINTAREL_BENCH_LAPACK_SOLVERS_H

#include <cstddef>
#include <cstring>
#include <vector>

extern "C" {
// The size_t arguments at the end are the hidden lengths Fortran expects for character arguments,
// one for each, after all the others.
void dsyevd_(const char*, const char*, const int*, double*, const int*,
             double*, double*, const int*, int*, const int*, int*, std::size_t,
             std::size_t);
void dsyev_(const char*, const char*, const int*, double*, const int*,
            double*, double*, const int*, int*, std::size_t, std::size_t);
void dsyevr_(const char*, const char*, const char*, const int*, double*,
             const int*, const double*, const double*, const int*, const int*,
             const double*, int*, double*, double*, const int*, int*, double*,
             const int*, int*, const int*, int*, std::size_t, std::size_t,
             std::size_t);
}

namespace bench_lapack {

typedef std::vector<double> vec;

// The methods share these buffers, so each call overwrites the last result and two threads need
// two objects. Eigenvalues land in w in ascending order; syevd and syev leave the eigenvectors in
// a, over the copied matrix, while syevr puts them in z.
struct Lapack {
  int n;
  vec a, w, z, work;
  std::vector<int> iwork, isuppz;
  int lwork, liwork;
  explicit Lapack(int n)
      : n(n), a(static_cast<std::size_t>(n) * n), w(n),
        z(static_cast<std::size_t>(n) * n), isuppz(2 * n) {
    // One size serves all three routines: dsyevd's 1 + 6n + 2n^2 with vectors is the largest
    // minimum, and 64n is added on top. For n = 100 that is 27001 doubles.
    lwork = 1 + 6 * n + 2 * n * n + 64 * n;
    liwork = 3 + 10 * n;
    work.resize(lwork);
    iwork.resize(liwork);
  }
  int syevd(const double* c) {
    std::memcpy(a.data(), c, sizeof(double) * a.size());
    int info;
    dsyevd_("V", "U", &n, a.data(), &n, w.data(), work.data(), &lwork,
            iwork.data(), &liwork, &info, 1, 1);
    return info;
  }
  int syev(const double* c) {
    std::memcpy(a.data(), c, sizeof(double) * a.size());
    int info;
    dsyev_("V", "U", &n, a.data(), &n, w.data(), work.data(), &lwork, &info,
           1, 1);
    return info;
  }
  // all eigenpairs (k = n) or the k largest
  int syevr(const double* c, int k) {
    std::memcpy(a.data(), c, sizeof(double) * a.size());
    // LAPACK numbers eigenvalues from the smallest, so the k largest are the last k: n = 100, k =
    // 5 gives 96 to 100. With range "A" these indices are ignored.
    int info, m, il = n - k + 1, iu = n;
    double none = 0;
    const char* range = k == n ? "A" : "I";
    dsyevr_("V", range, "U", &n, a.data(), &n, &none, &none, &il, &iu, &none,
            &m, w.data(), z.data(), &n, isuppz.data(), work.data(), &lwork,
            iwork.data(), &liwork, &info, 1, 1, 1);
    return info;
  }
};

}  // namespace bench_lapack

#endif
