/*
 * Draws and wipes the in-place progress line on a terminal. StepProgress runs a thread that
 * redraws the line once per period until the StepProgress is destroyed.
 */
#include "Progress.h"

#include <unistd.h>

namespace kxsnap {

void ProgressWriter::show(const std::string& step, long seconds, unsigned long waits) {
  if (!terminal_) return;
  std::string text = "\rkxsnap: " + step + ": " + std::to_string(seconds) + " s";
  if (waits > 0) text += ", " + std::to_string(waits) + (waits == 1 ? " wait" : " waits");
  // Erase what a longer line before left standing.
  std::fprintf(out_, "%s\033[K", text.c_str());
  std::fflush(out_);
  shown_ = true;
}

void ProgressWriter::clear() {
  if (!terminal_ || !shown_) return;
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
  shown_ = false;
}

StepProgress::StepProgress(ProgressWriter writer, std::string step,
                           std::chrono::milliseconds period)
    : writer_(writer),
      step_(std::move(step)),
      period_(period),
      start_(std::chrono::steady_clock::now()) {
  // The thread starts in the constructor body, after every member it reads has been initialised.
  thread_ = std::thread([this] { run(); });
}

StepProgress::~StepProgress() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    done_ = true;
  }
  // The line is wiped only after join, so the thread cannot draw it again once it has been
  // cleared.
  wake_.notify_all();
  thread_.join();
  writer_.clear();
}

void StepProgress::run() {
  std::unique_lock<std::mutex> lock(mu_);
  // wait_for returns true once done_ is set, which ends the loop. On each timeout it returns
  // false, and the line is drawn with the whole seconds since start_; for example, 2,400 ms shows
  // as "2 s".
  while (!wake_.wait_for(lock, period_, [this] { return done_; })) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::steady_clock::now() - start_);
    writer_.show(step_, static_cast<long>(elapsed.count()), waits_.count());
  }
}

bool stderrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

}  // namespace kxsnap
