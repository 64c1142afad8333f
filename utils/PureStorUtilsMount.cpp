/*
 * Maps snapshots on the array for a mount. arrayMapOp forwards the whole call to a remote proxy
 * when one is configured, and otherwise runs MapRun over the records in order. For each record
 * MapRun reads the source device, the snapshot metadata and the UUID, gets an array client,
 * follows a rename of the source volume, finds or creates the clone, matches the initiators
 * against the array's hosts and connects the clone. A fresh clone of a plain mount on an array
 * that takes many volumes per request is parked in waiting_; connectWaiting connects these in
 * batches at the end, or sooner when any record is about to fail. Both exits of run free the
 * client cache.
 */
#include "PureStorUtilsMount.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "KXSOCodes.h"
#include "PureStorUtilsCall.h"
#include "PureStorUtilsRecord.h"
#include "PUREStorageAPI.h"
#include "PureStorUtilsConfig.h"
#include "PureStorUtilsErrors.h"
#include "PureStorUtilsScsi.h"
#include "PureStorUtilsStrings.h"
#include "PureStorUtilsUnmount.h"
#include "RestText.h"

namespace {

const char kMapContext[] = "arrayMapOp";
const char kSelectContext[] = "selectHost";
// The connection error format shared by connect, connectWaiting and removal logging; it takes the
// array name and then the client's error text.
const char kConnectError[] = "Error in connecting volumes to host on array[%s]. Err[%s]";

// Reads one text in a single call with a HOST_BUFFER_SIZE buffer. A nonzero answer returns false
// and leaves text untouched. The byte at HOST_BUFFER_LEN is cleared so the copy stops there
// whatever the host wrote.
template <typename Read>
bool readText(Read read, std::string& text) {
  std::vector<char> buf(KXSO::HOST_BUFFER_SIZE, '\0');
  short len = KXSO::HOST_BUFFER_LEN;
  if (read(buf.data(), &len) != 0) return false;
  buf[KXSO::HOST_BUFFER_LEN] = '\0';
  text = buf.data();
  return true;
}

// What the mount of one record works with.
struct MapRecord {
  KXSO::SnapInfo* record = nullptr;
  // snapName starts as the snapshot UUID and followRename may rewrite it. prefix is the
  // getCloneNamePrefix result that findClone searches under.
  std::string source, volName, volSerial, snapSerial, groupSnap, snapName, prefix;
  std::string cloneName, cloneSerial;
  // findClone sets these: cloneExists when GetCloneNameToUse found a clone to reuse, and
  // needsResync when that clone must be overwritten from the snapshot.
  bool cloneExists = false;
  bool needsResync = false;
};

// The hosts of one array an initiator list matched, kept for the call: the
// array's host list is read once, not once per record.
struct HostMatches {
  // These are the host entries matched over FC and over iSCSI. lookup chooses from fc unless fc is
  // empty.
  std::set<HostInfo> fc, iscsi;
};

// The host entries a clone is connected to.
struct MapHosts {
  HostInfo local, esx;
  // True when local holds a match. A plain mount always has one; for VMware it depends on the
  // optional local lookup succeeding.
  bool haveLocal = false;
};

// A clone the call made whose connection waits to go with the others of
// its array and host entry in one request.
struct WaitingConnect {
  KXSO::SnapInfo* record;
  PureStorageAPI* api;
  HostInfo host;
  std::string clone, serial;
  size_t matched;  // LocalHBA_R's size after the record's host lookup
};

// The waiting clones of one array and host entry, in record order.
struct ConnectBatch {
  PureStorageAPI* api;
  HostInfo host;
  std::vector<std::string> clones;
};

// One local run of arrayMapOp over all records. The cache closes every
// session however the run ends.
class MapRun {
 public:
  MapRun(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util, PS_HBAs& hbas,
         bool useHostWithoutGroup)
      : records_(records), count_(count), util_(util), hbas_(hbas),
        useHostWithoutGroup_(useHostWithoutGroup) {}

  // Maps the records in order and stops at the first failure. Waiting connections are made only
  // after every record is mapped, or inside fail. Returns 0 when all records were mapped and
  // connected, else 1.
  int run() {
    for (short i = 0; i < count_; ++i) {
      if (!mapRecord(i)) {
        cache_.free();
        return 1;
      }
    }
    const bool connected = connectWaiting();
    cache_.free();
    return connected ? 0 : 1;
  }

 private:
  // All the call's progress logs are written on the first record.
  KXSO::SnapInfo* first() const { return records_[0]; }
  // Marks the record failed and returns false, so callers can return its result directly.
  static bool failed(KXSO::SnapInfo* record) {
    record->setStatus(KXSO::MAP_FAILED);
    return false;
  }

  bool fail(KXSO::SnapInfo* record, int code, const char* fmt, ...)
      __attribute__((format(printf, 4, 5)));
  bool mapRecord(short i);
  bool readRecord(short i, MapRecord& m);
  bool followRename(PureStorageAPI* api, MapRecord& m);
  bool findClone(PureStorageAPI* api, MapRecord& m);
  bool createClone(PureStorageAPI* api, MapRecord& m, bool overwrite);
  bool lookup(PureStorageAPI* api, const std::vector<std::string>& wwpns,
              const std::vector<std::string>& iqns, std::vector<std::string>& matched,
              HostInfo& chosen);
  bool lookupHosts(PureStorageAPI* api, MapRecord& m, MapHosts& hosts);
  bool ensureConnected(PureStorageAPI* api, const std::string& clone, const HostInfo& host,
                       bool fresh);
  bool connect(PureStorageAPI* api, MapRecord& m, const MapHosts& hosts, bool fresh);
  void keepSerial(const MapRecord& m) const {
    m.record->setMetadataLarge(KXSO::SM_MDT_CLONE_VOLUME, m.cloneSerial.c_str());
  }
  bool waits(PureStorageAPI* api, const MapRecord& m, const MapHosts& hosts);
  bool connectWaiting();
  void removeUnsettled(const std::vector<WaitingConnect>& waiting, size_t from) const;
  std::set<std::pair<PureStorageAPI*, std::string>> sendBatches() const;

  KXSO::SnapInfo** records_;
  short count_;
  KXSO::KXOSUtil* util_;
  PS_HBAs& hbas_;
  bool useHostWithoutGroup_;
  // Set once from record 0's source device and applied to every record of the call.
  bool vmware_ = false;
  PureAPICache cache_;
  // By client and initiator list (the local one or the ESX server's).
  std::map<std::pair<PureStorageAPI*, const void*>, HostMatches> matches_;
  // Lists candidate clones once per array, using only the getCloneNamePrefix names because
  // serialNames is off.
  CallCloneListing clones_{records_, count_, false};
  // The arrays whose volume index was kept, so keepVolumeIndex runs once per array.
  std::set<PureStorageAPI*> indexed_;
  // Fresh clones awaiting a batched connection, in record order; connectWaiting empties it.
  std::vector<WaitingConnect> waiting_;
};

// Every failure ends the call. The waiting connections of earlier records
// are made first: when one of them fails, the call ends there instead and
// this record stays untouched. The text is formatted before they are sent.
bool MapRun::fail(KXSO::SnapInfo* record, int code, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const std::string text = vformatText(fmt, args);
  va_end(args);
  // With nothing waiting, connectWaiting returns true at once and the error goes on this record.
  if (!connectWaiting()) return false;
  setError(record, code, kMapContext, text.c_str());
  return failed(record);
}

// Runs the steps for one record. Each step has already called fail when it returns false, so the
// result is passed straight up.
bool MapRun::mapRecord(short i) {
  MapRecord m;
  m.record = records_[i];
  first()->logWithContext(0, kMapContext, "**************MAP**************");
  if (!readRecord(i, m)) return false;
  std::string error;
  PureStorageAPI* api = cache_.get(util_, m.record, error, true);
  if (api == nullptr) {
    return fail(m.record, KXSO::ERR_MAP_PREPARATION, "Error in initializing Pure Stor API.[%s]",
                error.c_str());
  }
  api->setDiagLogging(api->getPureArrayConfigs().diagnosticLogging);
  // Many records' source volumes are named from one list read per array; a
  // list that cannot be read leaves each serial to be asked.
  if (count_ > 1 && indexed_.insert(api).second) api->keepVolumeIndex();
  if (!followRename(api, m)) return false;
  // listOn acts once per array and only when the call has two or more records. findClone below may
  // then be answered from that listing.
  clones_.listOn(api, kMapContext);
  if (!findClone(api, m)) return false;
  MapHosts hosts;
  if (!lookupHosts(api, m, hosts)) return false;
  // An existing clone, reused or resynced, is connected at once after checking for a current
  // connection. A fresh clone either waits for a batch, leaving its serial to connectWaiting, or
  // has its serial stored and is connected without that check.
  const bool fresh = !m.cloneExists;
  if (!fresh) return connect(api, m, hosts, false);
  if (!createClone(api, m, false)) return false;
  if (waits(api, m, hosts)) return true;
  keepSerial(m);
  return connect(api, m, hosts, true);
}

// Fills m from the record. The VMware decision is taken only while reading record 0.
bool MapRun::readRecord(short i, MapRecord& m) {
  if (!GetSourceDeviceName(m.record, m.source)) {
    return fail(m.record, KXSO::ERR_SOURCE_DEVICE_NAME, "Unable to get source device name.");
  }
  first()->logWithContext(1, kMapContext, "Source device[%d] name [%s].", i, m.source.c_str());
  if (i == 0) {
    isDeviceVmWare(m.source, vmware_);
    if (vmware_)
      first()->logWithContext(1, kMapContext, "Request to map to an ESX server received.");
  }
  if (!GetVolumeInfoFromSnapMetaData(m.record, m.volName, m.volSerial, m.snapSerial, m.groupSnap,
                                     false)) {
    return fail(m.record, KXSO::ERR_MAP_PREPARATION,
                "Failed to get volume and the array info for device[%s]", m.source.c_str());
  }
  first()->logWithContext(
      1, kMapContext,
      "GetVolumeInfoFromSnapMetaData::Vol Name[%s] Vol Serial[%s] Snap Serial[%s] PrGroup Snap [%s]",
      m.volName.c_str(), m.volSerial.c_str(), m.snapSerial.c_str(), m.groupSnap.c_str());
  if (!kxso::readSnapUUID(m.record, m.snapName)) {
    return fail(m.record, KXSO::ERR_MOUNT, "Unable to get Snap UUID.");
  }
  first()->logWithContext(1, kMapContext, "Snap UUID[%s].", m.snapName.c_str());
  m.prefix = getCloneNamePrefix(m.record, m.snapSerial);
  // The status is set to failed up front, so a record stopped by any later step already shows
  // failure. connect or connectWaiting raise it to mapped.
  m.record->setStatus(KXSO::MAP_FAILED);
  return true;
}

// The source volume may have been renamed since the snapshot was taken; its
// snapshots then carry the new name too.
bool MapRun::followRename(PureStorageAPI* api, MapRecord& m) {
  std::string current;
  // When the array cannot name the serial, the name from the metadata is used and mapping goes on.
  if (!api->getVolumeNameUsingSerialNumber(m.volSerial, current)) {
    first()->logWithContext(1, kMapContext, "Error in getting volume name from pure api.Err[%s]",
                            api->getErrorStr().c_str());
    first()->logWithContext(
        1, kMapContext,
        "Using volume name from vpd inquiry,volume name[%s],volume serial[%s],snap serial[%s]",
        m.volName.c_str(), m.volSerial.c_str(), m.snapSerial.c_str());
    return true;
  }
  if (current == m.volName) return true;
  // For a snapshot outside a group, the snap name is rebuilt with the new volume name, and failing
  // to rebuild it ends the record. Group snapshots keep their snap name.
  if (m.groupSnap.empty() && !kxso::renamedSnapName(m.snapName, current, m.snapName)) {
    return fail(m.record, KXSO::ERR_MAP_PREPARATION,
                "Volume [%s] was renamed to [%s] on array [%s], but its snapshot name [%s] lacks "
                "the \".SP-2\" marker, so the snapshot cannot be found under the new name.",
                m.volName.c_str(), current.c_str(), api->getArrayName().c_str(),
                m.snapName.c_str());
  }
  m.volName = current;
  // Failing to record the new name only logs; the mapping continues under the new name.
  if (!UpdateMetaDataSnapUUID(m.record, m.volName, m.volSerial, m.snapSerial, m.groupSnap))
    first()->logWithContext(2, kMapContext, "Unable to record the new volume name [%s].",
                            m.volName.c_str());
  first()->logWithContext(
      1, kMapContext,
      "Using volume name from pure api,volume name[%s],volume serial[%s],snap serial[%s],snap "
      "name[%s]",
      m.volName.c_str(), m.volSerial.c_str(), m.snapSerial.c_str(), m.snapName.c_str());
  return true;
}

bool MapRun::findClone(PureStorageAPI* api, MapRecord& m) {
  // Picks the clone name under m.prefix for the volume and reports whether that clone exists and
  // needs a resync.
  if (!api->GetCloneNameToUse(m.prefix, m.volName, m.cloneName, m.cloneSerial, m.cloneExists,
                              m.needsResync)) {
    return fail(m.record, KXSO::ERR_MAP_PREPARATION,
                "Error in calling GetCloneNameToUse with inputs TgtVolumePrefix [%s], Vol [%s] on "
                "array [%s]. Err [%s]",
                m.prefix.c_str(), m.volName.c_str(), api->getArrayName().c_str(),
                api->getErrorStr().c_str());
  }
  if (!m.cloneExists) return true;
  if (m.needsResync) {
    first()->logWithContext(1, kMapContext,
                            "Clone [%s] exists and needs resync, syncing it with original snap [%s]",
                            m.cloneName.c_str(), m.snapName.c_str());
    // The resync overwrites the existing clone from the snapshot; createClone refreshes
    // cloneSerial before it is stored.
    if (!createClone(api, m, true)) return false;
    keepSerial(m);
    return true;
  }
  keepSerial(m);
  first()->logWithContext(1, kMapContext, "Target Volume [%s] of Vol [%s] exists on array [%s]. Err [%s]",
                          m.cloneName.c_str(), m.volName.c_str(), api->getArrayName().c_str(),
                          api->getErrorStr().c_str());
  return true;
}

bool MapRun::createClone(PureStorageAPI* api, MapRecord& m, bool overwrite) {
  PS_SnapInfo request;
  request.cloneVolName = m.cloneName;
  request.volName = m.volName;
  request.snapName = m.snapName;
  // With overwrite false, a new clone is made; with overwrite true, the existing clone is
  // rewritten. On success, the serial the array reported in request replaces cloneSerial.
  if (!api->createVolumeFromSnap(request, "--", overwrite)) {
    return fail(m.record, KXSO::ERR_MAP_PREPARATION,
                "Error in creating volumes from snap on array[%s]. Err[%s]",
                api->getArrayName().c_str(), api->getErrorStr().c_str());
  }
  m.cloneSerial = request.cloneVolSerial;
  return true;
}

// Matches the initiators against the array's hosts; appends the matched
// initiators (FC first) and picks the host entry to connect to.
bool MapRun::lookup(PureStorageAPI* api, const std::vector<std::string>& wwpns,
                    const std::vector<std::string>& iqns, std::vector<std::string>& matched,
                    HostInfo& chosen) {
  const PureStorArrayConfigs& configs = api->getPureArrayConfigs();
  // The key is the address of the hbas_ list, so the local and ESX lists of one array are matched
  // separately and each once per call. A failed or empty match is not cached, and a later record
  // retries it.
  const auto key = std::make_pair(api, static_cast<const void*>(&wwpns));
  auto known = matches_.find(key);
  if (known == matches_.end()) {
    HostMatches found;
    if (!api->getHostInfoFromArrayV2(wwpns, iqns, found.fc, found.iscsi,
                                     configs.connectToHostGroup,
                                     configs.useHostIfHostGroupNotAvailable) ||
        (found.fc.empty() && found.iscsi.empty()))
      return false;
    known = matches_.emplace(key, std::move(found)).first;
  }
  const std::set<HostInfo>& fc = known->second.fc;
  const std::set<HostInfo>& iscsi = known->second.iscsi;
  // Matched initiators are appended on every lookup, cached ones included, so the hbas_ result
  // lists gain entries for each record.
  for (const HostInfo& h : fc) matched.push_back(h.matchedHBA);
  for (const HostInfo& h : iscsi) matched.push_back(h.matchedHBA);
  // FC entries are preferred over iSCSI. The empty check above guarantees selectHost a non-empty
  // set.
  selectHost(first(), configs.connectToHostGroup, useHostWithoutGroup_, fc.empty() ? iscsi : fc,
             chosen);
  return true;
}

bool MapRun::lookupHosts(PureStorageAPI* api, MapRecord& m, MapHosts& hosts) {
  static const char hostError[] = "Error in getting Host info. Err[%s]";
  // For VMware the ESX lookup is required and the local one optional; a plain mount makes only the
  // local lookup, and it is required.
  if (vmware_) {
    if (!lookup(api, hbas_.ESXWwpn, hbas_.ESXIqn, hbas_.ESXHBA_R, hosts.esx)) {
      return fail(m.record, KXSO::ERR_MAP_PREPARATION, hostError, api->getErrorStr().c_str());
    }
    first()->logWithContext(0, kMapContext, "Esx host entry used is host [%s], host group [%s] ",
                            hosts.esx.hostName.c_str(), hosts.esx.hostGroup.c_str());
    hosts.haveLocal = lookup(api, hbas_.LocalWwpn, hbas_.LocalIqn, hbas_.LocalHBA_R, hosts.local);
    if (!hosts.haveLocal)
      first()->logWithContext(1, kMapContext, hostError, api->getErrorStr().c_str());
  } else {
    if (!lookup(api, hbas_.LocalWwpn, hbas_.LocalIqn, hbas_.LocalHBA_R, hosts.local)) {
      return fail(m.record, KXSO::ERR_MAP_PREPARATION, hostError, api->getErrorStr().c_str());
    }
    hosts.haveLocal = true;
  }
  // For VMware without a local match, hosts.local stays default-constructed, and its empty names
  // are what gets logged.
  first()->logWithContext(0, kMapContext, "Local host entry used is host [%s], host group [%s] ",
                          hosts.local.hostName.c_str(), hosts.local.hostGroup.c_str());
  return true;
}

// A clone this call just made has no connections to ask about.
bool MapRun::ensureConnected(PureStorageAPI* api, const std::string& clone, const HostInfo& host,
                             bool fresh) {
  // An existing clone is checked first, so a connection it already has is not requested again.
  if (!fresh && api->isVolumeConnectedToHostOrHostGroup(clone, host)) return true;
  return api->connectVolumeToHostOrHostGroup(host, clone,
                                             api->getPureArrayConfigs().connectToHostGroup);
}

bool MapRun::connect(PureStorageAPI* api, MapRecord& m, const MapHosts& hosts, bool fresh) {
  // The required connection goes to the ESX entry for VMware and to the local entry otherwise.
  const HostInfo& target = vmware_ ? hosts.esx : hosts.local;
  if (!ensureConnected(api, m.cloneName, target, fresh)) {
    return fail(m.record, KXSO::ERR_MAP_PREPARATION, kConnectError, api->getArrayName().c_str(),
                api->getErrorStr().c_str());
  }
  // A VMware mount needs the ESX server; the mount host is a courtesy.
  // It may already hold that connection through the ESX server's entry.
  if (vmware_ && hosts.haveLocal && !ensureConnected(api, m.cloneName, hosts.local, false))
    first()->logWithContext(1, kMapContext, kConnectError, api->getArrayName().c_str(),
                            api->getErrorStr().c_str());
  m.record->setStatus(KXSO::SNAP_MAPPED_ON_ARRAY);
  return true;
}

// A clone this call made for a plain mount waits, where the array takes
// many volumes in one connection request. Its serial is stored when it is
// connected, so a record left untouched by an earlier failure gets none.
bool MapRun::waits(PureStorageAPI* api, const MapRecord& m, const MapHosts& hosts) {
  // VMware mounts, and arrays that cannot connect many volumes in one request, connect each clone
  // at once instead.
  if (vmware_ || !api->connectsManyAtOnce()) return false;
  waiting_.push_back(
      {m.record, api, hosts.local, m.cloneName, m.cloneSerial, hbas_.LocalHBA_R.size()});
  return true;
}

// One request per array and host entry for the waiting clones; the clones
// its answers confirm.
std::set<std::pair<PureStorageAPI*, std::string>> MapRun::sendBatches() const {
  // Batches are grouped by client and by host and host group names, in order of first appearance,
  // so each batch lists its clones in record order.
  std::vector<ConnectBatch> batches;
  for (const WaitingConnect& w : waiting_) {
    auto same = [&w](const ConnectBatch& b) {
      return b.api == w.api && b.host.hostName == w.host.hostName &&
             b.host.hostGroup == w.host.hostGroup;
    };
    auto it = std::find_if(batches.begin(), batches.end(), same);
    if (it == batches.end()) it = batches.insert(batches.end(), {w.api, w.host, {}});
    it->clones.push_back(w.clone);
  }
  std::set<std::pair<PureStorageAPI*, std::string>> confirmed;
  for (const ConnectBatch& b : batches) {
    std::set<std::string> connected;
    // connected receives the clones the array confirmed. Unconfirmed clones are tried one at a
    // time in connectWaiting, so the call's own result is not needed here.
    b.api->connectVolumesToHostOrHostGroup(b.host, b.clones,
                                           b.api->getPureArrayConfigs().connectToHostGroup,
                                           connected);
    for (const std::string& clone : connected) confirmed.emplace(b.api, clone);
  }
  return confirmed;
}

// Makes the waiting connections, then settles their records in order. A
// clone the answers do not confirm is connected on its own, as a record is
// without a batch (asked first: a failed batch may have made it); the first
// that fails ends the call there, the records after it untouched and their
// clones removed.
bool MapRun::connectWaiting() {
  if (waiting_.empty()) return true;
  const auto confirmed = sendBatches();
  std::vector<WaitingConnect> waiting;
  // Swapping empties waiting_ before settling begins, so a later call sends nothing twice.
  waiting.swap(waiting_);
  for (size_t i = 0; i < waiting.size(); ++i) {
    const WaitingConnect& w = waiting[i];
    // The serial is stored before the connection check, so a record that fails here still carries
    // its clone's serial.
    w.record->setMetadataLarge(KXSO::SM_MDT_CLONE_VOLUME, w.serial.c_str());
    if (confirmed.count({w.api, w.clone}) == 0 && !ensureConnected(w.api, w.clone, w.host, false)) {
      // Example: if this record's lookup left LocalHBA_R at 3 entries and later records grew it to
      // 5, the list is cut back to 3.
      hbas_.LocalHBA_R.resize(w.matched);
      setErrorF(w.record, KXSO::ERR_MAP_PREPARATION, kMapContext, kConnectError,
                w.api->getArrayName().c_str(), w.api->getErrorStr().c_str());
      // Only the records after the failing one are removed; the failing record keeps its clone and
      // stored serial.
      removeUnsettled(waiting, i + 1);
      return failed(w.record);
    }
    w.record->setStatus(KXSO::SNAP_MAPPED_ON_ARRAY);
  }
  return true;
}

// The clones of records the call leaves untouched would be recorded
// nowhere: without the wait they would not have been made. Best effort.
void MapRun::removeUnsettled(const std::vector<WaitingConnect>& waiting, size_t from) const {
  for (size_t i = from; i < waiting.size(); ++i) {
    const WaitingConnect& w = waiting[i];
    // Each removal is tried on its own; a failure is logged and the loop moves on to the next
    // clone.
    if (destroyAndEradicateClone(w.api, w.clone, first(), kMapContext)) continue;
    first()->logWithContext(1, kMapContext,
                            "Unable to remove the clone [%s] of an unmapped record on array[%s]. "
                            "Err[%s]",
                            w.clone.c_str(), w.api->getArrayName().c_str(),
                            w.api->getErrorStr().c_str());
  }
}

// Sends the initiator lists as JSON with the records to the proxy and returns the remote result.
// The answer is read back into hbas whatever rc is.
int forwardMap(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util, PS_HBAs& hbas,
               const std::string& proxy) {
  std::string request, response;
  populateJsonForArrayMapRequest(hbas, request);
  const int rc = sendToRemotePX(records, count, util, kMapContext, proxy, KXSO::REMOTE_OP_MAP,
                                request, response, true);
  getDetailsForArrayMapRequest(response, hbas);
  return rc;
}

}  // namespace

std::string getCloneNamePrefix(KXSO::SnapInfo* record, const std::string& snapSerial) {
  char name[KXSO::HOST_BUFFER_SIZE] = {0};
  // snprintf stops at HOST_BUFFER_LEN minus one characters, so a very long serial is cut short.
  if (record->hasJobFlag(KXSO::JOB_FLAG_CLONE_NAME_BY_MOUNT_ID))
    std::snprintf(name, KXSO::HOST_BUFFER_LEN, "KX_%d_Clone", getMountSnapId(record));
  else
    std::snprintf(name, KXSO::HOST_BUFFER_LEN, "KX_%s", snapSerial.c_str());
  return name;
}

std::vector<std::string> cloneSourceNames(const std::string& volName, const std::string& oldName,
                                          const std::string& groupSnap) {
  std::vector<std::string> names{volName};
  if (!oldName.empty() && oldName != volName) names.push_back(oldName);
  // Example: with volume V, group "SRC:G.S" adds "SRC:V". Group "POD::G" adds nothing, and neither
  // does a group starting with a colon.
  const size_t colon = groupSnap.find(':');
  // "POD::G" is a pod's group on its own array, not a replica.
  if (colon != std::string::npos && colon > 0 && groupSnap.compare(colon, 2, "::") != 0)
    names.push_back(groupSnap.substr(0, colon + 1) + volName);
  return names;
}

// Computed once per object even when it comes out empty. It starts from the first name and shrinks
// to the prefix shared with each name in turn, for example "KX_123" and "KX_129" give "KX_12".
// Records whose metadata cannot be read are skipped; if none can be read, the prefix stays empty
// and nothing is listed.
const std::string& CallCloneListing::prefix() {
  if (prefixKnown_) return prefix_;
  prefixKnown_ = true;
  std::vector<std::string> names;
  for (short i = 0; i < count_; ++i) {
    std::string vol, volSerial, snapSerial, group;
    if (!GetVolumeInfoFromSnapMetaData(records_[i], vol, volSerial, snapSerial, group, false))
      continue;
    names.push_back(getCloneNamePrefix(records_[i], snapSerial));
    if (serialNames_) names.push_back("KX_" + snapSerial);
  }
  if (!names.empty()) prefix_ = names.front();
  for (const std::string& name : names) {
    size_t n = 0;
    while (n < prefix_.size() && n < name.size() && prefix_[n] == name[n]) ++n;
    prefix_.resize(n);
  }
  return prefix_;
}

void CallCloneListing::listOn(PureStorageAPI* api, const char* context) {
  // The array is added to listed_ before the prefix check, so each array is tried once per call
  // even when the prefix is empty or listing fails.
  if (count_ < 2 || !listed_.insert(api).second || prefix().empty()) return;
  if (api->keepCloneListing(prefix_)) return;
  records_[0]->logWithContext(1, context, "Unable to list the clones [%s*] on array [%s]. Err[%s]",
                              prefix_.c_str(), api->getArrayName().c_str(),
                              api->getErrorStr().c_str());
}

bool readSnapDeviceName(KXSO::SnapInfo* record, std::string& name) {
  return readText([record](char* b, short* l) { return record->getSnapDeviceName(b, l); }, name);
}

bool readHostIdentifier(KXSO::SnapInfo* record, std::string& identifier) {
  return readText([record](char* b, short* l) { return record->getHostIdentifier(b, l); },
                  identifier);
}

int findHostWithoutHostGroup(const std::set<HostInfo>& hosts, HostInfo& out) {
  for (const HostInfo& h : hosts) {
    if (!h.hostGroup.empty()) continue;
    out = h;
    return 1;
  }
  return 0;
}

int selectHost(KXSO::SnapInfo* record, bool connectToHostGroup, bool useHostWithoutHostGroup,
               const std::set<HostInfo>& hosts, HostInfo& out) {
  // The host-without-group preference applies only when connecting to single hosts; with host
  // groups on, the first entry in set order is taken.
  if (!connectToHostGroup && useHostWithoutHostGroup) {
    if (findHostWithoutHostGroup(hosts, out)) {
      record->logWithContext(0, kSelectContext,
                             "Using host [%s] which does belong to any host group",
                             out.hostName.c_str());
      return 1;
    }
    out = *hosts.begin();
    record->logWithContext(0, kSelectContext,
                           "Could not find a host entry on array without host group falling back "
                           "to the host entry with a host group, host [%s], host group [%s]",
                           out.hostName.c_str(), out.hostGroup.c_str());
    return 1;
  }
  out = *hosts.begin();
  record->logWithContext(0, kSelectContext, "Using host [%s], host group [%s] ",
                         out.hostName.c_str(), out.hostGroup.c_str());
  return 1;
}

int arrayMapOp(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util, PS_HBAs& hbas,
               bool localCall, const SentRecords* sent) {
  // A failed device check returns 1 before anything is logged or forwarded.
  if (!checkPassedInDevices(records, count, util)) return 1;
  records[0]->logWithContext(1, kMapContext, "Beginning [%s] Mode[%s]", kMapContext,
                             kxso::modeName(localCall));
  const std::string proxy = remoteProxyFor(records[0], kMapContext, localCall);
  if (!proxy.empty()) {
    // The remote side gets the records from sent when given, otherwise these records.
    const SentRecords all = sent != nullptr ? *sent : SentRecords{records, count};
    return forwardMap(all.records, all.count, util, hbas, proxy);
  }
  int useHost = 0;
  // Any positive registry value turns on the preference for a host entry without a host group.
  GetRegInt(nullptr, kRegUseHostWithoutHostGroup, useHost);
  MapRun run(records, count, util, hbas, useHost > 0);
  return run.run();
}
