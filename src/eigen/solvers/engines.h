// The engines that compute a window's eigen decomposition, and their
// printable names. The router (eigen/engine.h) chooses among them; they are
// named here, below both it and the engines, so that every floor of the
// eigen wing speaks of them in one vocabulary.
#ifndef QUINTAREL_EIGEN_SOLVERS_ENGINES_H
#define QUINTAREL_EIGEN_SOLVERS_ENGINES_H

#include <cstddef>

namespace quintarel {

enum class Engine {
  lapack_full,     // dsyevd of the whole window (eigen/solvers/lapack.h)
  jacobi,          // Jacobi sweeps from the previous window's eigenvectors
  rank_one,        // two rank-one updates of the previous decomposition
  krylov,          // block Krylov for the leading pairs, warm-started
  leading_direct,  // the leading pairs directly (solvers/leading_direct.h)
  wide,            // the leading pairs of a wide window from its Gram matrix
  full_direct,     // every pair directly (eigen/solvers/full_direct.h)
  count
};

// In the order of Engine: the names the engine counters carry in R.
constexpr const char* engine_names[] = {
    "lapack_full", "jacobi", "rank_one", "krylov", "leading_direct", "wide",
    "full_direct"};

static_assert(sizeof(engine_names) / sizeof(engine_names[0]) ==
                  static_cast<std::size_t>(Engine::count),
              "every engine has a printable name");

}  // namespace quintarel

#endif
