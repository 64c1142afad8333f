#include "SleepLog.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "HostLog.h"
#include "HostSleep.h"

namespace kxsnap {
namespace {

thread_local RecordedSleeps* tCurrent = nullptr;

// The process has one sleep hook: it is installed while any thread has a
// recorder or a counter lives, and sends each sleep to the recorder of the
// thread that sleeps.
std::mutex gHookMutex;
int gUsers = 0;
std::atomic<unsigned long> gSleepsBegun{0};

}  // namespace

struct SleepDispatch {
  static void sleep(unsigned int ms, const char* file, int line) {
    gSleepsBegun.fetch_add(1);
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

namespace {

void useHook() {
  std::lock_guard<std::mutex> lock(gHookMutex);
  if (gUsers++ == 0) kxplatform::setSleepHook(&SleepDispatch::sleep);
}

void releaseHook() {
  std::lock_guard<std::mutex> lock(gHookMutex);
  if (--gUsers == 0) kxplatform::setSleepHook(kxplatform::SleepHook());
}

}  // namespace

RecordedSleeps::RecordedSleeps() : outer_(tCurrent) {
  tCurrent = this;
  useHook();
}

RecordedSleeps::~RecordedSleeps() {
  tCurrent = outer_;
  releaseHook();
}

void RecordedSleeps::record(unsigned int ms) { sleeps_.push_back(ms); }

std::vector<unsigned int> RecordedSleeps::sleeps() const { return sleeps_; }

SleepCounter::SleepCounter() : start_(gSleepsBegun.load()) { useHook(); }

SleepCounter::~SleepCounter() { releaseHook(); }

unsigned long SleepCounter::count() const { return gSleepsBegun.load() - start_; }

}  // namespace kxsnap
