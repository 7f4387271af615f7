// Independent work items on several threads. The items are handed out in
// increasing order; what they compute goes to places of their own, and what
// is put together from them (sums, progress lines, file rows) is put
// together on the calling thread in item order, so that every result is
// the same, to the bit, as in a serial run whatever the number of threads.
#pragma once

#include <functional>
#include <vector>

namespace cmn {

// Runs work(i, worker) for i = 1..n on `threads` threads (worker = 0 ..
// threads-1 names the thread, so that each one keeps its own workspace) and
// consume(i) on the calling thread for i = 1..n in order, each as soon as
// item i is done: the place for a sum over the items in a fixed order. With
// one thread everything runs on the calling thread, work(i) then
// consume(i). An exception from work(i) is rethrown on the calling thread
// when consume would take item i; later items are abandoned.
// While the items run, each BLAS and LAPACK call runs on `blas_threads`
// threads (cmn::lapack::BlasThreads), by default on the calling one.
void ordered_parallel_for(int n, int threads, const std::function<void(int i, int worker)>& work,
                          const std::function<void(int i)>& consume, int blas_threads = 1);

// ordered_parallel_for without anything to take up: returns when every item
// is done. An exception is rethrown as there, that of the first failing
// item in item order.
void parallel_for(int n, int threads, const std::function<void(int i, int worker)>& work);

// parallel_for for work that calls no BLAS or LAPACK: the threads of BLAS
// are left as they are, so that it may run beside a BLAS call of another
// thread (the text of a stored matrix formatted while the grid points'
// products run).
void parallel_blocks(int n, int threads, const std::function<void(int i, int worker)>& work);

// The number of workers that a loop of n items on `threads` threads runs:
// `threads`, at least 1 and at most n (or 1 when there is no item).
int loop_workers(int n, int threads);

// parallel_for with a scratch per worker: work(i, scratch) gets the one of
// the worker that runs item i. The caller keeps `scratch` from one loop to
// the next, so that the storage a worker's scratch has grown to is reused;
// it is lengthened to one element per worker when shorter.
template <class Scratch, class Work>
void parallel_for(int n, int threads, std::vector<Scratch>& scratch, Work&& work) {
  const int workers = loop_workers(n, threads);
  if (scratch.size() < std::size_t(workers)) scratch.resize(std::size_t(workers));
  parallel_for(n, workers, [&](int i, int worker) { work(i, scratch[std::size_t(worker)]); });
}

// ordered_parallel_for over the points first..last of a grid: work(point,
// worker) on the workers and consume(point) on the calling thread in
// increasing order. Nothing runs when last < first. The cores of BLAS are
// shared out among the points: each BLAS call of a point runs on
// blas_threads_per_point of them.
void for_grid_points(int first, int last, int threads, const std::function<void(int, int)>& work,
                     const std::function<void(int)>& consume);

// The BLAS threads of each of `points` grid points: BLAS's own count
// divided by the points, at least 1. A grid of one point (or of fewer
// points than BLAS has threads) runs its matrix products and inversions on
// the cores the points leave. The count depends on the points alone, not
// on the threads that run them, so the results do not either.
int blas_threads_per_point(int points);

// The number of threads for independent work items, here and wherever the
// programs split their work: TESK_THREADS when it is set to a positive
// number, otherwise the number of cores the machine offers. The only place
// that reads TESK_THREADS.
int available_threads();

}  // namespace cmn
