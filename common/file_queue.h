// Whole text files written by threads of their own, taken in the order in
// which they are queued, while the threads that made them go on (the
// stored self-energies of a transport call, formatted on the workers that
// compute them). Any thread may queue a file (with several writers, two
// files of one name queued close together may be written in either order). The text waiting or being written is
// bounded: a file waits to be queued while it would take more than the
// queue's bytes or files in flight (a larger file is taken alone). Each
// file is written whole or not at all (rewrite_file of common/text/text_file.h).
// A failed write is rethrown to every later write and to finish, so that it
// ends the run as a failure of a write on the calling thread would; the
// files queued after it are dropped.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cmn {

class FileQueue {
 public:
  // `writers` threads (at least one) write the files.
  FileQueue(std::size_t max_bytes, std::size_t max_files, int writers = 1);
  // Drops the files still waiting (call finish first where they are to be
  // written and failures reported), waits for those being written and
  // ends the writing threads.
  ~FileQueue();
  FileQueue(const FileQueue&) = delete;
  FileQueue& operator=(const FileQueue&) = delete;

  // Queues file `name` with the text of the pieces, one after the other;
  // waits for room first. Rethrows the failure of an earlier write.
  void write(std::string name, std::vector<std::string> pieces);
  // Waits until every queued file is written; rethrows a failure.
  void finish();

 private:
  struct File {
    std::string name;
    std::vector<std::string> pieces;
    std::size_t bytes = 0;
  };
  void run();

  const std::size_t max_bytes_, max_files_;
  std::mutex mutex_;
  std::condition_variable queued_, done_;
  std::deque<File> files_;
  std::size_t pending_ = 0;  // files queued or being written
  std::size_t bytes_ = 0;    // their bytes
  bool closing_ = false;
  std::exception_ptr failure_;
  std::vector<std::jthread> writers_;  // last: started once the rest is there
};

}  // namespace cmn
