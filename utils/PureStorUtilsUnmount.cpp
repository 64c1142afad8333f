#include "PureStorUtilsUnmount.h"

#include <cstdarg>
#include <cstdio>
#include <string>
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
};

class UnmapRun {
 public:
  UnmapRun(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util)
      : records_(records), count_(count), util_(util), clones_(records, count, false) {}

  void run() {
    for (short i = 0; i < count_; ++i) unmapRecord(i);
    cache_.free();
  }

 private:
  void log(int level, const char* fmt, ...) const __attribute__((format(printf, 3, 4)));
  void unmapRecord(short i);
  bool readRecord(short i, UnmapRecord& u);
  void followRename(PureStorageAPI* api, UnmapRecord& u);
  bool cloneExists(PureStorageAPI* api, UnmapRecord& u, bool& exists);
  bool disconnect(PureStorageAPI* api, const UnmapRecord& u);
  bool remove(PureStorageAPI* api, const UnmapRecord& u);

  KXSO::SnapInfo** records_;
  short count_;
  KXSO::KXOSUtil* util_;
  PureAPICache cache_;
  CallCloneListing clones_;
};

void UnmapRun::log(int level, const char* fmt, ...) const {
  char line[KXSO::HOST_BUFFER_SIZE] = {0};
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(line, KXSO::HOST_BUFFER_LEN, fmt, args);
  va_end(args);
  records_[0]->logWithContext(level, kUnmapContext, "%s", line);
}

void UnmapRun::unmapRecord(short i) {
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
  if (disconnect(api, u) && remove(api, u)) u.record->setStatus(KXSO::UNMAPPED);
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

bool UnmapRun::disconnect(PureStorageAPI* api, const UnmapRecord& u) {
  std::vector<std::string> hosts, groups;
  if (!api->getConnectedHostsAndHostGroupsToVolume(u.prefix, hosts, groups)) {
    char message[KXSO::ERROR_BUFFER_SIZE] = {0};
    std::snprintf(message, KXSO::ERROR_BUFFER_LIMIT,
                  "Unable to get the connected hosts and host groups on array[%s]. Err[%s]",
                  api->getArrayName().c_str(), api->getErrorStr().c_str());
    log(2, "!!! %s", message);
    u.record->setErrorInfo(KXSO::ERR_UNMOUNT, message);
    return false;
  }
  if (!api->disConnectVolumeFromHostsAndHostGroups(u.prefix, hosts, groups)) {
    setErrorF(u.record, KXSO::ERR_UNMOUNT, kUnmapContext,
              "Unable to disconnect volume[%s] from host and host groups on array[%s]. Err[%s]",
              u.prefix.c_str(), api->getArrayName().c_str(), api->getErrorStr().c_str());
    return false;
  }
  return true;
}

bool UnmapRun::remove(PureStorageAPI* api, const UnmapRecord& u) {
  if ((u.record->getJobFlags() & KXSO::JOB_FLAG_KEEP_CLONE_ON_UNMAP) != 0) {
    log(1, "For HyperV. Not deleting the mapped volume [%s] from the array.", u.prefix.c_str());
    return true;
  }
  // cloneExists has just found it.
  if (!destroyAndEradicateClone(api, u.prefix, records_[0], kUnmapContext)) {
    setErrorF(u.record, KXSO::ERR_UNMOUNT, kUnmapContext,
              "Error in destroying volume on array[%s]. Err[%s]", api->getArrayName().c_str(),
              api->getErrorStr().c_str());
    return false;
  }
  return true;
}

}  // namespace

bool destroyAndEradicateClone(PureStorageAPI* api, const std::string& name,
                              KXSO::SnapInfo* record, const char* context) {
  if (!api->destroyExistingVolume(name)) return false;
  PS_SnapInfo clone;
  clone.volName = name;
  bool eradicationDisabled = false;
  if (api->eradicateVolume(clone, eradicationDisabled)) return true;
  record->logWithContext(1, context, "Unable to eradicate volume on array[%s]. Err[%s]",
                         api->getArrayName().c_str(), api->getErrorStr().c_str());
  if (eradicationDisabled)
    record->logWithContext(1, context,
                           "Eradication is disabled on the array, probably SafeMode snapshots is "
                           "on, Volume [%s] created for mount operation will be auto eradicated by "
                           "the array",
                           name.c_str());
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
