// A step that waits (the plug-in retrying, a slow array) shows that it is
// still at work: on a terminal only, one line on standard error rewritten
// in place ("kxsnap: snap: 12 s, 3 waits") and wiped when the step ends.
// Anything that is not a terminal (a file, a pipe, a test's capture) gets
// nothing, so logs and parsed output stay as they were.
#ifndef KXSNAP_PROGRESS_H
#define KXSNAP_PROGRESS_H

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "SleepLog.h"

namespace kxsnap {

// Writes and wipes the line; does nothing unless terminal is true.
class ProgressWriter {
 public:
  ProgressWriter(FILE* out, bool terminal) : out_(out), terminal_(terminal) {}
  // "\rkxsnap: STEP: N s[, W waits]" over the line written before.
  void show(const std::string& step, long seconds, unsigned long waits);
  // Wipes the line, if one was shown.
  void clear();

 private:
  FILE* out_;
  bool terminal_;
  bool shown_ = false;
};

// While it lives, shows the step's progress every period, from the first
// period on (a step done sooner shows nothing), counting the plug-in's
// sleeps as waits. Its own thread writes; the destructor stops it and
// wipes the line.
class StepProgress {
 public:
  StepProgress(ProgressWriter writer, std::string step,
               std::chrono::milliseconds period = std::chrono::seconds(1));
  ~StepProgress();
  StepProgress(const StepProgress&) = delete;
  StepProgress& operator=(const StepProgress&) = delete;

 private:
  void run();

  ProgressWriter writer_;
  const std::string step_;
  const std::chrono::milliseconds period_;
  const std::chrono::steady_clock::time_point start_;
  SleepCounter waits_;
  std::mutex mu_;
  std::condition_variable wake_;
  bool done_ = false;  // guarded by mu_
  std::thread thread_;
};

// Whether standard error is a terminal.
bool stderrIsTerminal();

}  // namespace kxsnap

#endif  // KXSNAP_PROGRESS_H
