// Whether this process takes the kernels of the 256-bit vector unit.
#ifndef QUINTAREL_HOST_CPU_H
#define QUINTAREL_HOST_CPU_H

#include <cstdlib>
#include <cstring>

namespace quintarel {

// True when the processor has AVX2 and FMA (x86-64, checked at run time),
// so that the kernels compiled for them alone may run. Packages are built for
// the oldest processors of an architecture, so the check cannot be left to
// the compiler's flags. The answer is read once per process (one static for
// every translation unit, the function being inline) and every thread takes
// the same path, so results never depend on the thread count; they may
// differ in the last bits between processors. QUINTAREL_SCALAR_KERNELS=1 in
// the environment of a new process takes the portable kernels, those of
// every processor without the unit, so that they can be tested where it
// exists.
inline bool wide_kernels() {
#if defined(__GNUC__) && defined(__x86_64__)
  static const bool wide = [] {
    const char* scalar = std::getenv("QUINTAREL_SCALAR_KERNELS");
    if (scalar && std::strcmp(scalar, "1") == 0) return false;
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }();
  return wide;
#else
  return false;
#endif
}

}  // namespace quintarel

#endif
