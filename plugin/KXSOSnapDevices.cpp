// snapDevices: one snapshot per volume (all volumes of an array in one
// request) or, for consistency-group jobs, one snapshot of each array's
// default protection group; every snapshot of the call carries one suffix.
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "KXSOCodes.h"
#include "KXSODriver.h"
#include "KXSOPureStor.h"
#include "KXSOSnapRecord.h"
#include "PUREStorageAPI.h"
#include "PureStorUtils.h"

namespace {

// One PS_SnapInfo per record, in record order, and the records to snap per
// array id (replication-target copies are snapped with their source).
struct SnapWork {
  std::vector<PS_SnapInfo> all;
  std::unordered_map<std::string, std::vector<size_t>> bySerial;  // into all, in order
  std::map<int, std::vector<PS_SnapInfo>> byArray;
  std::set<int> recorded;  // indexes of records whose snapshot is recorded
};

// "SP-2-<operation id>-<UTC wall-clock time read as local time>".
std::string snapSuffix(uint64_t operationId) {
  time_t now = time(nullptr);
  struct tm utc = {};
  gmtime_r(&now, &utc);
  char text[KXSO::HOST_BUFFER_SIZE] = {0};
  snprintf(text, KXSO::HOST_BUFFER_LEN, "SP-2-%d-%ld",
           static_cast<int>(static_cast<uint32_t>(operationId)), static_cast<long>(mktime(&utc)));
  return text;
}

bool collect(const kxso::DriverCall& call, SnapWork& work) {
  work.all.reserve(static_cast<size_t>(call.count));
  for (short i = 0; i < call.count; ++i) {
    KXSO::SnapInfo* record = call.records[i];
    PS_SnapInfo snap;
    if (!GetSourceDeviceName(record, snap.deviceName)) {
      call.error(record, KXSO::ERR_SOURCE_DEVICE_NAME, "Unable to get source device name.");
      return false;
    }
    call.log(1, "Source device name [%s].", snap.deviceName.c_str());
    std::string snapSerial, groupSnap;
    if (!GetVolumeInfoFromSnapMetaData(record, snap.volName, snap.volSerial, snapSerial, groupSnap,
                                       false)) {
      call.error(record, KXSO::ERR_SNAP, "Failed to get volume info from metadata for device[%s]",
                 snap.deviceName.c_str());
      return false;
    }
    call.log(1, "VolName[%s], VolSerial[%s], SnapSerial[%s]", snap.volName.c_str(),
             snap.volSerial.c_str(), snapSerial.c_str());
    snap.deviceIndex = i;
    work.bySerial[snap.volSerial].push_back(work.all.size());
    work.all.push_back(snap);
    if ((record->getDeviceFlags() & KXSO::DEV_FLAG_REPLICATION_COPY) == 0)
      work.byArray[record->getArrayId()].push_back(snap);
  }
  return true;
}

// Records the snapshot uuid on the record of snap and appends tail to its
// metadata. A record is recorded once per call, also when a volume is
// listed twice.
void recordSnap(const kxso::DriverCall& call, SnapWork& work, const PS_SnapInfo& snap,
                const std::string& uuid, const std::string& tail) {
  if (work.recorded.count(snap.deviceIndex) != 0) return;
  KXSO::SnapInfo* record = call.records[snap.deviceIndex];
  std::string metadata;
  if (!kxso::readMetadataLarge(record, KXSO::SM_MDT_SNAP_UUID, metadata)) {
    call.error(record, KXSO::ERR_SNAP, "Failed to get Snap UUID Metadata for device[%s]",
               snap.deviceName.c_str());
    return;
  }
  metadata += tail;
  record->setSnapUUID(uuid.c_str());
  if (record->setMetadata(KXSO::SM_MDT_SNAP_UUID, metadata.c_str()) != 0) {
    call.error(record, KXSO::ERR_SNAP, "Failed to update Snap UUID Metadata for device[%s]",
               snap.deviceName.c_str());
    return;
  }
  record->setStatus(KXSO::SNAP_CREATED);
  work.recorded.insert(snap.deviceIndex);
  call.log(1, "Snap UUID set as-[%s]", uuid.c_str());
  call.log(1, "Snap UUID Metadata updated as-[%s]", metadata.c_str());
}

// Every snapshot the array reported goes on its record at once, also when
// the request failed later on (a FlashBlade snaps file system by file
// system): a snapshot on no record would never be deleted.
void recordTaken(const kxso::DriverCall& call, SnapWork& work,
                 const std::vector<PS_SnapInfo>& snaps) {
  for (const PS_SnapInfo& snap : snaps)
    if (!snap.snapName.empty()) recordSnap(call, work, snap, snap.snapName, "|" + snap.snapSerial);
}

bool snapVolumes(const kxso::DriverCall& call, SnapWork& work, const std::string& suffix) {
  GenericAPICache cache;
  for (auto& [arrayId, snaps] : work.byArray) {
    std::string error;
    ArrayBaseAPI* client = cache.get(call.util, call.records[snaps.front().deviceIndex], error, false);
    if (client == nullptr) {
      call.error(call.first(), KXSO::ERR_SNAP, "Error in getting Pure Stor API. [%s]", error.c_str());
      cache.free();
      return false;
    }
    client->setDiagLogging(client->getArrayConfigs().diagnosticLogging);
    const bool created = client->createSnap(snaps, suffix);
    recordTaken(call, work, snaps);
    if (!created) {
      call.error(call.first(), KXSO::ERR_SNAP, "Error in creating snaps. Err[%s]",
                 client->getErrorStr().c_str());
      cache.free();
      return false;
    }
  }
  cache.free();
  return true;
}

// Every record of the volume (the source and its replication-target
// copies) gets the group snapshot.
void recordGroupSnap(const kxso::DriverCall& call, SnapWork& work, const PS_SnapInfo& source,
                     const std::string& displayName, const std::string& groupSnap) {
  for (size_t index : work.bySerial[source.volSerial]) {
    const PS_SnapInfo& snap = work.all[index];
    KXSO::SnapInfo* record = call.records[snap.deviceIndex];
    const bool copy = (record->getDeviceFlags() & KXSO::DEV_FLAG_REPLICATION_COPY) != 0;
    const std::string group = (copy ? displayName + ":" : std::string()) + groupSnap;
    const std::string tail = "|" + std::to_string(record->getGroupSnapId()) + "|" + group;
    recordSnap(call, work, snap, group + "." + snap.volName, tail);
  }
}

bool snapArrayGroup(const kxso::DriverCall& call, SnapWork& work, PureAPICache& cache,
                    const std::vector<PS_SnapInfo>& snaps, const std::string& group,
                    const std::string& suffix) {
  KXSO::SnapInfo* first = call.records[snaps.front().deviceIndex];
  std::string error, displayName, groupSnap;
  PureStorageAPI* client = cache.get(call.util, first, error, false);
  if (client == nullptr) {
    call.error(first, KXSO::ERR_SNAP, "Error in getting Pure Stor API. [%s]", error.c_str());
    return false;
  }
  client->setDiagLogging(client->getPureArrayConfigs().diagnosticLogging);
  if (!client->getArrayDisplayName(displayName)) {
    call.error(first, KXSO::ERR_SNAP, "Error in getting source array display name. Err[%s]",
               client->getErrorStr().c_str());
    return false;
  }
  if (!client->createPrGroupSnap(group, suffix, groupSnap)) {
    call.error(first, KXSO::ERR_SNAP, "Error in creating protection group snap. Err[%s]",
               client->getErrorStr().c_str());
    return false;
  }
  for (const PS_SnapInfo& snap : snaps) recordGroupSnap(call, work, snap, displayName, groupSnap);
  return true;
}

bool snapGroups(const kxso::DriverCall& call, SnapWork& work, const std::string& suffix) {
  PureAPICache cache;
  std::string group;
  if (!getDefaultProtectionGroupName(call.first(), group)) {
    call.error(call.first(), KXSO::ERR_SNAP, "Failed to get the default protection group name.");
    cache.free();
    return false;
  }
  for (const auto& [arrayId, snaps] : work.byArray) {
    if (!snapArrayGroup(call, work, cache, snaps, group, suffix)) {
      cache.free();  // group snapshots of earlier arrays stay
      return false;
    }
  }
  cache.free();
  return true;
}

}  // namespace

int snapDevices(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util, bool localMode) {
  kxso::DriverCall call(kxso::kOpCreate, records, count, util, localMode);
  int result = 1;
  if (!kxso::openDriver(call, KXSO::REMOTE_OP_SNAP, "Num of devs to be snapped-[%d]", &result))
    return result;
  SnapWork work;
  bool ok = collect(call, work);
  if (ok) {
    const std::string suffix = snapSuffix(call.operationId);
    ok = call.first()->isConsistencyGroupSnap() ? snapGroups(call, work, suffix)
                                                : snapVolumes(call, work, suffix);
  }
  const int created = static_cast<int>(work.recorded.size());
  if (ok && created < count) {
    call.log(2, "Snap created count SnapCreatedCount [%d], number of devices is [%d].", created,
             count);
    ok = false;
  }
  if (ok) {
    call.log(1, "End %s", call.context());
    return 0;
  }
  kxso::markUnfinished(records, count, KXSO::SNAP_CREATED, KXSO::SNAP_FAILED);
  call.log(1, "End %s with errors", call.context());
  return 1;
}
