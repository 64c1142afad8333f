#include "PureStorUtilsUnmount.h"

#include <cstdarg>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "KXSOCodes.h"
#include "PureStorUtilsCall.h"
#include "PUREStorageAPI.h"
#include "PureStorUtilsConfig.h"
#include "PureStorUtilsErrors.h"
#include "PureStorUtilsMount.h"
#include "PureStorUtilsRemote.h"
#include "PureStorUtilsStrings.h"

namespace {

const char kUnmapContext[] = "arrayUnMapOp";

// What the unmount of one record works with.
struct UnmapRecord {
  KXSO::SnapInfo* record = nullptr;
  std::string source, volName, volSerial, snapSerial, groupSnap, prefix, cloneSerial;
  std::string recordedName;  // the volume's name in the metadata
  PureStorageAPI* api = nullptr;
  std::vector<std::string> hosts, groups;  // what the clone is connected to
  bool out = false;  // failed, or done without destroying the clone
};

// The records run through the steps together, so that an array that takes
// many names in one request gets one request per step and kind (REST 2.x);
// a record whose shared request fails goes through the step on its own.
class UnmapRun {
 public:
  UnmapRun(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util)
      : records_(records), count_(count), util_(util), clones_(records, count, false) {}

  void run() {
    for (short i = 0; i < count_; ++i) prepare(i);
    readConnections();
    for (UnmapRecord& u : pending_) u.out = !listConnections(u);
    disconnectAll();
    keepForHyperV();
    removeAll(false);
    removeAll(true);
    for (UnmapRecord& u : pending_)
      if (!u.out) u.record->setStatus(KXSO::UNMAPPED);
    cache_.free();
  }

 private:
  void log(int level, const char* fmt, ...) const __attribute__((format(printf, 3, 4)));
  void prepare(short i);
  bool readRecord(short i, UnmapRecord& u);
  void followRename(PureStorageAPI* api, UnmapRecord& u);
  bool cloneExists(PureStorageAPI* api, UnmapRecord& u, bool& exists);
  void readConnections();
  bool listConnections(UnmapRecord& u);
  void disconnectAll();
  bool disconnect(UnmapRecord& u);
  void keepForHyperV();
  void removeAll(bool eradicate);
  bool remove(const UnmapRecord& u, bool eradicate);
  // The clone names of the records still in the run, by client.
  std::map<PureStorageAPI*, std::vector<std::string>> clonesByArray() const;

  KXSO::SnapInfo** records_;
  short count_;
  KXSO::KXOSUtil* util_;
  PureAPICache cache_;
  CallCloneListing clones_;
  std::set<PureStorageAPI*> indexed_;
  std::vector<UnmapRecord> pending_;  // the records whose clone exists
};

void UnmapRun::log(int level, const char* fmt, ...) const {
  char line[KXSO::HOST_BUFFER_SIZE] = {0};
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(line, KXSO::HOST_BUFFER_LEN, fmt, args);
  va_end(args);
  records_[0]->logWithContext(level, kUnmapContext, "%s", line);
}

void UnmapRun::prepare(short i) {
  UnmapRecord u;
  u.record = records_[i];
  log(1, "**************UNMAP**************");
  u.record->setStatus(KXSO::DEVICE_ERROR);
  if (!readRecord(i, u)) return;
  std::string error;
  PureStorageAPI* api = cache_.get(util_, u.record, error, true);
  if (api == nullptr) {
    setErrorF(u.record, KXSO::ERR_UNMOUNT, kUnmapContext, "Error in initializing Pure Stor API.[%s]",
              error.c_str());
    return;
  }
  api->setDiagLogging(api->getPureArrayConfigs().diagnosticLogging);
  // Many records: their volumes' names come from one list of the array.
  if (count_ > 1 && indexed_.insert(api).second) api->keepVolumeIndex();
  followRename(api, u);
  clones_.listOn(api, kUnmapContext);
  bool exists = false;
  if (!cloneExists(api, u, exists)) {
    setErrorF(u.record, KXSO::ERR_UNMOUNT, kUnmapContext,
              "Error in calling checkIfVolWithSourceNameExists with inputs TgtVolume  [%s], vol "
              "[%s] on array[%s]. Err [%s]",
              u.prefix.c_str(), u.volName.c_str(), api->getArrayName().c_str(),
              api->getErrorStr().c_str());
    return;
  }
  if (!exists) {
    log(1, "Target Volume [%s] of vol [%s] does not exist on array [%s]. Marking unmap as "
        "successful Err [%s]",
        u.prefix.c_str(), u.volName.c_str(), api->getArrayName().c_str(),
        api->getErrorStr().c_str());
    u.record->setStatus(KXSO::UNMAPPED);
    return;
  }
  u.api = api;
  pending_.push_back(std::move(u));
}

bool UnmapRun::readRecord(short i, UnmapRecord& u) {
  if (!GetSourceDeviceName(u.record, u.source)) {
    setError(u.record, KXSO::ERR_SOURCE_DEVICE_NAME, kUnmapContext,
             "Unable to get source device name.");
    return false;
  }
  log(1, "Source device[%d] name [%s].", i, u.source.c_str());
  if (!GetVolumeInfoFromSnapMetaData(u.record, u.volName, u.volSerial, u.snapSerial, u.groupSnap,
                                     false)) {
    // Without them the clone cannot be looked for: not unmapped.
    setErrorF(u.record, KXSO::ERR_UNMOUNT, kUnmapContext,
              "Failed to get volume and the array info for device[%s]", u.source.c_str());
    return false;
  }
  log(0, "GetVolumeInfoFromSnapMetaData::Vol Name[%s] Vol Serial[%s] Snap Serial[%s], PrGroup "
      "Snap[%s]",
      u.volName.c_str(), u.volSerial.c_str(), u.snapSerial.c_str(), u.groupSnap.c_str());
  u.recordedName = u.volName;
  u.prefix = getCloneNamePrefix(u.record, u.snapSerial);
  log(1, "MappedVolName [%s]", u.prefix.c_str());
  return true;
}

// The clone was made from the source volume under its current name.
void UnmapRun::followRename(PureStorageAPI* api, UnmapRecord& u) {
  std::string current;
  if (!api->getVolumeNameUsingSerialNumber(u.volSerial, current)) {
    log(1, "Error in getting volume name from serial number. Err[%s]", api->getErrorStr().c_str());
    log(1, "Using volume name from VPD inquiry VolName[%s], VolSerial[%s], SnapSerial[%s]",
        u.volName.c_str(), u.volSerial.c_str(), u.snapSerial.c_str());
    return;
  }
  if (current == u.volName) return;
  u.volName = current;
  UpdateMetaDataSnapUUID(u.record, u.volName, u.volSerial, u.snapSerial, u.groupSnap);
  log(1, "Using volume name from rest api VolName[%s], VolSerial[%s], SnapSerial[%s]",
      u.volName.c_str(), u.volSerial.c_str(), u.snapSerial.c_str());
}

// The clone was made while the volume had the name the metadata recorded
// (an array may still report that name as its source after a rename), and
// a clone of a replicated snapshot names the target's replica volume.
bool UnmapRun::cloneExists(PureStorageAPI* api, UnmapRecord& u, bool& exists) {
  return api->checkIfVolWithAnySourceExists(
      u.prefix, cloneSourceNames(u.volName, u.recordedName, u.groupSnap), exists, u.cloneSerial);
}

std::map<PureStorageAPI*, std::vector<std::string>> UnmapRun::clonesByArray() const {
  std::map<PureStorageAPI*, std::vector<std::string>> out;
  for (const UnmapRecord& u : pending_)
    if (!u.out) out[u.api].push_back(u.prefix);
  return out;
}

// One read per array of the connections of its records' clones.
void UnmapRun::readConnections() {
  for (const auto& [api, names] : clonesByArray())
    if (names.size() > 1) api->keepConnections(names);
}

bool UnmapRun::listConnections(UnmapRecord& u) {
  if (u.api->getConnectedHostsAndHostGroupsToVolume(u.prefix, u.hosts, u.groups)) return true;
  char message[KXSO::ERROR_BUFFER_SIZE] = {0};
  std::snprintf(message, KXSO::ERROR_BUFFER_LIMIT,
                "Unable to get the connected hosts and host groups on array[%s]. Err[%s]",
                u.api->getArrayName().c_str(), u.api->getErrorStr().c_str());
  log(2, "!!! %s", message);
  u.record->setErrorInfo(KXSO::ERR_UNMOUNT, message);
  return false;
}

// Per array, host and host group: one request for all its clones where the
// array takes many names; a clone whose request failed is asked again for
// its connections and taken off them on its own.
void UnmapRun::disconnectAll() {
  std::map<std::tuple<PureStorageAPI*, bool, std::string>, std::vector<std::string>> lists;
  for (const UnmapRecord& u : pending_) {
    if (u.out || !u.api->writesNameLists()) continue;
    for (const std::string& h : u.hosts) lists[{u.api, false, h}].push_back(u.prefix);
    for (const std::string& g : u.groups) lists[{u.api, true, g}].push_back(u.prefix);
  }
  std::set<std::pair<PureStorageAPI*, std::string>> failed;
  for (const auto& [target, volumes] : lists) {
    PureStorageAPI* api = std::get<0>(target);
    std::set<std::string> done;
    api->disconnectVolumesFrom(std::get<1>(target), std::get<2>(target), volumes, done);
    for (const std::string& v : volumes)
      if (done.count(v) == 0) failed.insert({api, v});
  }
  for (UnmapRecord& u : pending_) {
    if (u.out) continue;
    const bool batched = u.api->writesNameLists();
    if (batched && failed.count({u.api, u.prefix}) == 0) continue;
    if (batched) {
      u.hosts.clear();
      u.groups.clear();
      if (!listConnections(u)) {
        u.out = true;
        continue;
      }
    }
    u.out = !disconnect(u);
  }
}

bool UnmapRun::disconnect(UnmapRecord& u) {
  if (u.api->disConnectVolumeFromHostsAndHostGroups(u.prefix, u.hosts, u.groups)) return true;
  setErrorF(u.record, KXSO::ERR_UNMOUNT, kUnmapContext,
            "Unable to disconnect volume[%s] from host and host groups on array[%s]. Err[%s]",
            u.prefix.c_str(), u.api->getArrayName().c_str(), u.api->getErrorStr().c_str());
  return false;
}

void UnmapRun::keepForHyperV() {
  for (UnmapRecord& u : pending_) {
    if (u.out || (u.record->getJobFlags() & KXSO::JOB_FLAG_KEEP_CLONE_ON_UNMAP) == 0) continue;
    log(1, "For HyperV. Not deleting the mapped volume [%s] from the array.", u.prefix.c_str());
    u.record->setStatus(KXSO::UNMAPPED);
    u.out = true;
  }
}

// Destroys (then eradicates) the clones: per array in one request where it
// takes many names, each clone that request did not carry out on its own.
void UnmapRun::removeAll(bool eradicate) {
  std::set<std::pair<PureStorageAPI*, std::string>> done;
  for (const auto& [api, names] : clonesByArray()) {
    std::set<std::string> carried;
    if (names.size() > 1 && api->writesNameLists()) api->destroyMany(false, names, eradicate, carried);
    for (const std::string& n : carried) done.insert({api, n});
  }
  for (UnmapRecord& u : pending_) {
    if (u.out || done.count({u.api, u.prefix}) != 0) continue;
    if (!remove(u, eradicate)) u.out = true;
  }
}

// One clone's destroy (false: the record failed) or eradication (only
// logged when it fails).
bool UnmapRun::remove(const UnmapRecord& u, bool eradicate) {
  PureStorageAPI* api = u.api;
  if (!eradicate) {
    // cloneExists has just found it.
    if (api->destroyExistingVolume(u.prefix)) return true;
    setErrorF(u.record, KXSO::ERR_UNMOUNT, kUnmapContext,
              "Error in destroying volume on array[%s]. Err[%s]", api->getArrayName().c_str(),
              api->getErrorStr().c_str());
    return false;
  }
  eradicateClone(api, u.prefix, u.cloneSerial, records_[0], kUnmapContext);
  return true;
}

}  // namespace

void eradicateClone(PureStorageAPI* api, const std::string& name, const std::string& serial,
                    KXSO::SnapInfo* record, const char* context) {
  PS_SnapInfo clone;
  clone.volName = name;
  clone.volSerial = serial;
  bool eradicationDisabled = false;
  if (api->eradicateVolume(clone, eradicationDisabled)) return;
  record->logWithContext(1, context, "Unable to eradicate volume on array[%s]. Err[%s]",
                         api->getArrayName().c_str(), api->getErrorStr().c_str());
  if (eradicationDisabled)
    record->logWithContext(1, context,
                           "Eradication is disabled on the array, probably SafeMode snapshots is "
                           "on, Volume [%s] created for mount operation will be auto eradicated by "
                           "the array",
                           name.c_str());
}

bool destroyAndEradicateClone(PureStorageAPI* api, const std::string& name,
                              KXSO::SnapInfo* record, const char* context) {
  if (!api->destroyExistingVolume(name)) return false;
  eradicateClone(api, name, std::string(), record, context);
  return true;
}

int arrayUnMapOp(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util, bool localCall,
                 const SentRecords* sent) {
  if (!checkPassedInDevices(records, count, util)) return 0;
  records[0]->logWithContext(1, kUnmapContext, "Beginning [%s] Mode[%s]", kUnmapContext,
                             kxso::modeName(localCall));
  const std::string proxy = remoteProxyFor(records[0], kUnmapContext, localCall);
  if (!proxy.empty()) {
    std::string response;
    const SentRecords all = sent != nullptr ? *sent : SentRecords{records, count};
    sendToRemotePX(all.records, all.count, util, kUnmapContext, proxy, KXSO::REMOTE_OP_UNMAP,
                   std::string(), response);
    return 0;
  }
  UnmapRun run(records, count, util);
  run.run();
  return 0;
}
