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

int prepareDevices(KXSO::SnapInfo** r, short c, KXSO::KXOSUtil* u) {
  return notAvailable(kxso::kOpPrepare, KXSO::ERR_IDENTIFICATION, r, c, u);
}
int processVPDInfo(KXSO::SnapInfo** r, short c, KXSO::KXOSUtil* u) {
  return notAvailable(kxso::kOpProcessVpd, KXSO::ERR_IDENTIFICATION, r, c, u);
}
int prepareRemoteSnaps(KXSO::SnapInfo** r, short c, KXSO::KXOSUtil* u, bool) {
  return notAvailable(kxso::kOpPrepareRemote, KXSO::ERR_IDENTIFICATION, r, c, u);
}
int snapDevices(KXSO::SnapInfo** r, short c, KXSO::KXOSUtil* u, bool) {
  return notAvailable(kxso::kOpCreate, KXSO::ERR_SNAP, r, c, u);
}
int postSnapDevices(KXSO::SnapInfo** r, short c, KXSO::KXOSUtil* u, bool) {
  return notAvailable(kxso::kOpPostSnap, KXSO::ERR_SNAP, r, c, u);
}
int deleteSnaps(KXSO::SnapInfo** r, short c, KXSO::KXOSUtil* u, bool) {
  return notAvailable(kxso::kOpDelete, KXSO::ERR_DELETE, r, c, u);
}
int revertSnaps(KXSO::SnapInfo** r, short c, KXSO::KXOSUtil* u, bool) {
  return notAvailable(kxso::kOpRevert, KXSO::ERR_REVERT, r, c, u);
}
int reconcileSnaps(KXSO::SnapInfo** r, short c, KXSO::KXOSUtil* u, bool) {
  return notAvailable(kxso::kOpRecon, KXSO::ERR_SNAP, r, c, u);
}
int execSnapEngineOp(KXSO::SnapInfo** r, short c, KXSO::KXOSUtil* u) {
  return notAvailable(kxso::kOpExecOp, KXSO::ERR_IDENTIFICATION, r, c, u);
}
