#include "SleepLog.h"

#include <mutex>

#include "HostLog.h"
#include "HostSleep.h"

namespace kxsnap {

struct RecordedSleeps::Shared {
  std::mutex mutex;
  std::vector<unsigned int> sleeps;
};

RecordedSleeps::RecordedSleeps() : shared_(std::make_shared<Shared>()) {
  std::shared_ptr<Shared> shared = shared_;
  kxplatform::setSleepHook([shared](unsigned int ms, const char* file, int line) {
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      shared->sleeps.push_back(ms);
    }
    HostLog log("kxsnap.sleep");
    log.DebugLvl("kxsnap.sleep", 1, "HostSleep [%u] ms from [%s:%d] recorded, not slept", ms,
                 file != nullptr ? file : "?", line);
  });
}

RecordedSleeps::~RecordedSleeps() { kxplatform::setSleepHook(kxplatform::SleepHook()); }

std::vector<unsigned int> RecordedSleeps::sleeps() const {
  std::lock_guard<std::mutex> lock(shared_->mutex);
  return shared_->sleeps;
}

}  // namespace kxsnap
