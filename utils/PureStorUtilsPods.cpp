/*
 * Prepares identified devices on Pure arrays. arrayConnectOpForPreparePhase connects to each
 * record's array, looks the volume up by serial and rewrites the snapshot UUID metadata as
 * volume|serial. ProcessForPOD builds a PodCall holding the records, one client cache and
 * per-volume maps. It surveys every record's pod, clones the record list once per further member
 * array, binds each copy to a distinct member array, and lets GroupDevicesByArray flag the primary
 * and secondary sides. Both operations forward to a remote proxy first when one is configured.
 * GetNumberOfDevicesInPod counts pod volumes by the ':' in their names.
 */
#include "PureStorUtilsPods.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "KXSOCodes.h"
#include "PUREStorageAPI.h"
#include "PureStorUtilsConfig.h"
#include "PureStorUtilsErrors.h"
#include "PureStorUtilsIdentify.h"
#include "PureStorUtilsRemote.h"
#include "PureStorUtilsStrings.h"

namespace {

constexpr const char* kConnectContext = "arrayConnectOpForPreparePhase";
constexpr const char* kCountContext = "GetNumberOfDevicesInPod";
constexpr const char* kPodContext = "ProcessForPOD";
constexpr const char* kGroupContext = "GroupDevicesByArray";
constexpr size_t kNaaPrefixLength = 8;  // "624A9370"

struct VolumeMeta {
  std::string name;
  std::string serial;
  std::string snapSerial;
  std::string groupSnap;
};

// Returns whether the metadata could be read. Callers that ignore the result go on with the fields
// as filled; surveyRecord then rejects an empty volume name.
bool readVolume(KXSO::SnapInfo* record, VolumeMeta& v) {
  return GetVolumeInfoFromSnapMetaData(record, v.name, v.serial, v.snapSerial, v.groupSnap,
                                       false) != 0;
}

const char* modeText(bool localCall) { return localCall ? "Local" : "Remote"; }

// A local call with a proxy configured goes there: true with *result set.
bool forwardedToProxy(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util,
                      const char* context, bool localCall, unsigned int msgId, int* result) {
  // An empty proxy name means the call is handled locally. Otherwise the request is sent with an
  // empty body, and its result is stored through result for the caller to return.
  const std::string proxy = remoteProxyFor(records[0], context, localCall);
  if (proxy.empty()) return false;
  std::string response;
  *result = sendToRemotePX(records, count, util, context, proxy, msgId, std::string(), response);
  return true;
}

// ---- arrayConnectOpForPreparePhase ----

// The serial to look up: the metadata's, or in WWN mode the source-device
// name without its NAA prefix. false after reporting a missing name.
bool serialToLookUp(KXSO::SnapInfo* record, const VolumeMeta& volume, std::string& serial) {
  serial = volume.serial;
  if (!record->hasJobFlag(KXSO::JOB_FLAG_DEVICES_BY_WWN)) return true;
  std::string name;
  if (!GetSourceDeviceName(record, name) || name.empty()) {
    setError(record, KXSO::ERR_SOURCE_DEVICE_NAME, kConnectContext,
             "Unable to get source device name.");
    return false;
  }
  const std::string upper = strToUpper(name);
  // The name is uppercased and its first kNaaPrefixLength characters are dropped by length alone;
  // std::min keeps substr in range, so a name of 8 characters or fewer yields an empty serial.
  serial = upper.substr(std::min(upper.size(), kNaaPrefixLength));
  return true;
}

bool connectRecord(PureAPICache& cache, KXSO::KXOSUtil* util, KXSO::SnapInfo** records,
                   short index) {
  KXSO::SnapInfo* first = records[0];
  KXSO::SnapInfo* record = records[index];
  std::string error;
  PureStorageAPI* client = cache.get(util, record, error, true);
  if (client == nullptr) {
    setErrorF(record, KXSO::ERR_IDENTIFICATION, kConnectContext,
              "Error in getting Pure Stor API. [%s]", error.c_str());
    return false;
  }
  client->setDiagLogging(client->getPureArrayConfigs().diagnosticLogging);
  VolumeMeta volume;
  // The read result is not checked: in WWN mode the serial comes from the device name instead.
  readVolume(record, volume);
  std::string serial, volName;
  if (!serialToLookUp(record, volume, serial)) return false;
  if (!client->getVolumeNameUsingSerialNumber(serial, volName)) {
    // This lookup failure is reported on the first record, while the other failures in this
    // function go on the record itself.
    setErrorF(first, KXSO::ERR_IDENTIFICATION, kConnectContext,
              "Error in getting volume name from serial number. Err[%s]",
              client->getErrorStr().c_str());
    return false;
  }
  first->logWithContext(1, kConnectContext, "Got volume name [%s] using volume serial number",
                        volName.c_str());
  // Example: volume "vol1" and serial "ABC" give "vol1|ABC", stored under the snap UUID metadata
  // key.
  const std::string metadata = volName + "|" + serial;
  if (record->setMetadata(KXSO::SM_MDT_SNAP_UUID, metadata.c_str()) != 0) {
    setErrorF(record, KXSO::ERR_IDENTIFICATION, kConnectContext,
              "Failed to set Snap UUID Metadata as-[%s]", metadata.c_str());
    return false;
  }
  // The status changes only after the metadata write succeeded, so a record that fails earlier
  // keeps its previous status.
  record->setStatus(KXSO::DEVICE_PREPARED);
  first->logWithContext(1, kConnectContext, "Snap UUID Metadata set as-[%s]", metadata.c_str());
  return true;
}

// ---- ProcessForPOD ----

class PodCall {
 public:
  PodCall(KXSO::SnapInfo** r, short n, KXSO::KXOSUtil* u, bool local)
      : records(r), count(n), util(u), localCall(local) {}

  // Formats into a local buffer and forwards it with "%s", so any '%' in the formatted text is not
  // read again as a directive. Every line is logged on the first record under the ProcessForPOD
  // context.
  void log(int level, const char* fmt, ...) const __attribute__((format(printf, 3, 4))) {
    char line[KXSO::HOST_BUFFER_SIZE] = {0};
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line, KXSO::HOST_BUFFER_LEN, fmt, args);
    va_end(args);
    records[0]->logWithContext(level, kPodContext, "%s", line);
  }
  KXSO::SnapInfo* first() const { return records[0]; }
  KXSO::SnapInfo* last() const { return records[count - 1]; }

  KXSO::SnapInfo** const records;
  const short count;
  KXSO::KXOSUtil* const util;
  const bool localCall;  // false on a proxy: nothing is sent on from there
  PureAPICache cache;
  std::map<std::string, std::vector<PodArrayInfo>> members;  // by volume
  std::map<std::string, std::string> sourceArray;            // by volume
  std::map<std::string, std::set<std::string>> given;        // by volume
  int copies = -1;  // not known until a record was surveyed
};

// kNext goes on to the next record. kPodsOff ends processing as a success with no copies. kFailed
// ends it as a failure.
enum class Survey { kNext, kPodsOff, kFailed };

Survey surveyPod(PodCall& c, PureStorageAPI* client, KXSO::SnapInfo* record,
                 const std::string& volume, const std::string& pod) {
  std::vector<PodArrayInfo> members;
  if (!client->GetPodInfo(pod, members)) {
    setErrorF(record, KXSO::ERR_SNAP, kPodContext,
              "Error in getting Pod array information for Pod[%s]. Err[%s]", pod.c_str(),
              client->getErrorStr().c_str());
    return Survey::kFailed;
  }
  // std::map::emplace keeps an existing entry, so a volume seen twice keeps the member list and
  // source array from its first survey.
  c.members.emplace(volume, members);
  std::string display;
  if (!client->getArrayDisplayName(display)) {
    setErrorF(record, KXSO::ERR_SNAP, kPodContext,
              "Error in getting source array display name. Err[%s]", client->getErrorStr().c_str());
    return Survey::kFailed;
  }
  c.sourceArray.emplace(volume, display);
  // A pod with a single member array has no other array for a copy, so the whole call fails.
  if (members.size() == 1) {
    setErrorF(c.first(), KXSO::ERR_IDENTIFICATION, kPodContext,
              "Pod processing::Volume [%s] is not in a stretched Pod ,and contains only one "
              "array [%s] ,Back up the volume without Pod processing",
              volume.c_str(), members.front().arrayName.c_str());
    return Survey::kFailed;
  }
  // Each surveyed record overwrites copies, so the last surveyed record decides how many lists are
  // cloned: a pod of 3 member arrays gives 2.
  c.copies = static_cast<int>(members.size()) - 1;
  c.log(1, "Pod processing : Number of clones to create [%d]", c.copies);
  return Survey::kNext;
}

Survey surveyRecord(PodCall& c, short index) {
  KXSO::SnapInfo* record = c.records[index];
  std::string error;
  PureStorageAPI* client = c.cache.get(c.util, record, error, false);
  if (client == nullptr) {
    setErrorF(record, KXSO::ERR_IDENTIFICATION, kPodContext, "Error in getting Pure Stor API. [%s]",
              error.c_str());
    return Survey::kFailed;
  }
  client->setDiagLogging(client->getPureArrayConfigs().diagnosticLogging);
  // The first record whose array disables pod processing stops the survey at once, even after
  // earlier records were surveyed.
  if (client->getPureArrayConfigs().disablePodProcessing) {
    c.log(1, "Pod processing is turned off on array [%s]", client->getArrayName().c_str());
    return Survey::kPodsOff;
  }
  std::string name;
  if (!GetSourceDeviceName(record, name)) {
    setError(record, KXSO::ERR_SOURCE_DEVICE_NAME, kPodContext,
             "Unable to get source device name.");
    // A missing source name leaves the error on this record, but the survey continues with the
    // next one.
    return Survey::kNext;
  }
  c.log(1, "Source device[%d] name [%s].", index, name.c_str());
  VolumeMeta volume;
  readVolume(record, volume);
  if (volume.name.empty()) {
    setErrorF(c.first(), KXSO::ERR_IDENTIFICATION, kPodContext,
              "Error in getting volume name from SnapMetaData for Source device [%s]",
              name.c_str());
    return Survey::kFailed;
  }
  // The pod name is everything before the first ':'; for "pod1::vol" it is "pod1".
  const size_t colon = volume.name.find(':');
  if (colon == std::string::npos) {
    setErrorF(c.first(), KXSO::ERR_IDENTIFICATION, kPodContext,
              "Pod processing failed - volume name has no Pod details , volume [%s]",
              volume.name.c_str());
    return Survey::kFailed;
  }
  const std::string pod = volume.name.substr(0, colon);
  c.log(1, "Pod processing - Pod name [%s]", pod.c_str());
  return surveyPod(c, client, record, volume.name, pod);
}

// Copies start as failed preparations: only a bound copy is prepared.
bool makeCopies(PodCall& c, std::vector<KXSO::SnapInfo**>& lists) {
  for (int k = 0; k < c.copies; ++k) {
    KXSO::SnapInfo** list = nullptr;
    // A copy counts as made only if the clone call returns non-zero, yields a list, and every one
    // of its count entries is non-null.
    bool made = c.util->cloneSnapInfoList(c.records, &list) != 0 && list != nullptr;
    for (short j = 0; made && j < c.count; ++j) made = list[j] != nullptr;
    if (!made) {
      setError(c.first(), KXSO::ERR_IDENTIFICATION, kPodContext,
               "Pod processing failed to clone devices");
      return false;
    }
    // Every copy starts as PREPARE_FAILED, so a copy left unbound by a later failure stays marked
    // as failed.
    for (short j = 0; j < c.count; ++j) list[j]->setStatus(KXSO::PREPARE_FAILED);
    lists.push_back(list);
  }
  return true;
}

// The first member array of the volume's pod that is neither the source
// array nor given to an earlier copy of the volume.
bool chooseMemberArray(PodCall& c, const std::string& volume, std::string& chosen) {
  auto members = c.members.find(volume);
  if (members == c.members.end()) return false;
  const std::string& source = c.sourceArray[volume];
  // operator[] creates an empty set for a volume's first copy; the set then records the arrays
  // that volume's copies already got. Example with members A (the source), B and C: the first copy
  // gets B, the second C, and a third finds none.
  std::set<std::string>& given = c.given[volume];
  for (const PodArrayInfo& member : members->second) {
    if (member.arrayName == source) continue;
    if (given.count(member.arrayName) != 0) {
      c.log(0, "array [%s] is already set on clone snap of volume [%s], moving to next one ",
            member.arrayName.c_str(), volume.c_str());
      continue;
    }
    given.insert(member.arrayName);
    chosen = member.arrayName;
    return true;
  }
  return false;
}

bool bindCopy(PodCall& c, KXSO::SnapInfo** list, short index) {
  KXSO::SnapInfo* copy = list[index];
  VolumeMeta volume;
  readVolume(copy, volume);
  std::string array;
  if (!chooseMemberArray(c, volume.name, array)) {
    setErrorF(c.records[index], KXSO::ERR_IDENTIFICATION, kPodContext,
              "Pod processing failed - no array of the Pod is left for the clone snap device "
              "of volume [%s]",
              volume.name.c_str());
    return false;
  }
  c.log(0, "Setting array [%s] on clone snap device for volume [%s] ", array.c_str(),
        volume.name.c_str());
  // setArrayIdentity is tried first. Only when it returns non-zero is the array identified by
  // display name for this list entry, and only when that also fails does the call give up.
  if (copy->setArrayIdentity(array.c_str()) != 0 &&
      !identifyArray(list, c.count, c.util, index, array, MATCH_BY_DISPLAY_NAME, c.localCall)) {
    setErrorF(c.last(), KXSO::ERR_IDENTIFICATION, kPodContext,
              "Unable to determine array using array name [%s]. Please ensure that the array "
              "is added in the array management(using the management IP) and the user name "
              "and password are valid.",
              array.c_str());
    return false;
  }
  // A copy still on its source's array is as unbound as one on none.
  const int id = copy->getArrayId();
  // A copy is compared with the original record at the same index.
  if (id < 0 || id == c.records[index]->getArrayId()) {
    setErrorF(c.last(), KXSO::ERR_IDENTIFICATION, kPodContext,
              "Error in identifying array for device [%s]. Please ensure that the array is "
              "added in the array management(using the management IP) and the user name and "
              "password are valid.",
              volume.name.c_str());
    return false;
  }
  copy->setDeviceFlags(KXSO::DEV_FLAG_SECONDARY_ARRAY_BOUND);
  copy->setStatus(KXSO::DEVICE_PREPARED);
  return true;
}

bool bindAndGroup(PodCall& c) {
  std::vector<KXSO::SnapInfo**> lists;
  if (!makeCopies(c, lists)) return false;
  // Every copy list is fully bound before grouping. The first failing copy ends the call, leaving
  // the remaining copies PREPARE_FAILED.
  for (KXSO::SnapInfo** list : lists)
    for (short j = 0; j < c.count; ++j)
      if (!bindCopy(c, list, j)) return false;
  // Only the last copy list is grouped with the records. lists is non-empty here because
  // processPods requires at least one copy.
  if (!GroupDevicesByArray(c.records, lists.back(), c.count)) {
    const char* text = "Error in grouping devices by array";
    setError(c.last(), KXSO::ERR_IDENTIFICATION, kPodContext, text);
    c.last()->logMessage(2, "%s", text);
    return false;
  }
  return true;
}

// 0 done, 1 failed; pods turned off count as done.
int processPods(PodCall& c) {
  for (short i = 0; i < c.count; ++i) {
    const Survey s = surveyRecord(c, i);
    if (s == Survey::kPodsOff) return 0;
    if (s == Survey::kFailed) return 1;
  }
  if (c.copies < 1) {
    // Every record lacked its source-device name and carries that error.
    c.log(2, "Pod processing failed - no device could be surveyed for its Pod");
    return 1;
  }
  if (!bindAndGroup(c)) return 1;
  c.log(1, "End %s", kPodContext);
  return 0;
}

void markGroup(const std::multimap<int, KXSO::SnapInfo*>& byId, int id, uint64_t flags) {
  // Adds the flags to every record or copy stored under the array id; an id with no entries
  // changes nothing.
  auto range = byId.equal_range(id);
  for (auto it = range.first; it != range.second; ++it) it->second->setDeviceFlags(flags);
}

}  // namespace

int arrayConnectOpForPreparePhase(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util,
                                  bool localCall) {
  KXSO::SnapInfo* first = records[0];
  first->logWithContext(1, kConnectContext, "Beginning [%s] Mode[%s]", kConnectContext,
                        modeText(localCall));
  int result = 1;
  // result starts at 1 and is replaced by the proxy's answer only when the call was forwarded.
  if (forwardedToProxy(records, count, util, kConnectContext, localCall,
                       KXSO::REMOTE_OP_CONNECT_ARRAY_PREPARE_PHASE, &result))
    return result;
  PureAPICache cache;
  for (short i = 0; i < count; ++i) {
    // Processing stops at the first failing record; earlier records keep DEVICE_PREPARED and their
    // new metadata.
    if (!connectRecord(cache, util, records, i)) {
      cache.free();
      first->logWithContext(1, kConnectContext, "End %s with errors", kConnectContext);
      return 1;
    }
  }
  first->logWithContext(1, kConnectContext, "End %s", kConnectContext);
  cache.free();
  return 0;
}

int GetNumberOfDevicesInPod(KXSO::SnapInfo** records, short count, short* unreadable) {
  int inPod = 0;
  for (short i = 0; i < count; ++i) {
    VolumeMeta volume;
    // An unreadable record aborts the count, and *unreadable tells the caller which record it was.
    if (!readVolume(records[i], volume)) {
      records[i]->logWithContext(2, kCountContext,
                                 "Unable to read the snapshot metadata of device [%d] while "
                                 "counting the devices in a Pod",
                                 i);
      if (unreadable != nullptr) *unreadable = i;
      return -1;
    }
    // A ':' anywhere in the name marks a pod volume. Example: names "p::v1", "v2" and "p::v3" give
    // a count of 2.
    const bool pod = volume.name.find(':') != std::string::npos;
    if (pod) ++inPod;
    records[i]->logWithContext(
        0, kCountContext,
        pod ? "Device is in a Pod, volume [%s]" : "Device is not in a Pod, volume [%s]",
        volume.name.c_str());
  }
  records[0]->logWithContext(0, kCountContext, "Number of Devices in a Pod [%d]", inPod);
  return inPod;
}

int ProcessForPOD(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util, bool localCall) {
  PodCall c(records, count, util, localCall);
  c.log(1, "Beginning [%s] Mode[%s]", kPodContext, modeText(localCall));
  int result = 1;
  if (forwardedToProxy(records, count, util, kPodContext, localCall, KXSO::REMOTE_OP_PROCESS_POD,
                       &result))
    return result;
  result = processPods(c);
  // The cache is freed whatever processPods returned; the forwarded path above never uses it.
  c.cache.free();
  if (result != 0) c.log(1, "End %s with errors", kPodContext);
  return result;
}

bool GroupDevicesByArray(KXSO::SnapInfo** records, KXSO::SnapInfo** copies, short count) {
  if (count < 1) return false;
  KXSO::SnapInfo* first = records[0];
  std::set<int> ids;
  std::multimap<int, KXSO::SnapInfo*> byId;
  for (short i = 0; i < count; ++i) {
    // Each index contributes the original record and its copy, so count records give 2×count
    // entries.
    for (KXSO::SnapInfo* r : {records[i], copies[i]}) {
      const int id = r->getArrayId();
      ids.insert(id);
      byId.emplace(id, r);
      // Old pod flags are cleared from every entry first, so only the marking below decides the
      // final flags.
      r->clearDeviceFlags(KXSO::DEV_FLAG_POD_PRIMARY | KXSO::DEV_FLAG_SECONDARY_ARRAY_BOUND);
    }
  }
  // More than two distinct array ids cannot be split into one primary and one secondary side.
  if (ids.size() >= 3) {
    first->logWithContext(2, kGroupContext,
                          "Corrupt or unsupported configuration,More than two arrays involved in "
                          "POD configuration");
    return false;
  }
  const int low = *ids.begin(), high = *ids.rbegin();
  // Ties go to the lower id: ids 1 and 2 with three entries each make 1 primary and 2 secondary.
  const int primary = byId.count(high) > byId.count(low) ? high : low;
  first->logWithContext(1, kGroupContext,
                        "All the devices belonging to [%d] array are designated as primary devices",
                        primary);
  markGroup(byId, primary, KXSO::DEV_FLAG_POD_GROUPED | KXSO::DEV_FLAG_POD_PRIMARY);
  first->logWithContext(
      1, kGroupContext,
      "All the devices belonging to [%d] array are designated as secondary devices", high);
  markGroup(byId, high, KXSO::DEV_FLAG_POD_GROUPED | KXSO::DEV_FLAG_SECONDARY_ARRAY_BOUND);
  return true;
}
