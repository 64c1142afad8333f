// Writing the lines the plug-in logged on records (and on check-array's
// logger) to the host log.
#ifndef KXSNAP_RECORDLOG_H
#define KXSNAP_RECORDLOG_H

#include <string>

#include "HostLog.h"
#include "HostModelState.h"

namespace kxsnap {

// Record lines go to the host log under "record N" and the line's context.
inline const std::string kRecordContext = "record ";

// Record lines count 0 detail, 1 progress, 2 error or warning; the host log
// counts -1 errors only ... 4 everything. Errors and warnings pass every
// threshold, detail is the first to go.
int hostLogLevel(int recordLevel);

// Writes one record line at its host level, stamped when it was logged.
void writeRecordLine(HostLog& log, const std::string& context, const kxhost::LogLine& line,
                     const std::string& text);

// The same line as text, for a host that keeps a log file of its own; ""
// when the configured level drops it.
std::string recordLogLine(const std::string& context, const kxhost::LogLine& line,
                          const std::string& text);

}  // namespace kxsnap

#endif  // KXSNAP_RECORDLOG_H
