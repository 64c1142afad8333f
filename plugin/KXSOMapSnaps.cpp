// Mount: kxso_mapSnaps splits the records into NFS and block snapshots;
// the block group has its clones made and connected on the array, then the
// host rescans and the new devices are matched to the records.
#include "KXSOMapSnaps.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <new>

#include "HostSleep.h"
#include "KXSOCodes.h"
#include "KXSOPureStor.h"
#include "PUREStorageAPI.h"
#include "PureStorUtils.h"

namespace {

// Fixed log contexts, so their messages carry the same names whichever caller logs them.
const char kDetectContext[] = "PureStorUtils::::detectHbalist";
const char kDeviceListContext[] = "PureStorUtils::getDeviceList";
const char kCheckContext[] = "checkDevices";
// Wait in milliseconds before the first rescan and again before the retry loop.
constexpr unsigned int kSettleMs = 3000;
// A host that keeps asking for a larger buffer is not asked forever.
constexpr int kMaxDeviceListCalls = 4;

// One initiator name of the host's list into the list of its kind.
void addInitiator(const std::string& name, bool iscsi, std::vector<std::string>& fc,
                  std::vector<std::string>& iscsiList) {
  // Names are lowercased; FC names are also passed through StringToWWN, while iSCSI names are kept
  // as they are.
  const std::string lower = PureStorageAPI::ToLower(name);
  if (iscsi) {
    iscsiList.push_back(lower);
    g_HostLog.DebugLvl(kDetectContext, 2, "iSCSI initiator:[%s]", lower.c_str());
  } else {
    fc.push_back(StringToWWN(lower));
    g_HostLog.DebugLvl(kDetectContext, 2, "FC initiator:[%s]", lower.c_str());
  }
}

// Splits the host's device list text: entries end at '|', but ESX device
// descriptions (which hold '|' themselves) only where the next one starts.
void splitDeviceList(const std::string& text, std::vector<std::string>& list) {
  // If "vmware" appears anywhere in the text, entries are split only before "|{frwtype:vmware".
  const std::string separator =
      text.find("vmware") != std::string::npos ? "|{frwtype:vmware" : "|";
  std::string rest = text;
  while (!rest.empty()) {
    const size_t at = rest.find(separator);
    if (at == std::string::npos) {
      list.push_back(rest);
      break;
    }
    list.push_back(rest.substr(0, at));
    // Only the '|' itself is dropped, so the next entry keeps its "{frwtype:vmware" start. For
    // example "{frwtype:vmware,a|b}|{frwtype:vmware,c}" becomes "{frwtype:vmware,a|b}" and
    // "{frwtype:vmware,c}".
    rest.erase(0, at + 1);
  }
}

// What matching a device needs of a record, read once per check: a
// device is offered to every waiting record before it, and logging or
// re-reading each pair grew with the square of the call's records.
struct MatchInfo {
  bool read = false;
  // cloneSerial stays empty when the clone-volume metadata is absent, and that turns off serial
  // matching for the record.
  std::string vol, volSerial, snapSerial, prefix, cloneSerial;
};

// Reads r's matching info on first use; false (error and status -1 set)
// when its metadata cannot be read.
bool readMatchInfo(KXSO::SnapInfo* r, MatchInfo& m, const std::string& sourceName) {
  // Cached per record for one checkDevices call, so every later device offered to the record
  // reuses the first read.
  if (m.read) return true;
  std::string group;
  if (!GetVolumeInfoFromSnapMetaData(r, m.vol, m.volSerial, m.snapSerial, group, false)) {
    setErrorF(r, KXSO::ERR_MOUNT, kCheckContext,
              "Failed to get volume info from metadata for device[%s]", sourceName.c_str());
    r->setStatus(KXSO::STATUS_METADATA_UNREADABLE);
    return false;
  }
  m.prefix = getCloneNamePrefix(r, m.snapSerial);
  r->getMetadataLargeString(KXSO::SM_MDT_CLONE_VOLUME, m.cloneSerial);
  m.read = true;
  return true;
}

// The first record at status 9 that the identified device belongs to
// takes it. 1 when a record's metadata cannot be read.
int offerDevice(KXSO::SnapInfo** records, std::vector<MatchInfo>& infos, const std::string& device,
                const std::string& serial, const std::string& volName, bool vmware,
                const std::string& sourceName) {
  // All match logging goes through the first record.
  KXSO::SnapInfo* log = records[0];
  for (size_t i = 0; i < infos.size(); ++i) {
    KXSO::SnapInfo* r = records[i];
    // Only records still waiting at SNAP_MAPPED_ON_ARRAY can take a device. Once a record moves to
    // DEVICE_FOUND it takes no more, so each record ends with at most one device.
    if (r->getStatus() != KXSO::SNAP_MAPPED_ON_ARRAY) continue;
    MatchInfo& m = infos[i];
    if (!readMatchInfo(r, m, sourceName)) return 1;
    // A name match is a substring test of the clone prefix. A serial match applies only to ESX and
    // needs a non-empty clone serial equal to the device's serial.
    const bool byName = volName.find(m.prefix) != std::string::npos;
    const bool bySerial = vmware && !m.cloneSerial.empty() && m.cloneSerial == serial;
    if (!byName && !bySerial) continue;
    log->logWithContext(1, kCheckContext,
                        "matching with device[%d]: VolName[%s], VolSerial[%s], SnapSerial[%s] "
                        "MappedVolNamePrefix[%s] MappedVolSerNum[%s]",
                        static_cast<int>(i), m.vol.c_str(), m.volSerial.c_str(),
                        m.snapSerial.c_str(), m.prefix.c_str(), m.cloneSerial.c_str());
    r->setStatus(KXSO::DEVICE_FOUND);
    r->setSnapDeviceName(device.c_str());
    std::string path;
    r->getSnapDeviceNameString(path);
    log->logWithContext(1, kCheckContext, "snapDevice Path: [%s]", path.c_str());
    // The first matching record takes the device and the search ends, so a device is given to at
    // most one record.
    return 0;
  }
  return 0;
}

void logDevices(const std::vector<std::string>& devices) {
  for (size_t i = 0; i < devices.size(); ++i)
    g_HostLog.debugLvl(2, " Volume [%d] DeviceName [%s]", static_cast<int>(i),
                       devices[i].c_str());
}

// The block half of one mount call.
class BlockMount {
 public:
  BlockMount(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util,
             const SentRecords* sent)
      : call_(kxso::kOpMapRegular, records, count, util, true), sent_(sent) {}
  int run();

 private:
  bool prepareHost();
  bool listBefore();
  bool refreshAndList();
  void logListFailure() const;
  bool check(const std::vector<std::string>& candidates);
  void matchDevices();
  void retryMatching(int retries, int intervalSec);
  bool allFound() const {
    return kxso::resultByStatus(call_.records, call_.count, KXSO::DEVICE_FOUND) == 0;
  }

  kxso::DriverCall call_;
  const SentRecords* sent_;
  bool vmware_ = false;
  std::string source_, arrayId_, hostId_;
  PS_HBAs hbas_;
  std::vector<std::string> before_, after_;
};

int BlockMount::run() {
  call_.util->getOperationId();
  call_.log(1, "Beginning [%s]", call_.context());
  call_.log(1, "Num of devs to be mapped-[%d]", call_.count);
  // Every record starts as MAP_FAILED; only matching moves a record to DEVICE_FOUND, so any step
  // that stops early leaves the rest failed.
  for (short i = 0; i < call_.count; ++i) call_.records[i]->setStatus(KXSO::MAP_FAILED);
  // Devices are matched only when host preparation succeeds and arrayMapOp returns 0.
  if (prepareHost() && arrayMapOp(call_.records, call_.count, call_.util, hbas_, true, sent_) == 0)
    matchDevices();
  // The result counts records by DEVICE_FOUND; allFound treats 0 as every record found.
  const int rc = kxso::resultByStatus(call_.records, call_.count, KXSO::DEVICE_FOUND);
  return kxso::endCall(call_, rc);
}

bool BlockMount::prepareHost() {
  KXSO::SnapInfo* first = call_.first();
  if (!GetSourceDeviceName(first, source_)) {
    call_.error(first, KXSO::ERR_SOURCE_DEVICE_NAME, "Unable to get source device name.");
    return false;
  }
  call_.log(1, "Source device[%d] name [%s].", 0, source_.c_str());
  isDeviceVmWare(source_, vmware_);
  if (vmware_) call_.log(1, "Request to map to an ESX server received.");
  std::string user, password;
  int hostId = 0;
  // Missing array details are not fatal; initiator detection then runs with an empty array id.
  if (!GetAndParseArrayInfo(first, arrayId_, user, password, hostId)) {
    call_.log(2, "Failed to get array details..");
    arrayId_.clear();
  }
  if (!kxso::detectLocalInitiators(call_, vmware_, arrayId_, hbas_.LocalWwpn, hbas_.LocalIqn))
    return false;
  // Holds the identifier-error text, the error code for a failed JSON parse, and log level 1 for
  // ESX detail lines.
  const kxso::EsxTexts texts{"Failed to get host identifier.", KXSO::ERR_MAP_PREPARATION, 1};
  if (vmware_ &&
      !kxso::detectEsxInitiators(call_, arrayId_, texts, hostId_, hbas_.ESXWwpn, hbas_.ESXIqn))
    return false;
  // The device list from before the rescan is what lets matchDevices pick out the devices the
  // rescan added.
  if (!listBefore()) return false;
  logDevices(before_);
  return true;
}

bool BlockMount::listBefore() {
  if (vmware_) {
    if (getDeviceList(before_, call_.util, hostId_, kxso::kVendorName)) return true;
    call_.error(call_.first(), KXSO::ERR_MAP_PREPARATION,
                "Failed to get the device list from ESX host before refresh.");
    return false;
  }
  char name[KXSO::HOST_BUFFER_SIZE] = {0};
  // A failed call or an empty name both count as failure.
  if (gethostname(name, KXSO::HOST_BUFFER_LEN) != 0 || name[0] == '\0') {
    call_.error(call_.first(), KXSO::ERR_MAP_PREPARATION, "Failed to get the client name.");
    return false;
  }
  // Here getDeviceNames signals success with a nonzero return.
  if (call_.util->getDeviceNames(name, kxso::kVendorName, before_) != 0) return true;
  call_.error(call_.first(), KXSO::ERR_MAP_PREPARATION,
              "Failed to get the device list before refresh.");
  return false;
}

bool BlockMount::refreshAndList() {
  // Rescans using the local HBA list and an empty second list; the host id is passed only for ESX.
  refreshSystemBus(call_.util, hbas_.LocalHBA_R, {}, vmware_ ? hostId_ : std::string());
  after_.clear();
  if (vmware_) return getDeviceList(after_, call_.util, hostId_, kxso::kVendorName) != 0;
  // After the rescan a non-ESX host is listed with an empty client name, while listBefore passed
  // the host name.
  return call_.util->getDeviceNames("", kxso::kVendorName, after_) != 0;
}

void BlockMount::logListFailure() const {
  if (vmware_)
    call_.log(1, "Failed to get the device list from ESX Host after refresh.");
  else
    call_.log(2, "Failed to get the device list after refresh.");
}

bool BlockMount::check(const std::vector<std::string>& candidates) {
  if (checkDevices(call_.records, call_.count, call_.util, candidates, vmware_, source_) == 0)
    return true;
  call_.log(2, "checkDevices failed ");
  return false;
}

void BlockMount::matchDevices() {
  PureStorArrayConfigs configs;
  readArrayConfigOptions(call_.first(), configs);
  // Returns at once when every record already reached DEVICE_FOUND, skipping the wait and rescan.
  if (allFound()) return;
  KX_HOST_SLEEP(kSettleMs);
  if (!refreshAndList()) return logListFailure();
  std::vector<std::string> fresh;
  // Keeps the devices listed after the rescan that were not listed before it; the check is linear
  // per device, so the cost grows with the product of both list sizes.
  for (const std::string& d : after_)
    if (std::find(before_.begin(), before_.end(), d) == before_.end()) fresh.push_back(d);
  logDevices(fresh);
  // When the rescan added nothing, as when the clones were already visible, the whole list after
  // the rescan is checked instead.
  if (fresh.empty()) {
    call_.log(1, "Empty diff devices.");
    fresh = after_;
  }
  // The new devices are checked first, then the full list if some records are still waiting, and
  // only then the timed retries.
  if (!check(fresh)) return;
  if (!allFound() && !check(after_)) return;
  if (!allFound()) retryMatching(configs.mountRetryCount, configs.mountRetryInterval);
}

void BlockMount::retryMatching(int retries, int intervalSec) {
  // Negative settings mean none; a huge interval is capped, not wrapped.
  const unsigned int intervalMs =
      static_cast<unsigned int>(std::min(std::max(intervalSec, 0), INT_MAX / 1000)) * 1000u;
  KX_HOST_SLEEP(kSettleMs);
  // A retry count of zero or less means only the settle wait runs.
  for (int attempt = 0; attempt < retries; ++attempt) {
    if (!refreshAndList()) {
      logListFailure();
      call_.log(1, "Next retry after [%d] seconds...", intervalSec);
      KX_HOST_SLEEP(intervalMs);
      continue;
    }
    // Retrying stops when checkDevices reports a metadata error or every record has its device.
    if (!check(after_) || allFound()) return;
    call_.log(1, " Unable to find devices. Next retry after [%d] seconds....", intervalSec);
    KX_HOST_SLEEP(intervalMs);
  }
}

}  // namespace

int detectHbalist(KXSO::KXOSUtil* util, std::vector<std::string>& fc,
                  std::vector<std::string>& iscsi, const std::string& hostId,
                  const std::string& arrayId) {
  g_HostLog.DebugLvl(kDetectContext, 2, "Calling osutil detectHbalist");
  short namesLen = 0, kindsLen = 0, n = 0;
  auto query = [&](char* names, char* kinds) {
    if (hostId.empty())
      return util->detectHbaList(nullptr, arrayId.c_str(), names, &namesLen, kinds, &kindsLen, &n);
    return util->detectHbaListOnHost(hostId.c_str(), arrayId.c_str(), names, &namesLen, kinds,
                                     &kindsLen, &n);
  };
  // The first query passes null buffers only to learn the names length, the kinds length and the
  // count.
  query(nullptr, nullptr);
  g_HostLog.DebugLvl(kDetectContext, 2, "After calling osutil detectHbalist");
  // A names length of zero or less means no initiators could be detected, and 0 is returned.
  if (namesLen <= 0) {
    g_HostLog.DebugLvl(kDetectContext, 2, "Error: Unable to detect initiator info.");
    return 0;
  }
  // A negative kinds length is treated as zero, which makes every entry FC below.
  const short kindsRoom = kindsLen > 0 ? kindsLen : 0;
  // One extra byte is allocated and everything is zeroed, so the text is always terminated.
  std::unique_ptr<char[]> names(new (std::nothrow) char[namesLen + 1]());
  std::unique_ptr<char[]> kinds(new (std::nothrow) char[kindsRoom + 1]());
  if (!names || !kinds) {
    g_HostLog.DebugLvl(kDetectContext, 2, "Error:Unable to allocate memory for HBAName");
    return 0;
  }
  if (!query(names.get(), kinds.get())) {
    // When the filled query fails but a names length is reported, 1 is returned with nothing
    // added. detectLocalInitiators then sees empty lists, which is an error on non-ESX hosts.
    if (namesLen != 0) return 1;
    g_HostLog.DebugLvl(kDetectContext, 2, "Unable to detect initiator info.");
    return 0;
  }
  g_HostLog.DebugLvl(kDetectContext, 2, "detectHBAlist [%s]", names.get());
  std::vector<std::string> list;
  splitByDelim(std::string(names.get()), ',', list);
  for (size_t i = 0; i < list.size(); ++i) {
    // An empty entry still uses up its index, keeping each entry's kind at the same position in
    // the kinds buffer.
    if (list[i].empty()) continue;  // not an initiator
    // A kind byte of 1 marks iSCSI; any other value, or an entry past the kinds buffer, is taken
    // as FC.
    const bool isIscsi = i < static_cast<size_t>(kindsRoom) && kinds[i] == 1;
    addInitiator(list[i], isIscsi, fc, iscsi);
  }
  return 1;
}

int getDeviceList(std::vector<std::string>& list, KXSO::KXOSUtil* util, const std::string& hostId,
                  const std::string& vendor) {
  list.clear();
  int size = KXSO::HOST_BUFFER_SIZE;
  std::string text;
  // A zero answer means the buffer held the list. A positive answer is the size to retry with,
  // e.g. 20000 means the next call allocates 20001 bytes. A negative answer, or reaching the
  // fourth call, gives up with 0.
  for (int call = 1;; ++call) {
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(size) + 1]());
    if (!buffer) {
      g_HostLog.DebugLvl(kDeviceListContext, -1, "Unable to allocate memory for device list");
      return 0;
    }
    const int answer =
        util->getDeviceListBuffer(hostId.c_str(), vendor.c_str(), '|', size, buffer.get());
    if (answer == 0) {
      text = buffer.get();
      break;
    }
    if (answer < 0 || call >= kMaxDeviceListCalls) {
      g_HostLog.DebugLvl(kDeviceListContext, -1, "Unable to get the device list");
      return 0;
    }
    size = answer;
  }
  splitDeviceList(text, list);
  // An empty list is still a success.
  if (list.empty()) g_HostLog.DebugLvl(kDeviceListContext, 1, "Device list is empty");
  return 1;
}

void refreshSystemBus(KXSO::KXOSUtil* util, const std::vector<std::string>& names,
                      const std::vector<std::string>& names2, const std::string& hostId) {
  // Builds null-terminated arrays of pointers into the strings; they stay valid only while names
  // and names2 are unchanged, which holds through the rescan call.
  auto pointers = [](const std::vector<std::string>& list) {
    std::vector<const char*> out;
    for (const std::string& s : list) out.push_back(s.c_str());
    out.push_back(nullptr);
    return out;
  };
  std::vector<const char*> first = pointers(names), second = pointers(names2);
  util->rescanScsiBus(hostId.empty() ? nullptr : hostId.c_str(), first.data(), second.data());
}

int checkDevices(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util,
                 const std::vector<std::string>& candidates, bool vmware,
                 const std::string& sourceName) {
  KXSO::SnapInfo* log = records[0];
  // One cache slot per record; a negative count leaves no slots, so no record is offered any
  // device.
  std::vector<MatchInfo> infos(count > 0 ? static_cast<size_t>(count) : 0);
  for (const std::string& device : candidates) {
    log->logWithContext(1, kCheckContext, "Trying to map device[%s]", device.c_str());
    std::string vendor, product, arrayName, serial, volName, error;
    // Devices that cannot be identified on an array are skipped, not treated as errors.
    if (!identifyDeviceInArray(device, util, vendor, product, arrayName, serial, volName, error,
                               log, std::string()))
      continue;
    log->logWithContext(1, kCheckContext,
                        "OS device is mapped to: volName[%s], volSerial[%s], arrayName[%s]",
                        volName.c_str(), serial.c_str(), arrayName.c_str());
    // Only unreadable record metadata aborts the check; a device that matches no record is passed
    // over.
    if (offerDevice(records, infos, device, serial, volName, vmware, sourceName) != 0) return 1;
  }
  return 0;
}

namespace kxso {

bool detectLocalInitiators(const DriverCall& call, bool vmware, const std::string& arrayId,
                           std::vector<std::string>& wwpns, std::vector<std::string>& iqns) {
  // On ESX, failing to detect local initiators is only logged, and empty local lists are allowed.
  if (!detectHbalist(call.util, wwpns, iqns, std::string(), arrayId)) {
    if (!vmware) {
      call.error(call.first(), KXSO::ERR_HBA_DETECTION, "Failed to get HBA initiator port.");
      return false;
    }
    call.log(1, "Unable to detect HBA info.");
  } else if (!vmware && wwpns.empty() && iqns.empty()) {
    call.error(call.first(), KXSO::ERR_HBA_DETECTION,
               "Failed to get HBA initiator port. Empty WWPN & IQN List returned");
    return false;
  }
  for (const std::string& w : wwpns) call.log(0, "Local Host WWPN detected [%s]", w.c_str());
  for (const std::string& i : iqns) call.log(0, "Local Host IQN detected [%s]", i.c_str());
  return true;
}

bool detectEsxInitiators(const DriverCall& call, const std::string& arrayId,
                         const EsxTexts& texts, std::string& hostId,
                         std::vector<std::string>& wwpns, std::vector<std::string>& iqns) {
  KXSO::SnapInfo* first = call.first();
  // The host identifier must parse as JSON with an esxname field. The parsed name is only used to
  // validate the identifier; the full identifier is what goes to HBA detection.
  if (!readHostIdentifier(first, hostId)) {
    call.error(first, KXSO::ERR_HOST_IDENTIFIER, "%s", texts.identifierError);
    return false;
  }
  call.log(texts.detailLevel, "Received host identifier of the ESX server - [%s]", hostId.c_str());
  std::string esxName;
  if (!parseJSONString(hostId, "esxname", esxName)) {
    call.error(first, texts.parseErrorCode, "Unable to parse JSON string [%s].", hostId.c_str());
    return false;
  }
  if (!detectHbalist(call.util, wwpns, iqns, hostId, arrayId)) {
    call.error(first, KXSO::ERR_HBA_DETECTION, "Failed to get HBA initiator port for ESX host[%s].",
               hostId.c_str());
    return false;
  }
  // ESX detection fails when neither a WWPN nor an IQN is found, whatever the host type.
  if (wwpns.empty() && iqns.empty()) {
    call.error(first, KXSO::ERR_HBA_DETECTION,
               "Failed to get HBA initiator port for ESX host[%s]. Empty WWPN & IQN List returned",
               hostId.c_str());
    return false;
  }
  for (const std::string& w : wwpns) call.log(texts.detailLevel, "ESX Host WWPN detected [%s]", w.c_str());
  for (const std::string& i : iqns) call.log(texts.detailLevel, "ESX Host IQN detected [%s]", i.c_str());
  return true;
}

// Each record goes to the NFS or the block group by its source device, keeping its order. The
// first unreadable source name aborts the split and marks only the first record MAP_FAILED.
bool splitByKind(const DriverCall& call, SnapGroups& groups) {
  for (short i = 0; i < call.count; ++i) {
    std::string source;
    if (!GetSourceDeviceName(call.records[i], source)) {
      call.error(call.first(), KXSO::ERR_SOURCE_DEVICE_NAME, "Unable to get source device name.");
      call.first()->setStatus(KXSO::MAP_FAILED);
      return false;
    }
    call.log(1, "Source device[%d] name [%s].", i, source.c_str());
    auto& group = SourceDeviceAttribs(source).isSrcNFSDevice() ? groups.nfs : groups.block;
    group.push_back(call.records[i]);
  }
  return true;
}

// Only groups that hold records count. All 0 gives 0 and all 1 gives 1; a mix such as block 0 and
// NFS 1 gives 2, and with no records in either group all_of on an empty list gives 0.
int combineGroupResults(const SnapGroups& groups, int blockResult, int nfsResult) {
  std::vector<int> results;
  if (!groups.block.empty()) results.push_back(blockResult);
  if (!groups.nfs.empty()) results.push_back(nfsResult);
  auto all = [&](int value) {
    return std::all_of(results.begin(), results.end(), [value](int r) { return r == value; });
  };
  if (all(0)) return 0;
  return all(1) ? 1 : 2;
}

}  // namespace kxso

int mapRegularSnaps(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util,
                    const SentRecords* sent) {
  if (!checkPassedInDevices(records, count, util)) return 1;
  BlockMount mount(records, count, util, sent);
  return mount.run();
}

int mapSnaps(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util) {
  if (!checkPassedInDevices(records, count, util)) return 1;
  kxso::DriverCall call(kxso::kOpMap, records, count, util, true);
  kxso::SnapGroups groups;
  if (!splitByKind(call, groups)) return 1;
  // Both groups get the full record set of this call along with their own part of it.
  const SentRecords sent{records, count};
  const int block = kxso::runGroup(groups.block, util, [&sent](KXSO::SnapInfo** r, short n,
                                                               KXSO::KXOSUtil* u) {
    return mapRegularSnaps(r, n, u, &sent);
  });
  const int nfs = kxso::runGroup(groups.nfs, util, [&sent](KXSO::SnapInfo** r, short n,
                                                           KXSO::KXOSUtil* u) {
    // The seen and mounted counts filled by mapNFSSnaps are not used here.
    int seen = 0, mounted = 0;
    return mapNFSSnaps(r, n, u, seen, mounted, &sent);
  });
  const int rc = kxso::combineGroupResults(groups, block, nfs);
  return kxso::endCall(call, rc);
}
