// revertSnaps: overwrites each record's source volume with its snapshot.
// The first record that fails ends the call; later records are untouched.
#include <string>

#include "KXSOCodes.h"
#include "KXSODriver.h"
#include "KXSOPureStor.h"
#include "KXSOSnapRecord.h"
#include "PUREStorageAPI.h"
#include "PureStorUtils.h"

namespace {

// Everything up to the array client; false ends the call.
bool readRevertRecord(const kxso::DriverCall& call, short index, kxso::SnapRef& ref) {
  // Every failure here ends the call. NFS source devices are refused outright, and each failure
  // other than a missing source name is reported as a record error.
  KXSO::SnapInfo* record = call.records[index];
  std::string source;
  if (!GetSourceDeviceName(record, source)) {
    call.log(2, "Unable to get source device name.");
    return false;
  }
  call.log(1, "Source device[%d] name [%s].", index, source.c_str());
  if (SourceDeviceAttribs(source).isSrcNFSDevice()) {
    call.error(record, KXSO::ERR_REVERT, "Revert operation is not supported on this device[%s]",
               source.c_str());
    return false;
  }
  if (!GetVolumeInfoFromSnapMetaData(record, ref.volName, ref.volSerial, ref.snapSerial,
                                     ref.groupSnap, false)) {
    call.error(record, KXSO::ERR_REVERT, "Unable to get volume and the array info for device[%s]",
               source.c_str());
    return false;
  }
  if (!kxso::readSnapUUID(record, ref.uuid)) {
    call.error(record, KXSO::ERR_REVERT, "Unable to get Snap UUID.");
    return false;
  }
  call.log(1, "Snap UUID[%s].", ref.uuid.c_str());
  ref.snapName = ref.uuid;
  return true;
}

// Unlike reconcile, a missing snapshot is an error that fails the record and stops the call. A
// failed query is only logged, but it also returns false.
bool checkSnapIsThere(const kxso::DriverCall& call, KXSO::SnapInfo* record,
                      PureStorageAPI* client, const kxso::SnapRef& ref) {
  PS_SnapInfo request = ref.request();
  const std::string array = client->getArrayName();
  bool exists = true;
  if (!client->checkIfSnapExistsOrNot(request, exists)) {
    call.log(2, "Error in calling checkIfSnapExistsOrNot with inputs Snap[%s], vol[%s] on "
                "array[%s]. Err[%s]", ref.snapName.c_str(), ref.volName.c_str(), array.c_str(),
             client->getErrorStr().c_str());
    return false;
  }
  if (!exists) {
    call.error(record, KXSO::ERR_REVERT, "Snap [%s] of volume[%s] does not exist on the array [%s]. "
               "Err[%s]", ref.snapName.c_str(), ref.volName.c_str(), array.c_str(),
               client->getErrorStr().c_str());
    return false;
  }
  return true;
}

bool revertRecord(const kxso::DriverCall& call, PureAPICache& cache, short index) {
  KXSO::SnapInfo* record = call.records[index];
  call.log(1, "**************REVERT**************");
  // Set up front so that every early return leaves the record marked REVERT_FAILED. Only a
  // completed overwrite replaces it with VOLUME_REVERTED.
  record->setStatus(KXSO::REVERT_FAILED);
  kxso::SnapRef ref;
  if (!readRevertRecord(call, index, ref)) return false;
  std::string error;
  PureStorageAPI* client = cache.get(call.util, record, error, true);
  if (client == nullptr) {
    call.error(record, KXSO::ERR_REVERT, "Error in initializing Pure Stor API.[%s]", error.c_str());
    return false;
  }
  client->setDiagLogging(client->getPureArrayConfigs().diagnosticLogging);
  // A snap name the rename check cannot parse cannot be reverted. It is both logged and reported
  // as a record error.
  if (kxso::followRenamedVolume(call, client, record, ref,
                                "Using volume name from pure api, volume name[%s],volume "
                                "serial[%s],snap serial[%s],snap name[%s]") ==
      kxso::Renamed::kUnformatted) {
    call.log(2, "Error: snap name is not in proper format, volume name[%s],volume serial[%s],snap "
                "serial[%s],snap name[%s]", ref.volName.c_str(), ref.volSerial.c_str(),
             ref.snapSerial.c_str(), ref.snapName.c_str());
    call.error(record, KXSO::ERR_REVERT, "Error: revert operation failed ,snap name [%s] of "
               "volume[%s] is not in proper format]", ref.snapName.c_str(), ref.volName.c_str());
    return false;
  }
  if (!checkSnapIsThere(call, record, client, ref)) return false;
  PS_SnapInfo overwrite;
  // The target named in cloneVolName is the record's own source volume, so the snapshot's data is
  // written over that volume rather than into a new one.
  overwrite.cloneVolName = ref.volName;
  overwrite.snapName = ref.snapName;
  if (!client->createVolumeFromSnap(overwrite, "--", true)) {
    call.error(record, KXSO::ERR_REVERT, "Error during revert of volume[%s] from snap[%s] on "
               "array[%s]. Err[%s]", ref.volName.c_str(), ref.snapName.c_str(),
               client->getArrayName().c_str(), client->getErrorStr().c_str());
    return false;
  }
  record->setStatus(KXSO::VOLUME_REVERTED);
  return true;
}

}  // namespace

int revertSnaps(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util, bool localMode) {
  kxso::DriverCall call(kxso::kOpRevert, records, count, util, localMode);
  int result = 1;
  if (!kxso::openDriver(call, KXSO::REMOTE_OP_REVERT, "Num of devs for revert-[%d]", &result))
    return result;
  PureAPICache cache;
  int reverted = 0;
  // The loop condition stops at the first failed record, so reverted equals the number of leading
  // successes. Example: 4 records failing at the third gives 2, and the fourth is never touched.
  for (short i = 0; i < count && revertRecord(call, cache, i); ++i) ++reverted;
  cache.free();
  return kxso::endCall(call, kxso::resultByCount(count, reverted));
}
