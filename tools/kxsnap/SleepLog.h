// --record-sleeps: while one lives, the plug-in's HostSleep calls return at
// once; each is written to the host log (milliseconds and caller) and kept
// for the step's report, so retry paths run in milliseconds in tests.
#ifndef KXSNAP_SLEEPLOG_H
#define KXSNAP_SLEEPLOG_H

#include <memory>
#include <vector>

namespace kxsnap {

class RecordedSleeps {
 public:
  RecordedSleeps();
  // Restores the real sleep.
  ~RecordedSleeps();
  RecordedSleeps(const RecordedSleeps&) = delete;
  RecordedSleeps& operator=(const RecordedSleeps&) = delete;

  // The milliseconds of every sleep asked for so far, in order.
  std::vector<unsigned int> sleeps() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace kxsnap

#endif  // KXSNAP_SLEEPLOG_H
