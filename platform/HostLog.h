// The host debug log. Lines carry the time, the level and a context name.
// Logging never fails and never throws; lines above the configured level
// are dropped. Safe to use from several threads.
//
// Levels: -1 error, 0, 1, 2, 4 (4 the most detailed).
#ifndef KXPLATFORM_HOSTLOG_H
#define KXPLATFORM_HOSTLOG_H

#include <cstdarg>
#include <string>
#include <vector>

#include "KXPlatformConfig.h"

#if defined(__GNUC__)
#define KX_LOG_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))
#else
#define KX_LOG_PRINTF(fmt, args)
#endif

class KXPLATFORM_API HostLog {
 public:
  // The global instance: no context of its own.
  HostLog() noexcept;
  // A local instance: lines from debugLvl carry this context.
  explicit HostLog(const char* context) noexcept;
  ~HostLog();

  HostLog(const HostLog&) = delete;
  HostLog& operator=(const HostLog&) = delete;

  void debugLvl(int level, const char* fmt, ...) noexcept KX_LOG_PRINTF(3, 4);
  void DebugLvl(const char* context, int level, const char* fmt, ...) noexcept
      KX_LOG_PRINTF(4, 5);
  void vlog(const char* context, int level, const char* fmt, va_list args) noexcept;

  // Writes one line as it stands (no format). Used for texts that must not
  // be taken as a format.
  void write(const char* context, int level, const char* text) noexcept;
  // As write, stamped with the given time (milliseconds since the epoch,
  // UTC): for lines a host collected earlier and writes out now.
  void writeAt(const char* context, int level, const char* text, long long unixMillis) noexcept;

  // The time a line written now would carry, for writeAt.
  static long long nowMillis() noexcept;

 private:
  std::string context_;
};

namespace kxplatform {
// The line HostLog writes for a message (time, level, context, message,
// one newline), for a host that keeps logs of its own in the same form;
// "" when the configured level drops it.
KXPLATFORM_API std::string hostLogLine(const char* context, int level, const std::string& message);
// As above, stamped with the given time (milliseconds since the epoch, UTC).
KXPLATFORM_API std::string hostLogLine(const char* context, int level, const std::string& message,
                                       long long unixMillis);

// While one lives, every line the creating thread logs through HostLog is
// also kept here, whatever the configured level: a host learns what went
// wrong during its own call into the plug-in (which runs on its thread).
// Create and destroy on the same thread; instances nest.
class KXPLATFORM_API HostLogCapture {
 public:
  struct Line {
    int level = 0;
    long long unixMillis = 0;
    std::string context;
    std::string text;
  };

  HostLogCapture() noexcept;
  ~HostLogCapture();
  HostLogCapture(const HostLogCapture&) = delete;
  HostLogCapture& operator=(const HostLogCapture&) = delete;

  const std::vector<Line>& lines() const { return lines_; }
  // Called by HostLog: keeps a line on the calling thread's capture, if any.
  static void keep(const char* context, int level, const std::string& text, long long unixMillis);

 private:
  HostLogCapture* previous_;
  std::vector<Line> lines_;
};

}  // namespace kxplatform

#endif  // KXPLATFORM_HOSTLOG_H
