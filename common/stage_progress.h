// How far a long stage has come, on the terminal's status line
// (common/text/text_status_line.h) while the stage runs:
//
//   transport 1:05  population step 2/10  Born pass 3/5  Green's functions 1234/5000
//
// the stage's name, the time since it began (m:ss, or h:mm:ss), its current
// phase and the items of that phase done of their number. A thread of its
// own redraws the line four times a second, and once at the start; the line
// is wiped when the object goes. When standard error is no terminal nothing
// is drawn and no thread is started: the object only counts.
//
// The items of a phase may be done on any thread (item_done is one atomic
// increment); the phases are begun on the thread that owns the object.
#pragma once

#include <memory>
#include <string>

namespace cmn {

class StageProgress {
 public:
  // The stage and its first phase of `total` items (none or fewer: a
  // phase without a count).
  StageProgress(std::string stage, std::string phase, long total);
  ~StageProgress();
  StageProgress(const StageProgress&) = delete;
  StageProgress& operator=(const StageProgress&) = delete;

  // The next phase, of `total` items, none of them done; the previous
  // phase's items must all be done (its parallel loop has returned).
  void begin(std::string phase, long total);
  // One item of the current phase is done; from any thread.
  void item_done();

  // The line as it is drawn, for an elapsed time in seconds (the count
  // only when total > 0).
  static std::string line(const std::string& stage, double seconds, const std::string& phase, long done, long total);

  class Reporter;

 private:
  std::unique_ptr<Reporter> reporter_;
};

}  // namespace cmn
