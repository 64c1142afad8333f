// Runs a clean-up (stop a simulator, remove its folder) when the benchmark
// is ended by SIGINT, SIGTERM or SIGHUP, then ends the process with status
// 128 + the signal number. The signals are taken by a thread of its own
// with sigwait, so the clean-up runs in an ordinary context.
//
// REQUIRES: constructed before any other thread starts, since the signals
// must stay blocked in every thread. Once destroyed, the clean-up no longer
// runs; a later signal still ends the process.
#ifndef KXBENCH_STOPONSIGNAL_H
#define KXBENCH_STOPONSIGNAL_H

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kxbench {

class StopOnSignal {
 public:
  explicit StopOnSignal(std::function<void()> cleanup) : shared_(std::make_shared<Shared>()) {
    shared_->cleanup = std::move(cleanup);
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set, shared = shared_] {
      int sig = 0;
      sigwait(&set, &sig);
      std::lock_guard<std::mutex> lock(shared->mu);
      if (shared->cleanup) shared->cleanup();
      _exit(128 + sig);
    }).detach();
  }

  ~StopOnSignal() {
    std::lock_guard<std::mutex> lock(shared_->mu);
    shared_->cleanup = nullptr;
  }

  StopOnSignal(const StopOnSignal&) = delete;
  StopOnSignal& operator=(const StopOnSignal&) = delete;

 private:
  struct Shared {
    std::mutex mu;
    std::function<void()> cleanup;
  };
  std::shared_ptr<Shared> shared_;
};

}  // namespace kxbench

#endif  // KXBENCH_STOPONSIGNAL_H
