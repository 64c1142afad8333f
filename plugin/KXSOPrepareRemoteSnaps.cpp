// prepareRemoteSnaps: before a job's snapshots are replicated, every source
// array's default protection group is made to hold exactly the job's
// volumes of that array and to replicate, with the target's consent, to the
// array's configured replication target; every record is bound to that
// target.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "KXSOCodes.h"
#include "KXSODriver.h"
#include "KXSOPureStor.h"
#include "KXSOSnapRecord.h"
#include "PUREStorageAPI.h"
#include "PureStorUtils.h"

namespace {

// A source array of the job: its volumes and records in record order, and
// its client (which holds the replication target option).
struct SourceArray {
  // The job's volume names on this array, each listed once in first-seen order; they become the
  // protection group's exact volume list.
  std::vector<std::string> volumes;
  // Every record of the array, including several records for one volume; front() picks the record
  // that receives the group's errors.
  std::vector<short> indexes;
  // The client of the array's first record; its configuration supplies the replication target for
  // every record of the array.
  PureStorageAPI* client = nullptr;
};

// A linear search; the lists are the volumes of one job or one group.
bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The record's volume under the name the array gives it now, written back
// as the record's metadata; false when the host does not store it.
bool readVolume(const kxso::DriverCall& call, KXSO::SnapInfo* record, PureStorageAPI* client,
                kxso::SnapRef& ref) {
  std::string name;
  // When the array's name cannot be read, the name from the metadata is kept and still written
  // back.
  if (kxso::arrayVolumeName(call, client, ref, "Error in getting volume name from pure api.Err[%s]",
                            name) &&
      name != ref.volName) {
    ref.volName = name;
    call.log(1, "Using volume name from pure api,volume name[%s],volume serial[%s],snap serial[%s]",
             name.c_str(), ref.volSerial.c_str(), ref.snapSerial.c_str());
  }
  // The rewritten metadata keeps only the name and serial: a volume renamed to vol-b with serial S
  // becomes "vol-b|S".
  const std::string metadata = ref.volName + "|" + ref.volSerial;
  if (record->setMetadata(KXSO::SM_MDT_SNAP_UUID, metadata.c_str()) == 0) return true;
  call.error(record, KXSO::ERR_IDENTIFICATION, "Failed to set Snap UUID Metadata as-[%s]",
             metadata.c_str());
  return false;
}

// Adds the record to its source array and binds it to the array's target.
bool bindToTarget(const kxso::DriverCall& call, short index, PureStorageAPI* client,
                  const std::string& volName, std::map<int, SourceArray>& arrays) {
  KXSO::SnapInfo* record = call.records[index];
  // The array id is read before setArrayIdentity rebinds the record to the target, so records are
  // grouped by their source array.
  SourceArray& source = arrays[record->getArrayId()];
  // The empty-target check runs once per array, on its first record.
  if (source.client == nullptr) {
    source.client = client;
    if (client->getPureArrayConfigs().replicationTargetAddress.empty()) {
      call.error(record, KXSO::ERR_IDENTIFICATION, "Target array for replication is empty of "
                 "Array[%s]. Please configure the target array using Snap Configuration in Array "
                 "Management.", client->getArrayName().c_str());
      return false;
    }
  }
  if (!contains(source.volumes, volName)) source.volumes.push_back(volName);
  source.indexes.push_back(index);
  const std::string& target = source.client->getPureArrayConfigs().replicationTargetAddress;
  // A nonzero return means the target array could not be bound.
  if (record->setArrayIdentity(target.c_str()) != 0) {
    call.error(record, KXSO::ERR_IDENTIFICATION, "Failed to get the target array [%s] details. "
               "Please ensure that the target array is added in Array Management.", target.c_str());
    return false;
  }
  record->setDeviceFlags(KXSO::DEV_FLAG_SECONDARY_ARRAY_BOUND);
  return true;
}

bool bindRecord(const kxso::DriverCall& call, PureAPICache& cache, short index,
                std::map<int, SourceArray>& arrays) {
  KXSO::SnapInfo* record = call.records[index];
  kxso::SnapRef ref;
  // Reads the volume name and serial written at preparation; the snapshot serial and group fields
  // come along unused here.
  if (!GetVolumeInfoFromSnapMetaData(record, ref.volName, ref.volSerial, ref.snapSerial,
                                     ref.groupSnap, true)) {
    call.error(record, KXSO::ERR_SNAP, "Failed to get volume info from metadata for device[%s]", "");
    return false;
  }
  call.log(1, "VolName[%s], VolSerial[%s], SnapSerial[%s]", ref.volName.c_str(),
           ref.volSerial.c_str(), ref.snapSerial.c_str());
  std::string error;
  // Fetched while the record is still bound to its source array, so this is the source client.
  PureStorageAPI* client = cache.get(call.util, record, error, true);
  if (client == nullptr) {
    call.error(record, KXSO::ERR_IDENTIFICATION, "Error in initializing Pure API. [%s]",
               error.c_str());
    return false;
  }
  client->setDiagLogging(client->getPureArrayConfigs().diagnosticLogging);
  return readVolume(call, record, client, ref) &&
         bindToTarget(call, index, client, ref.volName, arrays);
}

// The target array's client, through r (bound to the target by now).
PureStorageAPI* targetClient(const kxso::DriverCall& call, PureAPICache& cache,
                             KXSO::SnapInfo* r) {
  std::string error;
  // r was rebound to the target by bindToTarget, so the cache now gives the target's client.
  PureStorageAPI* target = cache.get(call.util, r, error, true);
  if (target == nullptr) {
    call.error(r, KXSO::ERR_IDENTIFICATION, "Error in initializing target Pure Stor API. [%s]",
               error.c_str());
    return nullptr;
  }
  target->setDiagLogging(target->getPureArrayConfigs().diagnosticLogging);
  return target;
}

bool allowOnTarget(const kxso::DriverCall& call, KXSO::SnapInfo* r, PureStorageAPI* target,
                   const std::string& replicated) {
  // The target must allow the group, named "source:group", before replication to it can go on.
  if (target->updateReplicationStatus(replicated, true)) return true;
  call.error(r, KXSO::ERR_IDENTIFICATION, "Error in updating protection group. Err[%s]",
             target->getErrorStr().c_str());
  return false;
}

bool targetDisplayName(const kxso::DriverCall& call, KXSO::SnapInfo* r, PureStorageAPI* target,
                       std::string& name) {
  if (!target->getArrayDisplayName(name)) {
    call.error(r, KXSO::ERR_IDENTIFICATION, "Error in getting target array name. Err[%s]",
               target->getErrorStr().c_str());
    return false;
  }
  call.log(1, "Target Array Display Name [%s].", name.c_str());
  return true;
}

bool createGroup(const kxso::DriverCall& call, KXSO::SnapInfo* r, const SourceArray& a,
                 PureStorageAPI* target, const std::string& group) {
  call.log(1, "Protection Group [ %s ] does not exist.", group.c_str());
  std::string targetName, source;
  if (!targetDisplayName(call, r, target, targetName)) return false;
  // createProtectionGroup fills source with the source array's name, which forms the replicated
  // group's name on the target.
  if (!a.client->createProtectionGroup(a.volumes, targetName, group, source)) {
    call.error(r, KXSO::ERR_IDENTIFICATION, "Error in creating protection group. Err[%s]",
               a.client->getErrorStr().c_str());
    return false;
  }
  return allowOnTarget(call, r, target, source + ":" + group);
}

// Targets are matched by the target array's display name.
const PS_Targets* findTarget(const PS_ProtectionGroup& pg, const std::string& name) {
  for (const PS_Targets& t : pg.targets)
    if (t.name == name) return &t;
  return nullptr;
}

// A group that replicates only to other arrays is not ours to redirect.
bool replicatesElsewhere(const kxso::DriverCall& call, KXSO::SnapInfo* r, const SourceArray& a,
                         const PS_ProtectionGroup& pg, const std::string& targetName) {
  // A group with no targets, or one that already lists ours, is accepted. With targets B and C but
  // ours D, the call fails and names "B, C".
  if (pg.targets.empty() || findTarget(pg, targetName) != nullptr) return false;
  std::string others;
  for (const PS_Targets& t : pg.targets) others += (others.empty() ? "" : ", ") + t.name;
  call.error(r, KXSO::ERR_IDENTIFICATION, "Protection group [%s] on Array[%s] replicates to [%s], "
             "not to the replication target [%s] configured for the array. Add [%s] as a target "
             "of the group, or configure the target array using Snap Configuration in Array "
             "Management.", pg.name.c_str(), a.client->getArrayName().c_str(), others.c_str(),
             targetName.c_str(), targetName.c_str());
  return true;
}

bool updateVolumes(const kxso::DriverCall& call, KXSO::SnapInfo* r, const SourceArray& a,
                   const PS_ProtectionGroup& pg) {
  std::vector<std::string> add, remove;
  // Makes the group hold exactly the job's volumes: a group {v1, v2} with job {v2, v3} adds v3 and
  // removes v1.
  for (const std::string& v : a.volumes)
    if (!contains(pg.volumes, v)) add.push_back(v);
  for (const std::string& v : pg.volumes)
    if (!contains(a.volumes, v)) remove.push_back(v);
  // The array is not called when the lists already match.
  if ((add.empty() && remove.empty()) || a.client->updatePrGroupVolumes(pg.name, add, remove))
    return true;
  call.error(r, KXSO::ERR_IDENTIFICATION, "Error in updating volume list for protection group. "
             "Err[%s]", a.client->getErrorStr().c_str());
  return false;
}

// An existing group: the job's volumes, and replication to the configured
// target (added when the group has none), allowed there.
bool updateGroup(const kxso::DriverCall& call, PureAPICache& cache, KXSO::SnapInfo* r,
                 const SourceArray& a, const PS_ProtectionGroup& pg) {
  call.log(1, "Protection Group [ %s ] exists.", pg.name.c_str());
  PureStorageAPI* target = targetClient(call, cache, r);
  std::string targetName;
  if (target == nullptr || !targetDisplayName(call, r, target, targetName)) return false;
  // The foreign-target check comes first, so the volumes of a group that replicates elsewhere are
  // left unchanged.
  if (replicatesElsewhere(call, r, a, pg, targetName) || !updateVolumes(call, r, a, pg))
    return false;
  const PS_Targets* ours = findTarget(pg, targetName);
  // A group without our target gets it added, and it is then allowed on the target.
  if (ours == nullptr && !a.client->addPrGroupTarget(pg.name, targetName)) {
    call.error(r, KXSO::ERR_IDENTIFICATION, "Error in adding the target array to protection "
               "group. Err[%s]", a.client->getErrorStr().c_str());
    return false;
  }
  // A target already present and allowed needs no further call.
  if (ours != nullptr && ours->allowed) return true;
  return allowOnTarget(call, r, target, pg.source + ":" + pg.name);
}

bool prepareGroup(const kxso::DriverCall& call, PureAPICache& cache, const SourceArray& a,
                  const std::string& group) {
  KXSO::SnapInfo* r = call.records[a.indexes.front()];
  bool exists = false;
  PS_ProtectionGroup pg;
  if (!a.client->checkIfPrGroupExists(group, exists, pg)) {
    call.error(r, KXSO::ERR_IDENTIFICATION, "Error in checking if protection group exists. Err[%s]",
               a.client->getErrorStr().c_str());
    return false;
  }
  // An existing group is updated in place; otherwise one is created with the job's volumes.
  if (exists) return updateGroup(call, cache, r, a, pg);
  PureStorageAPI* target = targetClient(call, cache, r);
  return target != nullptr && createGroup(call, r, a, target, group);
}

bool prepareAll(const kxso::DriverCall& call, PureAPICache& cache) {
  std::map<int, SourceArray> arrays;
  // Every record is bound before any group is touched; the first failure stops the call before the
  // array work.
  for (short i = 0; i < call.count; ++i)
    if (!bindRecord(call, cache, i, arrays)) return false;
  std::string group;
  // One group name, read through the first record, serves every source array.
  if (!getDefaultProtectionGroupName(call.first(), group)) {
    call.error(call.first(), KXSO::ERR_IDENTIFICATION,
               "Failed to get the default protection group name.");
    return false;
  }
  // Arrays are handled in ascending id; a failure leaves the groups of earlier arrays already
  // changed.
  for (const auto& [arrayId, source] : arrays)
    if (!prepareGroup(call, cache, source, group)) return false;
  return true;
}

}  // namespace

int prepareRemoteSnaps(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util,
                       bool localMode) {
  kxso::DriverCall call(kxso::kOpPrepareRemote, records, count, util, localMode);
  int result = 1;
  // openDriver writes the call's result into result when it ends the call early.
  if (!kxso::openDriver(call, KXSO::REMOTE_OP_PREPARE_REMOTE,
                        "Num of devs to be remote-prepared-[%d]", &result))
    return result;
  PureAPICache cache;
  if (prepareAll(call, cache)) {
    // Statuses change only after every array's group is ready.
    for (short i = 0; i < count; ++i) records[i]->setStatus(KXSO::DEVICE_PREPARED);
    cache.free();
    call.log(1, "End %s", call.context());
    return 0;
  }
  cache.free();
  // Every record is marked failed, including the ones that were already bound to the target.
  for (short i = 0; i < count; ++i) records[i]->setStatus(KXSO::PREPARE_FAILED);
  call.log(1, "End %s with errors", call.context());
  return 1;
}
