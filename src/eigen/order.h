// Alignment of each window's eigenpairs with those of the window before.
#ifndef QUINTAREL_EIGEN_ORDER_H
#define QUINTAREL_EIGEN_ORDER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quintarel {

// What the decomposition stage learns of window i from window i - 1 while
// both still hold their vectors as decomposed, before any rearrangement:
// for each previous vector r, the current vector j of largest absolute
// similarity |S(j, r)| (ties to the lower j) and the sign of that
// similarity. Rearranging window i - 1 only permutes and negates its
// vectors, which permutes and negates the columns of S exactly (each
// similarity is the same sum of the same products), so order_windows can
// compose these links with the arrangement of window i - 1 in O(m) instead
// of recomputing the O(n m^2) similarities in its serial pass.
//
// When two previous vectors prefer the same current one, the one-to-one
// assignment is made here too, unless two candidate similarities are
// exactly equal: only then does the result depend on the arrangement of
// window i - 1, and the serial pass decides.
//
// Window i's entries are written by the one thread that decomposes window
// i, once both windows are final; different windows share nothing.
class WindowLinks {
 public:
  WindowLinks(std::size_t n_windows, std::size_t m);

  // Workspace of one thread.
  struct Scratch {
    std::vector<double> columns;     // similarities of the open vectors
    std::vector<std::size_t> open;   // previous vectors without a sure match
    std::vector<char> kept, taken;   // current vectors kept / taken
  };

  // Links window i (vectors `current`, m columns of length n) to window
  // i - 1 (`previous`).
  void link(std::size_t i, const double* previous, const double* current,
            std::size_t n, Scratch& scratch);

  enum State : char {
    unlinked = 0,  // not seen by the stage: the serial pass computes it
    linked = 1,    // every previous vector has its own current vector
    tied = 2       // an exact tie: the serial pass assigns
  };
  State state(std::size_t i) const { return static_cast<State>(states[i]); }
  // Current vector taken by previous vector r, and the sign of their
  // similarity (-1, 0 or 1).
  std::uint32_t match(std::size_t i, std::size_t r) const {
    return matches[i * m + r];
  }
  int sign(std::size_t i, std::size_t r) const { return signs[i * m + r]; }

 private:
  const std::size_t m;
  std::vector<std::uint32_t> matches;  // n_windows x m
  std::vector<signed char> signs;      // n_windows x m
  std::vector<char> states;            // n_windows
};

// Rearranges, in place and in window order, the eigenvectors of every window
// so that position k holds the vector most similar to position k of the
// previous window (as already rearranged), with the eigenvalues following their
// vectors and each sign set to agree with its predecessor. Windows with NA, and
// the window right after one, are left as they are, so the chain restarts
// after every gap. Window i depends on the finished window i - 1, so the
// pass runs on the calling thread, in order; `links` (or null) holds the
// similarities the decomposition stage already found. `values` holds
// n_windows x m eigenvalues, column-major (row i for window i), and
// `vectors` n_windows slices of n x m, column-major, one after the other.
void order_windows(double* values, double* vectors, std::size_t n,
                   std::size_t m, std::size_t n_windows,
                   const WindowLinks* links);

// Carries an arrangement across a cut in a run of windows. `start` (n x m)
// holds the vectors of the window just before window 0 as finally
// arranged; windows 0 .. n_windows - 1 were arranged among themselves, each
// against the one before. Window 0 is matched to `start` by the rule of
// order_windows, and since rearranging a window permutes and negates the
// similarities of the next exactly, the same permutation and signs then
// rearrange every window up to the first one with NA, where the chain
// restarts on both sides of the cut. Nothing changes when `start` or window
// 0 holds NA. Returns whether any window changed.
bool carry_order(const double* start, double* values, double* vectors,
                 std::size_t n, std::size_t m, std::size_t n_windows);

// Rearranges, in place, the eigenvectors of every window against fixed
// reference loadings instead of the window before: `reference` holds r
// unit columns of length n (r <= m). Position c takes the window's vector
// of largest absolute similarity with reference column c, one to one (when
// two columns would take the same vector, greedily by the largest remaining
// |similarity|, ties to the lower column, then the lower vector), its sign
// set so that the similarity is not negative, and its eigenvalue with it;
// positions r .. m - 1 take the vectors no column took, in their decomposed
// order and sign. Windows with NA are left as they are. Each window depends
// only on itself and the reference, so the windows are arranged on every
// thread of the pool, and a window's arrangement does not depend on the
// thread count, on the other windows or on where a series is cut.
void order_to_reference(double* values, double* vectors, std::size_t n,
                        std::size_t m, std::size_t n_windows,
                        const double* reference, std::size_t r);

// The match of step "position k takes current vector m(k)": each previous
// vector k takes the current vector of largest absolute similarity |S(j, k)|
// (ties to the lower j). When two previous vectors would take the same current
// vector, the assignment is made one to one instead, greedily by the largest
// remaining absolute similarity, so that every window keeps a permutation of
// its own eigenpairs. `similarity` is n x n, column-major (S(j, k) at
// j + n k).
void match_vectors(const double* similarity, std::size_t n,
                   std::vector<std::size_t>& match,
                   std::vector<char>& taken_current,
                   std::vector<char>& taken_previous);

}  // namespace quintarel

#endif
