// The package's threads and the BLAS's own threads must not compete: each
// package thread that calls LAPACK would otherwise start the BLAS's threads
// on the same cores (several times slower), and a threaded BLAS may sum in
// an order that depends on its thread count, which would make results
// depend on a setting of the user's. So every LAPACK and BLAS call a stage
// makes runs on one thread, whatever library R is linked to.
//
// The library's thread controls are looked up in the process at run time
// (no link-time dependency): OpenBLAS, MKL, BLIS and FlexiBLAS are
// recognised by their entry points; a library with none of them (R's
// reference BLAS) has no threads to control.
#ifndef QUINTAREL_HOST_BLAS_THREADS_H
#define QUINTAREL_HOST_BLAS_THREADS_H

namespace quintarel {

// While alive, the BLAS runs on one thread; the user's thread settings are
// restored when it is destroyed, also when the stage ends by an exception
// or an interrupt. Nested guards on one thread restore only at the
// outermost. Held on the thread that starts a stage.
class BlasSingleThread {
 public:
  BlasSingleThread();
  ~BlasSingleThread();
  BlasSingleThread(const BlasSingleThread&) = delete;
  BlasSingleThread& operator=(const BlasSingleThread&) = delete;

 private:
  bool outermost;   // this guard saved the settings and restores them
  int openblas;     // saved thread counts of each library found (0: none)
  int flexiblas;
  long long blis;
  int mkl_local;    // the calling thread's MKL setting (0: MKL's global one)
};

// Makes the BLAS calls of the current (package worker) thread run on one
// thread where the setting is per thread (MKL's thread-local count, the
// OpenMP thread count of an OpenMP build of OpenBLAS), while a
// BlasSingleThread guard is alive on the thread that started the stage.
void blas_single_thread_here();

// The names of the thread controls found, comma-separated ("" for none).
const char* blas_thread_controls();

}  // namespace quintarel

#endif
