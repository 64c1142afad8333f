#include "RecordLog.h"

namespace kxsnap {

int hostLogLevel(int recordLevel) {
  if (recordLevel >= 2) return -1;
  if (recordLevel == 1) return 1;
  return 4;
}

void writeRecordLine(HostLog& log, const std::string& context, const kxhost::LogLine& line,
                     const std::string& text) {
  const long long when = line.unixMillis != 0 ? line.unixMillis : HostLog::nowMillis();
  log.writeAt(context.c_str(), hostLogLevel(line.level), text.c_str(), when);
}

}  // namespace kxsnap
