/*
 * Maps and unmaps NFS file-system snapshots of FlashBlade records. mapNFSSnaps walks the records,
 * skips those whose source device is not NFS, and hands each NFS record to ArrayMapOPForNFS. That
 * function either forwards the check to a remote proxy by record index, or reads the record's
 * metadata and confirms on the array that the file system and its snapshot exist. A confirmed
 * record then gets a device name that points into the export's .snapshot directory.
 * HandleRemoteNFSMap is the proxy's entry point: it turns the forwarded index back into a record
 * and runs the same check as a non-local call. unmapNFSSnaps only resets the records' status and
 * device names.
 */
#include "PureStorUtilsNFS.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "ArrayBaseAPI.h"
#include "KXSOCodes.h"
#include "PureStorUtilsCall.h"
#include "PureStorUtilsRecord.h"
#include "PureStorUtilsConfig.h"
#include "PureStorUtilsErrors.h"
#include "PureStorUtilsMount.h"
#include "PureStorUtilsRemote.h"
#include "PureStorUtilsStrings.h"

namespace {

const char kArrayContext[] = "ArrayMapOPForNFS";
const char kHandlerContext[] = "HandleRemotNFSMap";

// Sets MAP_FAILED and returns false, so each error path can end with a single return
// failed(record).
bool failed(KXSO::SnapInfo* record) {
  record->setStatus(KXSO::MAP_FAILED);
  return false;
}

// The record's file system, snapshot and source-device name; each failure
// sets its error and status 11.
struct NfsRecord {
  std::string source, fsName, volSerial, snapSerial, groupSnap, snapName;
};

// Reads, in order, the source-device name, the volume metadata and the snapshot UUID into r, and
// stops at the first one that cannot be read. Later steps need the file-system name and the UUID;
// the source name is used here only for logging and error text.
bool readNfsRecord(KXSO::SnapInfo* log, KXSO::SnapInfo* record, NfsRecord& r) {
  if (!GetSourceDeviceName(record, r.source)) {
    setError(record, KXSO::ERR_SOURCE_DEVICE_NAME, kArrayContext,
             "Unable to get source device name.");
    return failed(record);
  }
  log->logWithContext(1, kArrayContext, "Source device name [%s].", r.source.c_str());
  if (!GetVolumeInfoFromSnapMetaData(record, r.fsName, r.volSerial, r.snapSerial, r.groupSnap,
                                     false)) {
    setErrorF(record, KXSO::ERR_MAP_PREPARATION, kArrayContext,
              "Failed to get volume and the array info for device[%s]", r.source.c_str());
    return failed(record);
  }
  log->logWithContext(
      1, kArrayContext,
      "GetVolumeInfoFromSnapMetaData::Vol Name[%s] Vol Serial[%s] Snap Serial[%s] PrGroup Snap [%s]",
      r.fsName.c_str(), r.volSerial.c_str(), r.snapSerial.c_str(), r.groupSnap.c_str());
  if (!kxso::readSnapUUID(record, r.snapName)) {
    setError(record, KXSO::ERR_MOUNT, kArrayContext, "Unable to get Snap UUID.");
    return failed(record);
  }
  log->logWithContext(1, kArrayContext, "Snap UUID[%s].", r.snapName.c_str());
  record->setStatus(KXSO::MAP_FAILED);
  return true;
}

// The file system, then its snapshot, on the FlashBlade.
bool checkOnArray(ArrayBaseAPI* api, KXSO::SnapInfo* record, const NfsRecord& r) {
  bool exists = false;
  std::string serial;
  // A call that succeeds but reports the file system absent is treated like a failed call, so both
  // produce the same error, carrying the API's error text.
  if (!api->checkIfVolWithSourceNameExists(r.fsName, "", exists, serial) || !exists) {
    setErrorF(record, KXSO::ERR_MAP_PREPARATION, kArrayContext,
              "Error in calling DoesFileSystemExist with inputs vol[%s] on array[%s]. Err[%s]",
              r.fsName.c_str(), api->getArrayName().c_str(), api->getErrorStr().c_str());
    return failed(record);
  }
  PS_SnapInfo snap;
  snap.snapName = r.snapName;
  snap.volName = r.fsName;
  // Reset before the second query so that a value left from the file-system check cannot count as
  // the snapshot existing.
  exists = false;
  if (!api->checkIfSnapExistsOrNot(snap, exists) || !exists) {
    setErrorF(record, KXSO::ERR_MAP_PREPARATION, kArrayContext,
              "Error in calling DoesSnapExist with inputs snap[%s] on array[%s]. Err[%s]",
              r.snapName.c_str(), api->getArrayName().c_str(), api->getErrorStr().c_str());
    return failed(record);
  }
  return true;
}

// The index of a remote request: a decimal number naming one of the records.
bool parseRecordIndex(const std::string& text, short count, short& index) {
  // Examples with count 3: "2" gives index 2. "3" fails the range check, "2x" leaves end on 'x',
  // and a value too large for long sets errno, so all three return false and leave index
  // unchanged.
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0') return false;
  if (value < 0 || value >= count) return false;
  index = static_cast<short>(value);
  return true;
}

// Mounts the NFS record records[i]; mounted counts the mounted ones.
void mapNfsRecord(const kxso::DriverCall& call, const SentRecords& sent, short i,
                  const std::string& source, int& mounted) {
  KXSO::SnapInfo* record = call.records[i];
  // The index passed is the record's position in sent, the list a proxy would receive, so a
  // forwarded request names the same record there.
  if (ArrayMapOPForNFS(sent.records, sent.count, sent.indexOf(record), record, call.util, true) !=
      0) {
    call.log(2, "Mapping of nfs device [%s] failed", source.c_str());
    return;
  }
  std::string uuid, path;
  kxso::readSnapUUID(record, uuid);
  // The device name is built from the source name itself, so a source with no lunuuid item and
  // following comma is not mounted even though the array check passed.
  if (!nfsSnapshotPath(source, uuid, path)) {
    call.log(2, "Mapping of nfs device [%s] failed, corrupt source device name", source.c_str());
    return;
  }
  record->setSnapDeviceName(path.c_str());
  record->setStatus(KXSO::DEVICE_FOUND);
  // Only records that reached DEVICE_FOUND are counted; mapNFSSnaps derives its return value from
  // this count.
  ++mounted;
  call.log(1, "Mapping of nfs device [%s] succeeded, number of nfs mapped devices [%d]",
           source.c_str(), mounted);
}

}  // namespace

bool nfsSnapshotPath(const std::string& source, const std::string& snapUUID, std::string& path) {
  // Example: source "a/lunuuid,b" with UUID "U". item is 2 and the comma after it is at 9, so path
  // becomes "a/lunuuid" + "/.snapshot/U" + ",b". Only the first "lunuuid" is used, and path is
  // left untouched on failure.
  const size_t item = source.find("lunuuid");
  if (item == std::string::npos) return false;
  const size_t comma = source.find(',', item);
  if (comma == std::string::npos) return false;
  path = source.substr(0, comma) + "/.snapshot/" + snapUUID + source.substr(comma);
  return true;
}

int mapNFSSnaps(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util, int& nfsCount,
                int& mountedCount, const SentRecords* sent) {
  // The counts are reset first, so the caller sees zeros even when the records are rejected.
  nfsCount = 0;
  mountedCount = 0;
  if (!checkPassedInDevices(records, count, util)) return 1;
  kxso::DriverCall call(kxso::kOpMapNfs, records, count, util, true);
  call.log(1, "Beginning [%s]", call.context());
  call.log(1, "Num of devs to be mapped-[%d]", count);
  for (short i = 0; i < count; ++i) {
    std::string source;
    // A missing source name ends the whole loop, not just this record, and the error goes on the
    // first record whatever i is.
    if (!GetSourceDeviceName(records[i], source)) {
      call.error(call.first(), KXSO::ERR_SOURCE_DEVICE_NAME, "Unable to get source device name.");
      call.first()->setStatus(KXSO::MAP_FAILED);
      break;
    }
    call.log(1, "Source device[%d] name [%s].", i, source.c_str());
    if (!SourceDeviceAttribs(source).isSrcNFSDevice()) {
      call.log(1, "Source device [%s] is not a nfs device", source.c_str());
      continue;
    }
    ++nfsCount;
    mapNfsRecord(call, sent != nullptr ? *sent : SentRecords{records, count}, i, source,
                 mountedCount);
  }
  call.log(1, "Num of nfs devices mapped-[%d] , total devices-[%d]", mountedCount, count);
  // Non-NFS records are included in count but never in mountedCount. Three records with two NFS
  // ones, both mounted, give mountedCount 2 < 3 and so return 2.
  if (mountedCount == 0) return 1;
  return mountedCount < count ? 2 : 0;
}

int ArrayMapOPForNFS(KXSO::SnapInfo** records, short count, short index, KXSO::SnapInfo* record,
                     KXSO::KXOSUtil* util, bool localCall) {
  if (!checkPassedInDevices(records, count, util) || record == nullptr) return 1;
  KXSO::SnapInfo* log = records[0];
  log->logWithContext(1, kArrayContext, "Beginning [%s] Mode[%s]", kArrayContext,
                      kxso::modeName(localCall));
  // A non-empty proxy means the check runs remotely. Only the record's index is sent as text, and
  // the proxy's result is returned as is, with no local array access.
  const std::string proxy = remoteProxyFor(log, kArrayContext, localCall);
  if (!proxy.empty()) {
    std::string response;
    return sendToRemotePX(records, count, util, kArrayContext, proxy, KXSO::REMOTE_OP_NFS_MAP,
                          std::to_string(index), response);
  }
  log->logWithContext(0, kArrayContext, "**************MAP**************");
  NfsRecord r;
  // readNfsRecord has already set the error and MAP_FAILED when it returns false.
  if (!readNfsRecord(log, record, r)) return 1;
  GenericAPICache cache;
  std::string error;
  ArrayBaseAPI* api = cache.get(util, record, error, false);
  if (api == nullptr) {
    setErrorF(record, KXSO::ERR_MAP_PREPARATION, kArrayContext,
              "Error in initializing Pure Stor API.[%s]", error.c_str());
    failed(record);
    return 1;
  }
  api->setDiagLogging(api->getArrayConfigs().diagnosticLogging);
  const bool found = checkOnArray(api, record, r);
  // The cache is freed whatever the check found, before the status is written.
  cache.free();
  if (!found) return 1;
  record->setStatus(KXSO::SNAP_MAPPED_ON_ARRAY);
  return 0;
}

int HandleRemoteNFSMap(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util) {
  if (!checkPassedInDevices(records, count, util)) return 1;
  std::string request;
  // Only a return of 1 from readRemoteMessage is treated as a failure.
  if (readRemoteMessage(records[0], request) == 1) {
    records[0]->logWithContext(2, kHandlerContext, "Failed to get the request metadata of type [%d]",
                               KXSO::SM_MDT_REMOTE_JSON);
    return 1;
  }
  short index = -1;
  if (!parseRecordIndex(request, count, index)) {
    records[0]->logWithContext(2, kHandlerContext,
                               "Request [%s] names no record of the [%d] records received.",
                               request.c_str(), count);
    return 1;
  }
  // The parsed index both selects the record and is passed on; localCall is false because this
  // runs on the proxy side.
  return ArrayMapOPForNFS(records, count, index, records[index], util, false);
}

int unmapNFSSnaps(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util) {
  if (!checkPassedInDevices(records, count, util)) return 1;
  kxso::DriverCall call(kxso::kOpUnmapNfs, records, count, util, true);
  call.log(1, "Beginning %s", call.context());
  call.log(1, "Num of devs to be unmapped-[%d]", count);
  std::string source;
  // Only the first record's source name is read, and only to fail early: when it is missing, no
  // record is changed.
  if (!GetSourceDeviceName(call.first(), source)) {
    call.error(call.first(), KXSO::ERR_SOURCE_DEVICE_NAME, "Unable to get source device name.");
    call.log(1, "End %s with errors", call.context());
    return 1;
  }
  call.log(1, "Source device[%d] name [%s].", 0, source.c_str());
  // No array is contacted; each record is simply reset to UNMAPPED with an empty snapshot device
  // name.
  for (short i = 0; i < count; ++i) {
    records[i]->setStatus(KXSO::UNMAPPED);
    records[i]->setSnapDeviceName("");
  }
  call.log(1, "End %s", call.context());
  return 0;
}
