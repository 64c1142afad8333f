// reconcileSnaps: checks that each record's snapshot still exists and marks
// the ones that are gone as externally deleted. A record whose question
// could not be answered keeps its status.
#include <string>

#include "KXSOCodes.h"
#include "KXSODriver.h"
#include "KXSOPureStor.h"
#include "KXSOSnapRecord.h"
#include "PUREStorageAPI.h"
#include "PureStorUtils.h"

namespace {

// Marking a snapshot gone is the only status change this file makes. A record whose check fails
// keeps whatever status it had.
void markGone(KXSO::SnapInfo* record) { record->setStatus(KXSO::SNAP_EXTERNALLY_DELETED); }

// true when the array answered the question about the group snapshot.
bool checkGroupSnap(const kxso::DriverCall& call, KXSO::SnapInfo* record, ArrayBaseAPI* client,
                    const kxso::SnapRef& ref) {
  // Group-snapshot existence is asked through the FlashArray client, so any other array type
  // counts as unanswered. exists starts true, so the record is marked only on an explicit "does
  // not exist" answer.
  const std::string array = client->getArrayName();
  if (client->GetArrayType() != FLASHARRAY) {
    call.log(2, "Error in calling checkIfPrGroupSnapExistsOrNot with inputs Snap[%s] on array[%s]. "
                "Err[%s]", ref.groupSnap.c_str(), array.c_str(), "not a FlashArray");
    return false;
  }
  PureStorageAPI* flashArray = static_cast<PureStorageAPI*>(client);
  bool exists = true;
  if (!flashArray->checkIfPrGroupSnapExistsOrNot(ref.groupSnap, exists)) {
    call.log(2, "Error in calling checkIfPrGroupSnapExistsOrNot with inputs Snap[%s] on array[%s]. "
                "Err[%s]", ref.groupSnap.c_str(), array.c_str(), client->getErrorStr().c_str());
    return false;
  }
  if (!exists) {
    markGone(record);
    call.log(1, "Warning: Protection group snap [%s] does not exist on the array [%s].. marking as "
                "externally deleted", ref.groupSnap.c_str(), array.c_str());
  }
  return true;
}

// Same rule for a plain volume snapshot, asked through the generic client, so no array type check
// is needed.
bool checkVolumeSnap(const kxso::DriverCall& call, KXSO::SnapInfo* record, ArrayBaseAPI* client,
                     const kxso::SnapRef& ref) {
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
    markGone(record);
    call.log(1, "Warning: Snap [%s] of volume[%s] does not exist on the array [%s].. marking as "
                "externally deleted", ref.snapName.c_str(), ref.volName.c_str(), array.c_str());
  }
  return true;
}

// Everything up to the array client; false leaves the record unchecked.
bool readReconRecord(const kxso::DriverCall& call, short index, kxso::SnapRef& ref) {
  // Only a missing source name is reported as a record error; metadata and UUID failures are only
  // logged. The snapshot is looked up by its UUID, which becomes snapName.
  KXSO::SnapInfo* record = call.records[index];
  std::string source;
  if (!GetSourceDeviceName(record, source)) {
    call.error(record, KXSO::ERR_SOURCE_DEVICE_NAME, "Unable to get source device name.");
    return false;
  }
  call.log(1, "Source device[%d] name [%s].", index, source.c_str());
  if (!GetVolumeInfoFromSnapMetaData(record, ref.volName, ref.volSerial, ref.snapSerial,
                                     ref.groupSnap, false)) {
    call.log(2, "Unable to get volume and the array info for device[%s]", source.c_str());
    return false;
  }
  if (!kxso::readSnapUUID(record, ref.uuid)) {
    call.log(2, "Unable to get Snap UUID.");
    return false;
  }
  call.log(1, "Snap UUID[%s].", ref.uuid.c_str());
  ref.snapName = ref.uuid;
  return true;
}

// true when the record's snapshot question was answered.
bool reconcileRecord(const kxso::DriverCall& call, GenericAPICache& cache, short index) {
  KXSO::SnapInfo* record = call.records[index];
  call.log(1, "**************RECON**************");
  kxso::SnapRef ref;
  if (!readReconRecord(call, index, ref)) return false;
  std::string error;
  // The cache lives across the whole loop, so later records reuse what earlier ones put in it.
  // reconcileSnaps frees it after the last record.
  ArrayBaseAPI* client = cache.get(call.util, record, error, false);
  if (client == nullptr) {
    call.log(2, "Error in getting Pure Stor API handle.[%s]", error.c_str());
    return false;
  }
  client->setDiagLogging(client->getArrayConfigs().diagnosticLogging);
  if (kxso::followRenamedVolume(call, client, record, ref,
                                "Using volume name from pure api,volume name[%s],volume "
                                "serial[%s],snap serial[%s],snap name[%s]") ==
      kxso::Renamed::kUnformatted) {
    // A snap name the rename check cannot parse is treated as gone and counts as answered, so it
    // adds to the checked total.
    markGone(record);
    call.log(1, "Warning: snap name is not in proper format, marking snap as externally deleted,"
                "volume name[%s],volume serial[%s],snap serial[%s],snap name[%s]",
             ref.volName.c_str(), ref.volSerial.c_str(), ref.snapSerial.c_str(),
             ref.snapName.c_str());
    return true;
  }
  // A recorded group snapshot takes precedence; the volume snapshot is checked only when the group
  // name is empty.
  if (!ref.groupSnap.empty()) return checkGroupSnap(call, record, client, ref);
  return checkVolumeSnap(call, record, client, ref);
}

}  // namespace

int reconcileSnaps(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util, bool localMode) {
  kxso::DriverCall call(kxso::kOpRecon, records, count, util, localMode);
  int result = 1;
  // When openDriver returns false, the call ends with the code left in result, which starts at 1.
  if (!kxso::openDriver(call, KXSO::REMOTE_OP_RECON, "Num of devs for recon-[%d]", &result))
    return result;
  GenericAPICache cache;
  int checked = 0;
  // Every record is attempted even after failures. resultByCount then compares the answered
  // records with count to pick the return code.
  for (short i = 0; i < count; ++i)
    if (reconcileRecord(call, cache, i)) ++checked;
  cache.free();
  return kxso::endCall(call, kxso::resultByCount(count, checked));
}
