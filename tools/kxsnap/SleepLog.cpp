#include "SleepLog.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "HostLog.h"
#include "HostSleep.h"

namespace kxsnap {
namespace {

thread_local RecordedSleeps* tCurrent = nullptr;

// The process has one sleep hook: it is installed while any thread has a
// recorder, and sends each sleep to the recorder of the thread that sleeps.
std::mutex gHookMutex;
int gRecorders = 0;

}  // namespace

struct SleepDispatch {
  static void sleep(unsigned int ms, const char* file, int line) {
    RecordedSleeps* r = tCurrent;
    if (r == nullptr) {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      return;
    }
    r->record(ms);
    HostLog log("kxsnap.sleep");
    log.DebugLvl("kxsnap.sleep", 1, "HostSleep [%u] ms from [%s:%d] recorded, not slept", ms,
                 file != nullptr ? file : "?", line);
  }
};

RecordedSleeps::RecordedSleeps() : outer_(tCurrent) {
  tCurrent = this;
  std::lock_guard<std::mutex> lock(gHookMutex);
  if (gRecorders++ == 0) kxplatform::setSleepHook(&SleepDispatch::sleep);
}

RecordedSleeps::~RecordedSleeps() {
  tCurrent = outer_;
  std::lock_guard<std::mutex> lock(gHookMutex);
  if (--gRecorders == 0) kxplatform::setSleepHook(kxplatform::SleepHook());
}

void RecordedSleeps::record(unsigned int ms) { sleeps_.push_back(ms); }

std::vector<unsigned int> RecordedSleeps::sleeps() const { return sleeps_; }

}  // namespace kxsnap
