#include "host/blas_threads.h"

#include <dlfcn.h>

#include <string>

namespace quintarel {

namespace {

// BLIS counts threads in its dim_t, a 64-bit integer in its default builds.
typedef long long blis_dim_t;

// The thread controls of the libraries present in the process. Looked up
// once: R's BLAS is loaded before any package, and cannot be swapped while
// R runs. Several can be present at once (FlexiBLAS in front of a backend
// whose symbols are visible too); each one found is set.
struct Controls {
  void (*openblas_set)(int);
  int (*openblas_get)();
  void (*flexiblas_set)(int);
  int (*flexiblas_get)();
  void (*blis_set)(blis_dim_t);
  blis_dim_t (*blis_get)();
  int (*mkl_set_local)(int);
  std::string names;

  template <typename F>
  static F find(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
  }

  Controls()
      : openblas_set(find<void (*)(int)>("openblas_set_num_threads")),
        openblas_get(find<int (*)()>("openblas_get_num_threads")),
        flexiblas_set(find<void (*)(int)>("flexiblas_set_num_threads")),
        flexiblas_get(find<int (*)()>("flexiblas_get_num_threads")),
        blis_set(find<void (*)(blis_dim_t)>("bli_thread_set_num_threads")),
        blis_get(find<blis_dim_t (*)()>("bli_thread_get_num_threads")),
        mkl_set_local(find<int (*)(int)>("mkl_set_num_threads_local")) {
    // A setter is used only with its getter, so that the user's count can
    // be put back.
    if (!openblas_set || !openblas_get) openblas_set = nullptr;
    if (!flexiblas_set || !flexiblas_get) flexiblas_set = nullptr;
    if (!blis_set || !blis_get) blis_set = nullptr;
    if (openblas_set) add("OpenBLAS");
    if (flexiblas_set) add("FlexiBLAS");
    if (blis_set) add("BLIS");
    if (mkl_set_local) add("MKL");
  }

  void add(const char* name) {
    if (!names.empty()) names += ", ";
    names += name;
  }
};

const Controls& controls() {
  static const Controls found;
  return found;
}

// Guards alive on this thread: only the outermost saves and restores.
thread_local int guard_depth = 0;

}  // namespace

BlasSingleThread::BlasSingleThread()
    : outermost(guard_depth++ == 0),
      openblas(0),
      flexiblas(0),
      blis(0),
      mkl_local(0) {
  if (!outermost) return;
  const Controls& c = controls();
  // FlexiBLAS forwards to its backend, so it is read before a backend's own
  // control is changed, and restored after it.
  if (c.flexiblas_set) {
    flexiblas = c.flexiblas_get();
    c.flexiblas_set(1);
  }
  if (c.openblas_set) {
    openblas = c.openblas_get();
    c.openblas_set(1);
  }
  if (c.blis_set) {
    blis = c.blis_get();
    c.blis_set(1);
  }
  if (c.mkl_set_local) mkl_local = c.mkl_set_local(1);
}

BlasSingleThread::~BlasSingleThread() {
  --guard_depth;
  if (!outermost) return;
  const Controls& c = controls();
  if (c.mkl_set_local) c.mkl_set_local(mkl_local);
  if (c.blis_set && blis > 0) c.blis_set(blis);
  if (c.openblas_set && openblas > 0) c.openblas_set(openblas);
  if (c.flexiblas_set && flexiblas > 0) c.flexiblas_set(flexiblas);
}

void blas_single_thread_here() {
  const Controls& c = controls();
  // Setting one thread again where the count is global only repeats what
  // the guard did; where it is per thread, it reaches this thread.
  if (c.mkl_set_local) c.mkl_set_local(1);
  if (c.openblas_set) c.openblas_set(1);
  if (c.blis_set) c.blis_set(1);
  if (c.flexiblas_set) c.flexiblas_set(1);
}

const char* blas_thread_controls() { return controls().names.c_str(); }

}  // namespace quintarel
