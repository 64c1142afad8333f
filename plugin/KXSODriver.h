// What every lifecycle driver shares beyond its call (PureStorUtilsCall.h):
// the common opening (validation, the opening lines, forwarding to a remote proxy) and
// the failed end that marks every unfinished record.
#ifndef KXSO_DRIVER_H
#define KXSO_DRIVER_H

#include <cstdint>
#include <string>

#include "KXSOOSUtil.h"
#include "KXSOSnapInfo.h"
#include "PureStorUtilsCall.h"

namespace kxso {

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
