// deleteSnaps: removes a leftover clone of each record's snapshot, then
// destroys and eradicates the snapshot (per volume, or the protection-group
// snapshot it belongs to). A snapshot already gone counts as deleted; an
// array that refuses eradication keeps the destroyed snapshot for itself.
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "KXSOCodes.h"
#include "KXSODriver.h"
#include "KXSOPureStor.h"
#include "KXSOSnapRecord.h"
#include "PUREStorageAPI.h"
#include "PureStorUtils.h"

namespace {

// One record's turn: its snapshot, its client, whether the array knows its
// volume under another name now.
struct DeleteTurn {
  KXSO::SnapInfo* record = nullptr;
  std::string sourceName;
  kxso::SnapRef ref;
  ArrayBaseAPI* client = nullptr;
  PureStorageAPI* flashArray = nullptr;  // block records only
  bool nameChanged = false;
  bool ended = false;  // the volume snapshot's turn is over
};

void markDeleted(const DeleteTurn& t, int& deleted) {
  t.record->setStatus(KXSO::SNAP_DELETED);
  ++deleted;
}

void followVolumeName(const kxso::DriverCall& call, DeleteTurn& t) {
  std::string name;
  if (!kxso::arrayVolumeName(call, t.client, t.ref,
                             "Error in getting volume name from pure api. Err[%s]", name) ||
      name == t.ref.volName) {
    return;
  }
  t.ref.volName = name;
  t.nameChanged = true;
  call.log(1, "Using volume name from pure api,volume name[%s],volume serial[%s],snap serial[%s]",
           name.c_str(), t.ref.volSerial.c_str(), t.ref.snapSerial.c_str());
}

// A clone an earlier mount left behind under name; false ends the record's
// turn. A clone whose serial is not mappedSerial (when given) belongs to
// another record and stays.
bool removeLeftoverClone(const kxso::DriverCall& call, DeleteTurn& t, const std::string& name,
                         const std::string& mappedSerial) {
  const std::string array = t.client->getArrayName();
  bool exists = false;
  PS_SnapInfo clone;
  const auto sources = cloneSourceNames(t.ref.volName, std::string(), t.ref.groupSnap);
  if (!t.flashArray->checkIfVolWithAnySourceExists(name, sources, exists, clone.volSerial)) {
    call.log(2, "Error in calling checkIfVolWithSourceNameExists with inputs clone volume [%s], "
                "source-vol[%s] on array[%s]. Err[%s]",
             name.c_str(), t.ref.volName.c_str(), array.c_str(), t.client->getErrorStr().c_str());
    return false;
  }
  if (!exists || (!mappedSerial.empty() && clone.volSerial != mappedSerial)) return true;
  call.log(1, "Mapped volume exists. Cleaning the mapped volume..");
  clone.volName = name;
  if (!t.flashArray->destroyExistingVolume(name)) {
    call.log(2, "Error in destroying volume on array[%s]. Err[%s]", array.c_str(),
             t.flashArray->getErrorStr().c_str());
    return false;
  }
  bool disabled = false;
  if (!t.flashArray->eradicateVolume(clone, disabled)) {
    call.log(1, "Unable to eradicate volume on array[%s]. Err[%s]", array.c_str(),
             t.flashArray->getErrorStr().c_str());
    if (disabled)
      call.log(1, "Eradication is disabled on the array, probably SafeMode snapshots is on,Clone "
                  "volume [%s] created for mount operation will be auto eradicated by the array",
               name.c_str());
  }
  return true;
}

// The clones a mount may have left: named by the snapshot serial, and, in
// a job that names clones by mount id, by that id (the one whose serial
// the mount recorded, when it did).
bool removeLeftoverClones(const kxso::DriverCall& call, DeleteTurn& t) {
  if (!removeLeftoverClone(call, t, "KX_" + t.ref.snapSerial, "")) return false;
  if (!t.record->hasJobFlag(KXSO::JOB_FLAG_CLONE_NAME_BY_MOUNT_ID)) return true;
  std::string mapped;
  kxso::readMetadataLarge(t.record, KXSO::SM_MDT_CLONE_VOLUME, mapped);
  return removeLeftoverClone(call, t, getCloneNamePrefix(t.record, t.ref.snapSerial), mapped);
}

void deleteGroupSnap(const kxso::DriverCall& call, DeleteTurn& t, int& deleted) {
  const std::string& group = t.ref.groupSnap;
  const std::string array = t.client->getArrayName();
  bool exists = true;
  if (!t.flashArray->checkIfPrGroupSnapExistsOrNot(group, exists)) {
    call.error(t.record, KXSO::ERR_DELETE,
               "Error in calling checkIfPrGroupSnapExistsOrNot with inputs Snap[%s] on array[%s]. "
               "Err[%s]", group.c_str(), array.c_str(), t.flashArray->getErrorStr().c_str());
    return;
  }
  if (!exists) {
    markDeleted(t, deleted);
    call.log(1, "Protection group snap [%s] does not exist on the array [%s].. marking deletion as "
                "successful", group.c_str(), array.c_str());
    return;
  }
  if (!t.flashArray->destroyProtectionGroupSnap(group)) {
    call.error(t.record, KXSO::ERR_DELETE, "Error in destroying protection group snap. Err[%s]",
               t.flashArray->getErrorStr().c_str());
    return;
  }
  markDeleted(t, deleted);
  bool disabled = false;
  if (t.flashArray->eradicateProtectionGroupSnap(group, disabled)) return;
  call.log(1, "Error in eradicating protection group snap on array[%s]. Marking the snap deletion "
              "as successful. Err[%s]", array.c_str(), t.flashArray->getErrorStr().c_str());
  if (disabled)
    call.log(1, "Eradication is disabled on the array, probably SafeMode snapshots is on, "
                "Protection group snap [%s] will be auto eradicated by the array", group.c_str());
}

// The snapshot of a renamed volume follows the new name; false when its
// UUID cannot (counted as deleted, nothing asked).
bool followRenamedSnap(const kxso::DriverCall& call, DeleteTurn& t, int& deleted) {
  const kxso::SnapRef& r = t.ref;
  if (!kxso::renamedSnapName(r.uuid, r.volName, t.ref.snapName)) {
    markDeleted(t, deleted);
    call.log(1, "Warning: snap name is not in proper format, marking deletion successful,volume "
                "name[%s],volume serial[%s],snap serial[%s],snap name[%s]",
             r.volName.c_str(), r.volSerial.c_str(), r.snapSerial.c_str(), r.snapName.c_str());
    return false;
  }
  call.log(1, "Using volume name from pure api,volume name[%s],volume serial[%s],snap serial[%s],"
              "snap name[%s]", r.volName.c_str(), r.volSerial.c_str(), r.snapSerial.c_str(),
           r.snapName.c_str());
  UpdateMetaDataSnapUUID(t.record, r.volName, r.volSerial, r.snapSerial, r.groupSnap);
  return true;
}

// Asks whether the snapshot is there; false when the array could not say
// (the record's error is set).
bool askSnapExists(const kxso::DriverCall& call, DeleteTurn& t, PS_SnapInfo& request,
                   bool& exists) {
  if (t.client->checkIfSnapExistsOrNot(request, exists)) return true;
  call.error(t.record, KXSO::ERR_DELETE,
             "Error in calling checkIfSnapExistsOrNot with inputs Snap[%s], vol[%s] on array[%s]. "
             "Err[%s]", request.snapName.c_str(), request.volName.c_str(),
             t.client->getArrayName().c_str(), t.client->getErrorStr().c_str());
  return false;
}

// The snapshot was just found: a FlashArray is not asked about it again.
bool destroyFoundSnap(const DeleteTurn& t, PS_SnapInfo& request) {
  if (t.flashArray == nullptr) return t.client->destroySnap(request);
  bool ignored = false;
  return t.flashArray->destroyOrEradicate(request.snapName, false, ignored);
}

// Per FlashArray, the serials of the snapshots one list read gave, by name.
using Listed = std::map<PureStorageAPI*, std::map<std::string, std::string>>;

const char kGone[] = "Snap [%s] does not exist on the array [%s].. marking deletion as successful";

// The volume snapshots of the call's records go through the steps together
// (existence, destroy, eradicate), so that a FlashArray is asked once per
// step for all its records: one list read for their existence, and over
// REST 2.x one destroy and one eradicate request. A record the shared
// request did not answer or carry out goes through the step on its own.
class VolumeSnaps {
 public:
  VolumeSnaps(const kxso::DriverCall& call, int& deleted) : call_(call), deleted_(deleted) {}
  // A FlashArray's turn waits for the others; any other goes through the
  // steps at once.
  void add(DeleteTurn t) {
    if (t.flashArray != nullptr) {
      turns_.push_back(std::move(t));
      return;
    }
    Listed none;
    if (!findSnap(t, none) || !destroyOne(t)) return;
    destroyed(t);
    eradicateOne(t);
  }
  void run() {
    Listed listed = listAll();
    for (DeleteTurn& t : turns_) t.ended = !findSnap(t, listed);
    destroyAll();
    eradicateAll();
  }

 private:
  // Per FlashArray of many records, the serials of the snapshots it lists.
  Listed listAll();
  // Whether the turn goes on (its snapshot is there).
  bool findSnap(DeleteTurn& t, Listed& listed);
  // The snapshot names of the turns still going on, by FlashArray.
  std::map<PureStorageAPI*, std::vector<std::string>> namesByArray() const;
  std::set<std::pair<PureStorageAPI*, std::string>> carryOut(bool eradicate);
  void destroyAll();
  bool destroyOne(DeleteTurn& t);
  void destroyed(DeleteTurn& t);
  void eradicateAll();
  void eradicateOne(DeleteTurn& t);

  const kxso::DriverCall& call_;
  int& deleted_;
  std::vector<DeleteTurn> turns_;
};

Listed VolumeSnaps::listAll() {
  Listed listed;
  for (const auto& [api, names] : namesByArray()) {
    std::map<std::string, std::string> serials;
    if (names.size() > 1 && api->getSnapSerialNums(names, serials)) listed[api] = std::move(serials);
  }
  return listed;
}

bool VolumeSnaps::findSnap(DeleteTurn& t, Listed& listed) {
  PS_SnapInfo request = t.ref.request();
  bool exists = true;
  auto list = t.flashArray != nullptr ? listed.find(t.flashArray) : listed.end();
  if (list != listed.end()) {
    auto found = list->second.find(request.snapName);
    exists = found != list->second.end() && found->second == request.snapSerial;
  } else if (!askSnapExists(call_, t, request, exists)) {
    return false;
  }
  if (exists) return true;
  markDeleted(t, deleted_);
  call_.log(1, kGone, request.snapName.c_str(), t.client->getArrayName().c_str());
  return false;
}

std::map<PureStorageAPI*, std::vector<std::string>> VolumeSnaps::namesByArray() const {
  std::map<PureStorageAPI*, std::vector<std::string>> out;
  for (const DeleteTurn& t : turns_)
    if (!t.ended && t.flashArray != nullptr) out[t.flashArray].push_back(t.ref.snapName);
  return out;
}

// The snapshots that one request per FlashArray of many records destroyed
// (eradicated), where the array takes many names.
std::set<std::pair<PureStorageAPI*, std::string>> VolumeSnaps::carryOut(bool eradicate) {
  std::set<std::pair<PureStorageAPI*, std::string>> done;
  for (const auto& [api, names] : namesByArray()) {
    std::set<std::string> carried;
    if (names.size() > 1 && api->writesNameLists()) api->destroyMany(true, names, eradicate, carried);
    for (const std::string& n : carried) done.insert({api, n});
  }
  return done;
}

void VolumeSnaps::destroyAll() {
  const auto done = carryOut(false);
  for (DeleteTurn& t : turns_) {
    if (t.ended) continue;
    if (done.count({t.flashArray, t.ref.snapName}) == 0 && !destroyOne(t)) {
      t.ended = true;
      continue;
    }
    destroyed(t);
  }
}

void VolumeSnaps::destroyed(DeleteTurn& t) {
  markDeleted(t, deleted_);
  call_.log(1, "Snap [%s] on Array [%s] is deleted successfully", t.ref.snapName.c_str(),
            t.client->getArrayName().c_str());
}

// A destroy that fails on a snapshot gone in the meantime is done.
bool VolumeSnaps::destroyOne(DeleteTurn& t) {
  PS_SnapInfo request = t.ref.request();
  if (destroyFoundSnap(t, request)) return true;
  const std::string held = t.client->getErrorStr();
  bool exists = true;
  if (!t.client->checkIfSnapExistsOrNot(request, exists) || exists) {
    call_.error(t.record, KXSO::ERR_DELETE, "Error in destroying snap. Err[%s]", held.c_str());
    return false;
  }
  call_.log(1, kGone, request.snapName.c_str(), t.client->getArrayName().c_str());
  return true;
}

void VolumeSnaps::eradicateAll() {
  const auto done = carryOut(true);
  for (DeleteTurn& t : turns_)
    if (!t.ended && done.count({t.flashArray, t.ref.snapName}) == 0) eradicateOne(t);
}

void VolumeSnaps::eradicateOne(DeleteTurn& t) {
  PS_SnapInfo request = t.ref.request();
  bool disabled = false;
  if (t.client->eradicateSnap(request, disabled)) return;
  call_.log(1, "Error in eradicating snap on array[%s]. Marking the snap deletion as successful. "
                 "Err[%s]", t.client->getArrayName().c_str(), t.client->getErrorStr().c_str());
  if (disabled)
    call_.log(1, "Eradication is disabled on the array, probably SafeMode snapshots on, Snap [%s] "
                 "will be auto eradicated by the array", request.snapName.c_str());
}

// The volume snapshot's name, followed through a rename; false when the
// record's turn has ended.
bool nameVolumeSnap(const kxso::DriverCall& call, DeleteTurn& t, int& deleted) {
  t.ref.snapName = t.ref.uuid;
  return !t.nameChanged || followRenamedSnap(call, t, deleted);
}

// Steps up to the client; false ends the record's turn (nothing to delete
// is a success counted here).
bool startTurn(const kxso::DriverCall& call, GenericAPICache& cache, short index, DeleteTurn& t,
               int& deleted) {
  t.record->setStatus(KXSO::DELETE_FAILED);
  if (!GetSourceDeviceName(t.record, t.sourceName)) {
    call.error(t.record, KXSO::ERR_SOURCE_DEVICE_NAME, "Unable to get source device name.");
    return false;
  }
  call.log(1, "Source device[%d] name [%s]", index, t.sourceName.c_str());
  const bool nfs = SourceDeviceAttribs(t.sourceName).isSrcNFSDevice();
  std::string metadata;
  kxso::readMetadataLarge(t.record, KXSO::SM_MDT_SNAP_UUID, metadata);
  if (metadata.empty()) {
    call.log(1, "Unique identifier is empty, so no cleanup required on array, marking delete as "
                "successful");
    markDeleted(t, deleted);
    t.record->setErrorInfo(0, "");
    return false;
  }
  kxso::SnapRef& r = t.ref;
  if (!ParseSnapMetaData(metadata, r.volName, r.volSerial, r.snapSerial, r.groupSnap)) {
    call.error(t.record, KXSO::ERR_DELETE, "Failed to parse Snap Metadata[%s] for device[%s]",
               metadata.c_str(), t.sourceName.c_str());
    return false;
  }
  call.log(1, "Vol Name[%s] Vol Serial[%s] Snap Serial[%s] Pr Group Snap[%s]", r.volName.c_str(),
           r.volSerial.c_str(), r.snapSerial.c_str(), r.groupSnap.c_str());
  std::string error;
  t.client = cache.get(call.util, t.record, error, false);
  if (t.client == nullptr) {
    call.error(t.record, KXSO::ERR_DELETE, "Error in getting Pure Stor API.[%s]", error.c_str());
    return false;
  }
  t.client->setDiagLogging(t.client->getArrayConfigs().diagnosticLogging);
  if (!nfs && t.client->GetArrayType() == FLASHARRAY)
    t.flashArray = static_cast<PureStorageAPI*>(t.client);
  return true;
}

void deleteRecord(const kxso::DriverCall& call, GenericAPICache& cache, CallCloneListing& clones,
                  VolumeSnaps& snaps, short index, int& deleted) {
  DeleteTurn t;
  t.record = call.records[index];
  if (!startTurn(call, cache, index, t, deleted)) return;
  if (t.flashArray != nullptr) {
    followVolumeName(call, t);
    clones.listOn(t.flashArray, call.context());
    if (!removeLeftoverClones(call, t)) return;
  }
  if (!kxso::readSnapUUID(t.record, t.ref.uuid)) {
    call.error(t.record, KXSO::ERR_DELETE, "Unable to get Snap UUID.");
    return;
  }
  call.log(1, "Snap UUID[%s].", t.ref.uuid.c_str());
  if (!t.ref.groupSnap.empty() && t.flashArray != nullptr) return deleteGroupSnap(call, t, deleted);
  if (!nameVolumeSnap(call, t, deleted)) return;
  snaps.add(std::move(t));
}

}  // namespace

int deleteSnaps(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util, bool localMode) {
  kxso::DriverCall call(kxso::kOpDelete, records, count, util, localMode);
  int result = 1;
  if (!kxso::openDriver(call, KXSO::REMOTE_OP_DELETE, "Num of devs to be deleted-[%d]", &result))
    return result;
  GenericAPICache cache;
  CallCloneListing clones(records, count, true);
  int deleted = 0;
  VolumeSnaps snaps(call, deleted);
  for (short i = 0; i < count; ++i) deleteRecord(call, cache, clones, snaps, i, deleted);
  snaps.run();
  cache.free();
  kxso::markUnfinished(records, count, KXSO::SNAP_DELETED, KXSO::DELETE_FAILED);
  return kxso::endCall(call, kxso::resultByCount(count, deleted));
}
