// postSnapDevices: confirms each snapshot's serial with the array, retrying
// while the array does not report it yet, and rewrites the metadata with it.
// A FlashBlade file-system snapshot has no serial: the FlashBlade listing it
// confirms it, and its metadata keeps the fields it has.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "HostSleep.h"
#include "KXSOCodes.h"
#include "KXSODriver.h"
#include "KXSOPureStor.h"
#include "KXSOSnapRecord.h"
#include "PUREStorageAPI.h"
#include "PureStorUtils.h"

namespace {

constexpr int kDefaultRetryCount = 20;
constexpr int kDefaultRetryInterval = 3;  // seconds

struct RetrySettings {
  int count = kDefaultRetryCount;
  int interval = kDefaultRetryInterval;
};

int registryValue(const char* name, int fallback) {
  int value = fallback;
  if (!GetRegInt(nullptr, name, value) || value < 1) value = fallback;
  return value;
}

RetrySettings readRetrySettings(const kxso::DriverCall& call) {
  RetrySettings s;
  s.count = registryValue(kRegPostSnapRetryCount, kDefaultRetryCount);
  s.interval = registryValue(kRegPostSnapRetryInterval, kDefaultRetryInterval);
  if (s.count != kDefaultRetryCount) call.log(1, "Retry Count to fetch snap serial [%d].", s.count);
  if (s.interval != kDefaultRetryInterval)
    call.log(1, "Retry Interval to fetch snap serial [%d].", s.interval);
  return s;
}

// The snapshot UUID to confirm: the record's own, or, for a pod-grouped
// record, the host's reference UUID, which becomes the record's. A record
// without one has no snapshot to confirm (its snap failed): asking the
// array for an empty name would list every snapshot.
bool snapUUIDToConfirm(const kxso::DriverCall& call, KXSO::SnapInfo* record, std::string& uuid) {
  bool read = true;
  if ((record->getDeviceFlags() & KXSO::DEV_FLAG_POD_GROUPED) == 0) {
    read = kxso::readSnapUUID(record, uuid);
  } else {
    record->getReferenceSnapUUID(uuid);
    if (!uuid.empty()) record->setSnapUUID(uuid.c_str());
  }
  if (read && !uuid.empty()) return true;
  call.error(record, KXSO::ERR_SNAP, "Unable to get Snap UUID.");
  return false;
}

// Asks confirm (which sets serial) until it answers true, retry.count times
// at most; error is the client's text after a failed attempt.
template <typename Confirm>
bool fetchSerial(const kxso::DriverCall& call, ArrayBaseAPI* client, const RetrySettings& retry,
                 Confirm confirm, std::string& serial) {
  for (int attempt = 1; attempt <= retry.count; ++attempt) {
    if (confirm(serial)) return true;
    call.log(1, "Get Snap serial number failed with error [%s]", client->getErrorStr().c_str());
    if (attempt == retry.count) {
      call.error(call.first(), KXSO::ERR_SNAP, "Error in getting snap serial number. Err[%s]",
                 client->getErrorStr().c_str());
      break;
    }
    call.log(1, "Next retry after [%d] seconds...", retry.interval);
    KX_HOST_SLEEP(static_cast<unsigned int>(retry.interval) * 1000u);
  }
  return false;
}

bool rewriteMetadata(const kxso::DriverCall& call, KXSO::SnapInfo* record,
                     const std::string& serial) {
  std::string metadata;
  if (!kxso::readMetadataLarge(record, KXSO::SM_MDT_SNAP_UUID, metadata)) {
    call.error(record, KXSO::ERR_SNAP, "Failed to get Snap UUID Metadata for device[%s]", "");
    return false;
  }
  call.log(1, "Snap UUID metadata[%s] before updating.", metadata.c_str());
  std::string volName, volSerial, oldSerial, groupSnap;
  if (!ParseSnapMetaData(metadata, volName, volSerial, oldSerial, groupSnap)) {
    call.error(record, KXSO::ERR_SNAP, "Failed to parse Snap Metadata[%s] for device[%s]",
               metadata.c_str(), "");
    return false;
  }
  const std::string updated = kxso::joinSnapMetaData(volName, volSerial, serial, groupSnap);
  if (record->setMetadata(KXSO::SM_MDT_SNAP_UUID, updated.c_str()) != 0) {
    call.error(record, KXSO::ERR_SNAP, "Failed to update Snap UUID Metadata for device[%s]", "");
    return false;
  }
  call.log(1, "Snap UUID metadata[%s] after updating.", updated.c_str());
  return true;
}

// The snapshot of an NFS record exists on its FlashBlade; serial stays what
// the metadata holds.
bool confirmNfsSnap(ArrayBaseAPI* client, KXSO::SnapInfo* record, const std::string& uuid,
                    std::string& serial) {
  PS_SnapInfo snap;
  std::string volSerial, groupSnap;
  GetVolumeInfoFromSnapMetaData(record, snap.volName, volSerial, serial, groupSnap, false);
  snap.snapName = uuid;
  bool exists = false;
  return client->checkIfSnapExistsOrNot(snap, exists) && exists;
}

// The serials of each array's snapshots, read in one list the first time a
// record of the array is confirmed. A record its list does not confirm is
// asked on its own, as is every record of an array whose list failed.
class ListedSerials {
 public:
  explicit ListedSerials(const kxso::DriverCall& call)
      : call_(call), arrayOf_(static_cast<size_t>(call.count), kUnread) {}

  // The listed serial of record index's snapshot uuid, taken (a retry asks
  // the array); false when none was listed.
  bool take(PureStorageAPI* client, short index, const std::string& uuid, std::string& serial) {
    const int array = arrayOf(index);
    if (array == kNoArray) return false;
    if (listed_.insert(array).second) list(client, index, array);
    std::map<std::string, std::string>& listed = serials_[array];
    auto found = listed.find(uuid);
    if (found == listed.end()) return false;
    serial = found->second;
    listed.erase(found);
    return true;
  }

 private:
  static constexpr int kUnread = -2;
  static constexpr int kNoArray = -1;

  // The host id of the record's array, as the client cache keys it.
  int arrayOf(short index) {
    int& array = arrayOf_[static_cast<size_t>(index)];
    if (array != kUnread) return array;
    std::string server, user, password, source;
    int hostId = 0;
    KXSO::SnapInfo* record = call_.records[index];
    const bool nfs =
        GetSourceDeviceName(record, source) && SourceDeviceAttribs(source).isSrcNFSDevice();
    array = !nfs && GetAndParseArrayInfo(record, server, user, password, hostId) != 0 ? hostId
                                                                                      : kNoArray;
    return array;
  }

  // The uuid of record index as confirmRecord will ask it; no error is set.
  std::string uuidOf(short index) const {
    KXSO::SnapInfo* record = call_.records[index];
    std::string uuid;
    if ((record->getDeviceFlags() & KXSO::DEV_FLAG_POD_GROUPED) == 0) {
      kxso::readSnapUUID(record, uuid);
    } else {
      record->getReferenceSnapUUID(uuid);
    }
    return uuid;
  }

  // One list of the snapshots of the records from `from` on that are on array.
  void list(PureStorageAPI* client, short from, int array) {
    std::vector<std::string> names;
    for (short i = from; i < call_.count; ++i) {
      if (arrayOf(i) != array) continue;
      // Only a snapshot's name ("VOLUME.SUFFIX") can be listed by name.
      std::string uuid = uuidOf(i);
      if (uuid.find('.') != std::string::npos) names.push_back(std::move(uuid));
    }
    if (names.size() < 2) return;  // one snapshot is asked on its own, as always
    if (!client->getSnapSerialNums(names, serials_[array]))
      call_.log(1, "Listing the snapshots of the array failed [%s]; each is asked on its own.",
                client->getErrorStr().c_str());
  }

  const kxso::DriverCall& call_;
  std::vector<int> arrayOf_;
  std::set<int> listed_;
  std::map<int, std::map<std::string, std::string>> serials_;  // by array: name to serial
};

// The client of the record's array: a FlashBlade one for an NFS record.
ArrayBaseAPI* clientFor(const kxso::DriverCall& call, PureAPICache& cache,
                        GenericAPICache& blades, KXSO::SnapInfo* record, bool& nfs) {
  std::string source, error;
  nfs = GetSourceDeviceName(record, source) && SourceDeviceAttribs(source).isSrcNFSDevice();
  ArrayBaseAPI* client = nullptr;
  if (nfs) {
    client = blades.get(call.util, record, error, false);
    if (client != nullptr) client->setDiagLogging(client->getArrayConfigs().diagnosticLogging);
  } else if (PureStorageAPI* fa = cache.get(call.util, record, error, true)) {
    fa->setDiagLogging(fa->getPureArrayConfigs().diagnosticLogging);
    client = fa;
  }
  if (client == nullptr)
    call.error(record, KXSO::ERR_IDENTIFICATION, "Error in initializing Pure Stor API. [%s]",
               error.c_str());
  return client;
}

bool confirmRecord(const kxso::DriverCall& call, PureAPICache& cache, GenericAPICache& blades,
                   ListedSerials& listed, short index, const RetrySettings& retry) {
  KXSO::SnapInfo* record = call.records[index];
  std::string uuid, serial;
  bool nfs = false;
  ArrayBaseAPI* client = clientFor(call, cache, blades, record, nfs);
  if (client == nullptr) return false;
  if (!snapUUIDToConfirm(call, record, uuid)) return false;
  call.log(0, "Snap UUID[%s].", uuid.c_str());
  auto confirm = [&](std::string& s) {
    if (nfs) return confirmNfsSnap(client, record, uuid, s);
    PureStorageAPI* fa = static_cast<PureStorageAPI*>(client);
    return listed.take(fa, index, uuid, s) || fa->getSnapSerialNum(uuid, s);
  };
  if (!fetchSerial(call, client, retry, confirm, serial)) return false;
  call.log(1, "Snap serial number[%s].", serial.c_str());
  if (!rewriteMetadata(call, record, serial)) return false;
  record->setStatus(KXSO::SNAP_CREATED);
  return true;
}

}  // namespace

int postSnapDevices(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util, bool localMode) {
  kxso::DriverCall call(kxso::kOpPostSnap, records, count, util, localMode);
  int result = 1;
  if (!kxso::openDriver(call, KXSO::REMOTE_OP_POST_SNAP, "Num of devs for post snap-[%d]", &result))
    return result;
  for (short i = 0; i < count; ++i) records[i]->setStatus(KXSO::SNAP_FAILED);
  const RetrySettings retry = readRetrySettings(call);
  PureAPICache cache;
  GenericAPICache blades;
  ListedSerials listed(call);
  int updated = 0;
  for (short i = 0; i < count; ++i)
    if (confirmRecord(call, cache, blades, listed, i, retry)) ++updated;
  blades.free();
  if (updated == count) {
    cache.free();
    call.log(1, "End %s", call.context());
    return 0;
  }
  call.log(2, "Snap metadata updated count [%d], number of devices is [%d].", updated, count);
  call.log(1, "End with error %s", call.context());
  cache.free();
  return 1;
}
