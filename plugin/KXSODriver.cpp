/*
 * Holds the opening and closing steps the lifecycle drivers share. openDriver either forwards the
 * call to a remote proxy or lets the driver run locally. markUnfinished and the result helpers
 * turn record statuses or a count into the 0/1/2 result, and endCall logs the closing line for it.
 */
#include "KXSODriver.h"

#include <cstdarg>
#include <cstdio>

#include "KXSOCodes.h"
#include "KXSOPureStor.h"
#include "PureStorUtilsErrors.h"
#include "PureStorUtilsRemote.h"

namespace kxso {

bool openDriver(DriverCall& call, unsigned int remoteOp, const char* countFormat, int* result) {
  // With invalid arguments nothing is logged, so no Beginning line appears.
  if (!checkPassedInDevices(call.records, call.count, call.util)) {
    *result = 1;
    return false;
  }
  call.log(1, "Beginning [%s] Mode[%s]", call.context(), modeName(call.localMode));
  call.log(1, countFormat, call.count);
  const std::string proxy = remoteProxyFor(call.first(), call.context(), call.localMode);
  // A non-empty proxy means the work runs elsewhere. The proxy's result becomes the driver's, and
  // returning false stops the driver from also running locally; operationId is then never fetched.
  if (!proxy.empty()) {
    std::string response;
    *result = sendToRemotePX(call.records, call.count, call.util, call.context(), proxy,
                             remoteOp, std::string(), response);
    return false;
  }
  call.operationId = call.util->getOperationId();
  return true;
}

void markUnfinished(KXSO::SnapInfo** records, short count, int successStatus, int failStatus) {
  for (short i = 0; i < count; ++i)
    if (records[i]->getStatus() != successStatus) records[i]->setStatus(failStatus);
}

int resultByStatus(KXSO::SnapInfo** records, short count, int successStatus) {
  int done = 0;
  for (short i = 0; i < count; ++i)
    if (records[i]->getStatus() == successStatus) ++done;
  return resultByCount(count, done);
}

int resultByCount(short count, int done) {
  // Because the test is done >= count, count 0 with done 0 gives 0. For example, count 3 with done
  // 1 gives 2.
  if (done >= count) return 0;
  return done == 0 ? 1 : 2;
}

int endCall(const DriverCall& call, int result) {
  call.log(1, "End %s%s", call.context(),
           result == 0 ? "" : result == 2 ? " with partial errors" : " with errors");
  return result;
}

}  // namespace kxso
