/*
 * Maps record-line levels to host-log levels, and writes or formats record lines stamped with the
 * line's own time, or with the current time when the line has none.
 */
#include "RecordLog.h"

namespace kxsnap {

// A level of 2 or more maps to -1, 1 maps to 1, and 0 or lower maps to 4.
int hostLogLevel(int recordLevel) {
  if (recordLevel >= 2) return -1;
  if (recordLevel == 1) return 1;
  return 4;
}

namespace {

long long loggedAt(const kxhost::LogLine& line) {
  return line.unixMillis != 0 ? line.unixMillis : HostLog::nowMillis();
}

}  // namespace

void writeRecordLine(HostLog& log, const std::string& context, const kxhost::LogLine& line,
                     const std::string& text) {
  log.writeAt(context.c_str(), hostLogLevel(line.level), text.c_str(), loggedAt(line));
}

std::string recordLogLine(const std::string& context, const kxhost::LogLine& line,
                          const std::string& text) {
  return kxplatform::hostLogLine(context.c_str(), hostLogLevel(line.level), text, loggedAt(line));
}

}  // namespace kxsnap
