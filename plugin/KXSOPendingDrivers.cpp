// Drivers not built yet. Each validates its arguments like every driver and
// then fails, reporting why on the first record so the host sees the reason
// on the record too. Each is removed from here when its driver lands.
#include "KXSOCodes.h"
#include "KXSODriver.h"
#include "KXSOPureStor.h"
#include "PureStorUtilsErrors.h"

namespace {

int notAvailable(const char* suffix, int code, KXSO::SnapInfo** records, short count,
                 KXSO::KXOSUtil* util) {
  if (!checkPassedInDevices(records, count, util)) return 1;
  kxso::DriverCall call(suffix, records, count, util, true);
  call.error(call.first(), code, "%s is not available in this build of the plug-in",
             call.context());
  return 1;
}

}  // namespace

int mapSnaps(KXSO::SnapInfo** r, short c, KXSO::KXOSUtil* u) {
  return notAvailable(kxso::kOpMap, KXSO::ERR_MOUNT, r, c, u);
}
int unmapSnaps(KXSO::SnapInfo** r, short c, KXSO::KXOSUtil* u) {
  return notAvailable(kxso::kOpUnmap, KXSO::ERR_UNMOUNT, r, c, u);
}
int execSnapEngineOp(KXSO::SnapInfo** r, short c, KXSO::KXOSUtil* u) {
  return notAvailable(kxso::kOpExecOp, KXSO::ERR_IDENTIFICATION, r, c, u);
}
int identifyDevices(KXSO::SnapInfo** r, short c, KxsoDeviceMap*, int, short*,
                    KXSO::KXOSUtil* u) {
  return notAvailable(kxso::kOpIdentifyDevices, KXSO::ERR_IDENTIFY_MOUNTED, r, c, u);
}
