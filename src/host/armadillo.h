// Armadillo's containers by name only, for headers that pass them by
// reference: the library itself costs several seconds of compile time in
// every unit that includes it, so only the units that work with the
// containers include <RcppArmadillo.h> (before any header of the package,
// see host/rcpp.h).
#ifndef QUINTAREL_HOST_ARMADILLO_H
#define QUINTAREL_HOST_ARMADILLO_H

namespace arma {
template <typename eT> class Mat;
template <typename eT> class Col;
template <typename eT> class Cube;
typedef Mat<double> mat;
typedef Col<double> vec;
typedef Cube<double> cube;
}  // namespace arma

#endif
