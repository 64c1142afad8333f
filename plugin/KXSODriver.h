// What every lifecycle driver shares: the call it works on, the common
// opening (validation, the opening lines, forwarding to a remote proxy) and
// the failed end that marks every unfinished record.
#ifndef KXSO_DRIVER_H
#define KXSO_DRIVER_H

#include <cstdint>
#include <string>

#include "KXSOOSUtil.h"
#include "KXSOSnapInfo.h"

namespace kxso {

// One driver call. Every line it logs goes through the first record under
// the operation name ("Pure Storage FlashArray" + suffix), and so does
// every error it reports.
class DriverCall {
 public:
  DriverCall(const char* suffix, KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util,
             bool localMode);

  const std::string& name() const { return name_; }
  const char* context() const { return name_.c_str(); }
  // REQUIRES: the call was validated (openDriver or checkPassedInDevices).
  KXSO::SnapInfo* first() const { return records[0]; }

  // logWithContext on the first record under the operation name.
  void log(int level, const char* fmt, ...) const __attribute__((format(printf, 3, 4)));
  // setError on record under the operation name, message formatted into
  // the host's 2048-byte error buffer.
  void error(KXSO::SnapInfo* record, int code, const char* fmt, ...) const
      __attribute__((format(printf, 4, 5)));

  KXSO::SnapInfo** const records;
  const short count;
  KXSO::KXOSUtil* const util;
  const bool localMode;
  uint64_t operationId = 0;  // set by openDriver

 private:
  std::string name_;
};

// The common opening: validates the arguments, logs "Beginning [%s]
// Mode[%s]" and the count line (countFormat takes the count as its one %d),
// forwards a local call to the configured proxy as message remoteOp, and
// asks the host for the operation id. Returns true when the driver goes on
// locally; false with *result set when it must return at once (1 for
// invalid arguments, the proxy's result after forwarding).
bool openDriver(DriverCall& call, unsigned int remoteOp, const char* countFormat, int* result);

// A failed end: every record whose status is not successStatus gets
// failStatus.
void markUnfinished(KXSO::SnapInfo** records, short count, int successStatus, int failStatus);

// 0 when every record is at successStatus, 1 when none is, 2 otherwise.
int resultByStatus(KXSO::SnapInfo** records, short count, int successStatus);

// 0 when done is every one of count records, 1 when none, 2 otherwise.
int resultByCount(short count, int done);

// Logs the driver's last line, "End %s", "End %s with partial errors" or
// "End %s with errors" as result is 0, 2 or 1, and returns result.
int endCall(const DriverCall& call, int result);

}  // namespace kxso

#endif  // KXSO_DRIVER_H
