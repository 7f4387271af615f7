// Independent work items run on several threads while their results are
// taken up on the calling thread in item order, so that what the caller
// writes (progress lines, file rows) is the same as in a serial run.
#pragma once

#include <functional>

namespace cmn {

// Runs work(i, worker) for i = 1..n on `threads` threads (worker = 0 ..
// threads-1 names the thread, so that each one keeps its own workspace) and
// consume(i) on the calling thread for i = 1..n in order, each as soon as
// item i is done. With one thread everything runs on the calling thread,
// work(i) then consume(i). An exception from work(i) is rethrown on the
// calling thread when consume would take item i; later items are abandoned.
// While the items run, BLAS and LAPACK use no threads of their own.
void ordered_parallel_for(int n, int threads, const std::function<void(int i, int worker)>& work,
                          const std::function<void(int i)>& consume);

// The number of threads for independent work items: TESK_THREADS when it
// is set to a positive number, otherwise the number the machine offers.
int available_threads();

}  // namespace cmn
