/*
 * Builds operation names as the vendor prefix plus a suffix and gives DriverCall its two formatted
 * outputs: log lines go through logWithContext on the first record, errors through setError on the
 * record given, both under the call's operation name.
 */
#include "PureStorUtilsCall.h"

#include <cstdarg>
#include <cstdio>

#include "KXSOCodes.h"
#include "PureStorUtilsErrors.h"

namespace kxso {

std::string operationName(const char* suffix) {
  return std::string(kVendorName) + (suffix ? suffix : "");
}

DriverCall::DriverCall(const char* suffix, KXSO::SnapInfo** records_, short count_,
                       KXSO::KXOSUtil* util_, bool localMode_)
    : records(records_), count(count_), util(util_), localMode(localMode_),
      name_(operationName(suffix)) {}

void DriverCall::log(int level, const char* fmt, ...) const {
  char line[KXSO::HOST_BUFFER_SIZE] = {0};
  va_list args;
  va_start(args, fmt);
  // Text longer than HOST_BUFFER_LEN is cut; the zeroed buffer keeps it terminated.
  std::vsnprintf(line, KXSO::HOST_BUFFER_LEN, fmt, args);
  va_end(args);
  first()->logWithContext(level, context(), "%s", line);
}

void DriverCall::error(KXSO::SnapInfo* record, int code, const char* fmt, ...) const {
  char message[KXSO::ERROR_BUFFER_SIZE] = {0};
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(message, KXSO::ERROR_BUFFER_LIMIT, fmt, args);
  va_end(args);
  setError(record, code, context(), message);
}

}  // namespace kxso
