/*
 * Formats host log lines and writes them to one process-wide sink. Each HostLog call formats its
 * message, then emit hands it first to the calling thread's innermost HostLogCapture, whatever its
 * level, and then, if hostLogLine keeps it at the configured level, to LogSink, which writes and
 * flushes it under one mutex. The sink reopens its file whenever the configured file name changes,
 * and falls back to stderr when there is no file. HostLog's methods swallow every exception, so
 * logging never throws.
 */
#include "HostLog.h"

#include <sys/time.h>

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace {

// One sink for every HostLog of the process. The target follows the
// configuration: a changed log file is opened on the next line.
class LogSink {
 public:
  static LogSink& instance() {
    static LogSink* sink = new LogSink();  // never destroyed: usable at exit
    return *sink;
  }

  void writeLine(const std::string& line) noexcept {
    std::lock_guard<std::mutex> lock(mutex_);
    // target runs under the lock because it may close and reopen file_; flushing each line leaves
    // whole lines in the file if the process dies.
    FILE* out = target();
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
  }

 private:
  FILE* target() noexcept {
    std::string wanted;
    try {
      wanted = kxplatform::logFile();
    } catch (...) {
      return stderr;
    }
    // The file is reopened only when the name changes, not on each line; an empty name or a failed
    // open sends lines to stderr.
    if (wanted != path_) {
      if (file_ != nullptr) std::fclose(file_);
      file_ = wanted.empty() ? nullptr : std::fopen(wanted.c_str(), "a");
      path_ = wanted;
    }
    return file_ != nullptr ? file_ : stderr;
  }

  std::mutex mutex_;
  std::string path_;
  FILE* file_ = nullptr;
};

long long clockMillis() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  // For example, tv_sec 5 and tv_usec 123456 give 5123.
  return static_cast<long long>(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

std::string timestamp(long long unixMillis) {
  const time_t seconds = static_cast<time_t>(unixMillis / 1000);
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(unixMillis % 1000));
  return buf;
}

std::string formatMessage(const char* fmt, va_list args) {
  if (fmt == nullptr) return std::string();
  va_list copy;
  // vsnprintf consumes a va_list, and args is still needed for the second pass.
  va_copy(copy, args);
  char small[512];
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  // A formatting error logs the format string itself, so the line is not lost.
  if (n < 0) return std::string(fmt);
  // n excludes the terminating NUL, so n = 600 allocates 601 bytes and formats a second time.
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, n);
  std::vector<char> big(static_cast<size_t>(n) + 1);
  std::vsnprintf(big.data(), big.size(), fmt, args);
  return std::string(big.data(), n);
}

void emit(const char* context, int level, const std::string& message, long long unixMillis) {
  // Capture comes before the level check, so captured lines include the ones the level drops.
  kxplatform::HostLogCapture::keep(context, level, message, unixMillis);
  const std::string line = kxplatform::hostLogLine(context, level, message, unixMillis);
  if (!line.empty()) LogSink::instance().writeLine(line);
}

}  // namespace

namespace kxplatform {

std::string hostLogLine(const char* context, int level, const std::string& message) {
  return hostLogLine(context, level, message, clockMillis());
}

std::string hostLogLine(const char* context, int level, const std::string& message,
                        long long unixMillis) {
  // For example, with logLevel 1, lines at levels 2 and 4 come back empty.
  if (level > logLevel()) return std::string();
  std::string line = timestamp(unixMillis);
  line += " L";
  line += std::to_string(level);
  line += " [";
  line += context ? context : "";
  line += "] ";
  line += message;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  line += '\n';
  return line;
}

namespace {
thread_local HostLogCapture* tCapture = nullptr;
}  // namespace

// Each new capture becomes the thread's innermost one; the destructor restores the previous one,
// which is why captures must nest on one thread.
HostLogCapture::HostLogCapture() noexcept : previous_(tCapture) { tCapture = this; }

HostLogCapture::~HostLogCapture() { tCapture = previous_; }

void HostLogCapture::keep(const char* context, int level, const std::string& text,
                          long long unixMillis) {
  if (tCapture == nullptr) return;
  // Only the innermost capture gets the line; outer captures do not.
  tCapture->lines_.push_back(Line{level, unixMillis, context ? context : "", text});
}

}  // namespace kxplatform

HostLog::HostLog() noexcept = default;

HostLog::HostLog(const char* context) noexcept {
  try {
    // The assignment may throw bad_alloc; if it does, context_ stays empty.
    if (context != nullptr) context_ = context;
  } catch (...) {
  }
}

HostLog::~HostLog() = default;

void HostLog::vlog(const char* context, int level, const char* fmt, va_list args) noexcept {
  try {
    emit(context, level, formatMessage(fmt, args), clockMillis());
  } catch (...) {
  }
}

void HostLog::write(const char* context, int level, const char* text) noexcept {
  writeAt(context, level, text, clockMillis());
}

void HostLog::writeAt(const char* context, int level, const char* text,
                      long long unixMillis) noexcept {
  try {
    emit(context, level, text ? text : "", unixMillis);
  } catch (...) {
  }
}

long long HostLog::nowMillis() noexcept { return clockMillis(); }

void HostLog::debugLvl(int level, const char* fmt, ...) noexcept {
  va_list args;
  va_start(args, fmt);
  vlog(context_.c_str(), level, fmt, args);
  va_end(args);
}

void HostLog::DebugLvl(const char* context, int level, const char* fmt, ...) noexcept {
  va_list args;
  va_start(args, fmt);
  vlog(context, level, fmt, args);
  va_end(args);
}
