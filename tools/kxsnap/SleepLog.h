// --record-sleeps: while one lives, the plug-in's HostSleep calls made on
// the thread that made it return at once; each is written to the host log
// (milliseconds and caller) and kept for the step's report, so retry paths
// run in milliseconds in tests. Recorders on several threads (concurrent
// jobs) each see their own thread's sleeps only; a thread without one
// sleeps for real.
#ifndef KXSNAP_SLEEPLOG_H
#define KXSNAP_SLEEPLOG_H

#include <vector>

namespace kxsnap {

struct SleepDispatch;

class RecordedSleeps {
 public:
  RecordedSleeps();
  // The thread's sleeps are real again (or go to the recorder it had
  // before this one).
  ~RecordedSleeps();
  RecordedSleeps(const RecordedSleeps&) = delete;
  RecordedSleeps& operator=(const RecordedSleeps&) = delete;

  // The milliseconds of every sleep asked for so far on this recorder's
  // thread, in order.
  std::vector<unsigned int> sleeps() const;

 private:
  friend struct SleepDispatch;
  void record(unsigned int ms);

  RecordedSleeps* outer_;  // the thread's recorder before this one
  std::vector<unsigned int> sleeps_;  // touched by the owning thread only
};

// Counts the plug-in's HostSleep calls on every thread while one lives (the
// sleeps still happen, or are recorded): a waiting step's progress line
// shows them as waits.
class SleepCounter {
 public:
  SleepCounter();
  ~SleepCounter();
  SleepCounter(const SleepCounter&) = delete;
  SleepCounter& operator=(const SleepCounter&) = delete;

  // The sleeps begun since this counter was made. Thread-safe.
  unsigned long count() const;

 private:
  unsigned long start_;
};

}  // namespace kxsnap

#endif  // KXSNAP_SLEEPLOG_H
