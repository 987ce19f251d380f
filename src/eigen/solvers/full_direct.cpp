#define USE_FC_LEN_T
#include <R_ext/Lapack.h>
#include <algorithm>
#ifndef FCONE
#define FCONE
#endif
#include "eigen/solvers/full_direct.h"
#include "host/parallel.h"

namespace quintarel {

namespace {

// Columns of the back-transformation per part, a multiple of four (see
// HouseholderTridiagonal::back_transform): at order 1000 a part is about a
// thirtieth of it, under ten milliseconds.
const int panel = 32;

// From this order on the parts are offered to the stage's idle threads: a
// part is then over a million multiply-adds, worth a thread's wake-up.
const int shared_from = 200;

}  // namespace

FullDirect::FullDirect(int n)
    : n(n), house(n), e(std::max(n, 1)) {
  // dstedc's needs for compz = 'I': 1 + 4 n + n^2 and 3 + 5 n.
  const std::size_t nn = std::max(n, 1);
  work.resize(1 + 4 * nn + nn * nn);
  iwork.resize(3 + 5 * nn);
}

bool FullDirect::compute(const double* c, double* values, double* vectors) {
  if (n == 0) return true;
  if (!house.reduce(c, true)) return false;
  if (stage_stopping()) return false;
  const std::size_t nn = n;
  std::copy(house.diagonal(), house.diagonal() + nn, values);
  std::copy(house.sub_diagonal(), house.sub_diagonal() + nn - 1, e.begin());
  const char compz = 'I';
  const int lwork = static_cast<int>(work.size());
  const int liwork = static_cast<int>(iwork.size());
  int info = 0;
  F77_CALL(dstedc)(&compz, &n, values, e.data(), vectors, &n, work.data(),
                   &lwork, iwork.data(), &liwork, &info FCONE);
  if (info != 0) return false;
  const std::size_t parts = (nn + panel - 1) / panel;
  const auto transform = [&](std::size_t p0, std::size_t p1) {
    for (std::size_t p = p0; p < p1; ++p) {
      if (stage_stopping()) return;
      const std::size_t j0 = p * panel;
      const int cols = static_cast<int>(std::min<std::size_t>(panel, nn - j0));
      house.back_transform(vectors + j0 * nn, nn, cols);
    }
  };
  if (n >= shared_from) share_in_stage(parts, 1, transform);
  else transform(0, parts);
  if (stage_stopping()) return false;
  const double scale = house.scale();
  for (std::size_t j = 0; j < nn; ++j) values[j] /= scale;
  return true;
}

}  // namespace quintarel
