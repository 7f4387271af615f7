#include "common/lapack.h"

#include <algorithm>
#include <mutex>

// OpenBLAS's thread count and the stop of its idle threads. Other BLAS
// libraries have none of these symbols, so they are weak and null there.
extern "C" {
void openblas_set_num_threads(int num_threads) __attribute__((weak));
int openblas_get_num_threads(void) __attribute__((weak));
int blas_thread_shutdown_(void) __attribute__((weak));
}

namespace cmn::lapack {

namespace {

bool counted() { return openblas_set_num_threads != nullptr && openblas_get_num_threads != nullptr; }

int current_count() { return counted() ? openblas_get_num_threads() : 1; }

// The holders alive, over all threads, and the count the first one found.
struct Holders {
  std::mutex mutex;
  int alive = 0;
  int own = 1;
};

Holders& holders() {
  static Holders h;
  return h;
}

}  // namespace

int own_blas_threads() {
  Holders& h = holders();
  const std::lock_guard<std::mutex> lock(h.mutex);
  return h.alive > 0 ? h.own : current_count();
}

int blas_threads() {
  Holders& h = holders();
  const std::lock_guard<std::mutex> lock(h.mutex);
  return current_count();
}

BlasThreads::BlasThreads(int threads) {
  Holders& h = holders();
  const std::lock_guard<std::mutex> lock(h.mutex);
  if (h.alive++ > 0 || !counted()) return;
  h.own = openblas_get_num_threads();
  const int count = std::clamp(threads, 1, h.own);
  if (count != h.own) openblas_set_num_threads(count);
  // The programs call BLAS from the thread that starts a loop and from the
  // loop's workers, which start after the first holder: no other thread is
  // in a BLAS call now, and the pool may be stopped.
  if (count == 1 && blas_thread_shutdown_ != nullptr) blas_thread_shutdown_();
}

BlasThreads::~BlasThreads() {
  Holders& h = holders();
  const std::lock_guard<std::mutex> lock(h.mutex);
  if (--h.alive > 0 || !counted()) return;
  if (openblas_get_num_threads() != h.own) openblas_set_num_threads(h.own);
}

}  // namespace cmn::lapack
