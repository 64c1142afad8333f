/*
 * Keeps one connected array client per host id, fills each client's options from the job
 * configuration, and answers small lookups: registry integers, the mount id, the default
 * protection group name and the remote snap proxy. Both cache entry points go through
 * cachedClient: it parses the array details from the record, returns the cached client for the
 * host id, or else takes over a session left by identification or connects a new client, then
 * reads the options into it. The map owns the clients until freePureAPI or freeGenericPureAPI
 * deletes them and empties it.
 */
#include "PureStorUtilsConfig.h"

#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "CZuString.h"
#include "HostLog.h"
#include "KXPlatformInfo.h"
#include "KXSOCodes.h"
#include "PUREStorageAPI.h"
#include "PureFlashBladeAPI.h"
#include "PureStorUtilsErrors.h"
#include "PureStorUtilsSessions.h"
#include "PureStorUtilsStrings.h"

// Configuration keys, read through the record's getConfigInt and getConfigString.
const char kCfgMountRetryInterval[] = "SMCONFIG_NAME_MOUNT_RETRY_INTERVAL_IN_SEC";
const char kCfgMountRetryCount[] = "SMCONFIG_NAME_MOUNT_RETRY_COUNT";
const char kCfgConnectToHostGroup[] = "SMCONFIG_NAME_CONNECT_TO_HOSTGROUP";
const char kCfgDiagnosticLogging[] = "SMCONFIG_NAME_ENABLE_DIAGNOSTIC_LOGGING";
const char kCfgUseHostIfNoHostGroup[] = "SMCONFIG_NAME_USE_HOST_IF_HOST_GROUP_NOT_AVAILABLE";
const char kCfgReplicationTarget[] = "SMCONFIG_NAME_REPLICATION_TARGET_MANAGEMENT_IP";
const char kCfgRemoteSnapProxy[] = "SMCONFIG_NAME_REMOTE_SNAP_PX";
const char kCfgDisablePodProcessing[] = "SMCONFIG_DISABLE_POD_VOLUME_PURESTOR_KEY";

const char kRegPostSnapRetryCount[] = "nPureStorPostSnapRetryCount";
const char kRegPostSnapRetryInterval[] = "nPureStorPostSnapRetryInterval";
const char kRegUseHostWithoutHostGroup[] = "nPureStoreUseHostWithoutHostGroup";

namespace {

const char kCacheContext[] = "PureStorUtils::getPureAPIForArray";
const char kConfigContext[] = "PureStorUtils::readArrayConfigOptions";
constexpr int kHostBuffer = 4096;

// The configuration text of key ("" when unset), read the way the host
// expects: a zeroed 4096-byte buffer and the length 4095.
std::string configText(KXSO::SnapInfo* record, const char* key) {
  // The host is told 4095 bytes; the last byte is zeroed afterwards, so the string ends inside the
  // buffer even if the host fills it.
  std::vector<char> buf(kHostBuffer, '\0');
  int len = kHostBuffer - 1;
  record->getConfigString(key, buf.data(), &len);
  buf[kHostBuffer - 1] = '\0';
  return std::string(buf.data());
}

int configInt(KXSO::SnapInfo* record, const char* key, int fallback) {
  int value = -1;
  // A nonzero return is a failure: a warning is logged and the fallback used. The value is logged
  // either way, so the log shows what the call actually uses.
  if (record->getConfigInt(key, &value) != 0) {
    record->logWithContext(2, kConfigContext, "Warn:Failed to get config [%s]", key);
    value = fallback;
  }
  record->logWithContext(0, kConfigContext, "Read snap config [%s = %d]", key, value);
  return value;
}

std::string configString(KXSO::SnapInfo* record, const char* context, const char* key) {
  std::string text = configText(record, key);
  // Unset keys are returned as "" without a log line.
  if (!text.empty()) {
    record->logWithContext(0, context, "Read snap config [%s = '%s']", key, text.c_str());
  }
  return text;
}

void logArrayDetails(KXSO::SnapInfo* record, PureStorageAPI* client, const std::string& server,
                     bool arrayDetails) {
  // Only with arrayDetails does the client query serial, firmware and API versions; otherwise just
  // the address is logged.
  if (!arrayDetails) {
    record->logWithContext(1, kCacheContext, "Connected to Array[%s]", server.c_str());
    return;
  }
  std::string serial, version;
  client->getArraySerialNumber(serial, version);
  record->logWithContext(1, kCacheContext, "Connected to Array[%s] SerialNum[%s] FW version[%s]",
                         server.c_str(), serial.c_str(), version.c_str());
  client->fetchAPIVersions();
}

// A new client for the record, initialised and connected; null after
// logging why not.
template <typename Client, typename Make>
std::unique_ptr<Client> connectedClient(KXSO::KXOSUtil* util, KXSO::SnapInfo* record,
                                        std::string& error, const std::string& server,
                                        const std::string& user, const std::string& password,
                                        Make make) {
  // make uses nothrow new, so an allocation failure arrives here as null instead of an exception.
  std::unique_ptr<Client> client(make());
  if (!client) {
    record->logWithContext(2, kCacheContext, "Unable to allocate memory for Pure API.");
    return nullptr;
  }
  // error is set only on initialise or connect failure, from the client's own error text; an
  // allocation failure leaves it as it was.
  if (!client->initialize(server, user, password, util, true)) {
    record->logWithContext(2, kCacheContext, "Error in initializing Pure Stor API. Err[%s]",
                           client->getErrorStr().c_str());
    error = client->getErrorStr();
    return nullptr;
  }
  if (!client->connect()) {
    record->logWithContext(2, kCacheContext, "Error in connecting to array. Err[%s]",
                           client->getErrorStr().c_str());
    error = client->getErrorStr();
    return nullptr;
  }
  return client;
}

// The shared body of both caches. make creates the client for the record;
// configsOf names the options record the cache fills; a session the call's
// identification left for the array (sessions, when given) is taken over
// instead of logging in again.
template <typename Client, typename Make, typename ConfigsOf>
Client* cachedClient(std::map<int, Client*>& cache, KXSO::KXOSUtil* util,
                     KXSO::SnapInfo* record, std::string& error, bool arrayDetails, Make make,
                     ConfigsOf configsOf, ArraySessions* sessions) {
  std::string server, user, password;
  int hostId = 0;
  // A return of 0 means the details could not be parsed. hostId alone keys the cache.
  if (GetAndParseArrayInfo(record, server, user, password, hostId) == 0) {
    record->logWithContext(2, kCacheContext, "Error:Unable to get the array details.");
    return nullptr;
  }
  auto found = cache.find(hostId);
  // A null entry counts as missing and is replaced below.
  if (found != cache.end() && found->second != nullptr) return found->second;

  std::unique_ptr<Client> client;
  if (sessions != nullptr) {
    // The kept session is looked up by array type, server and user and handed over as a base
    // pointer.
    std::unique_ptr<ArrayBaseAPI> kept = sessions->take(FLASHARRAY, server, user);
    client.reset(static_cast<Client*>(kept.release()));
  }
  if (!client) client = connectedClient<Client>(util, record, error, server, user, password, make);
  if (!client) return nullptr;
  // Only flash array clients log connection details; a file-system client skips this step.
  if (client->GetArrayType() == FLASHARRAY) {
    logArrayDetails(record, static_cast<PureStorageAPI*>(static_cast<ArrayBaseAPI*>(client.get())),
                    server, arrayDetails);
  }
  // The cache takes ownership before the options are read.
  Client* kept = client.release();
  cache[hostId] = kept;
  // Options are read only for a newly cached client; later hits on the same host id return it as
  // is.
  readArrayConfigOptions(record, configsOf(kept));
  return kept;
}

template <typename Client>
void freeClients(std::map<int, Client*>& cache) {
  // Deletes each client, null entries included, then empties the map so later lookups connect
  // again.
  for (auto& entry : cache) delete entry.second;
  cache.clear();
}

bool isNfsSource(KXSO::SnapInfo* record) {
  std::vector<char> buf(kHostBuffer, '\0');
  short len = kHostBuffer - 1;
  record->getSourceDeviceName(buf.data(), &len);
  buf[kHostBuffer - 1] = '\0';
  // Whether the source is NFS is decided from the parsed source device name.
  return SourceDeviceAttribs(std::string(buf.data())).isSrcNFSDevice();
}

}  // namespace

PureStorageAPI* getPureAPIForArray(std::map<int, PureStorageAPI*>& cache, KXSO::KXOSUtil* util,
                                   KXSO::SnapInfo* record, std::string& error, bool arrayDetails,
                                   ArraySessions* sessions) {
  // A null record returns null without touching the cache or error.
  if (record == nullptr) return nullptr;
  return cachedClient(
      cache, util, record, error, arrayDetails,
      [record] { return new (std::nothrow) PureStorageAPI(record); },
      [](PureStorageAPI* c) -> PureStorArrayConfigs& { return c->getPureArrayConfigs(); },
      sessions);
}

ArrayBaseAPI* getGenericPureAPIForArray(std::map<int, ArrayBaseAPI*>& cache, KXSO::KXOSUtil* util,
                                        KXSO::SnapInfo* record, std::string& error,
                                        bool arrayDetails) {
  if (record == nullptr) return nullptr;
  // Decided once, before the client is made: an NFS source gets a file-system client, any other a
  // block client. This cache takes over no sessions.
  const bool nfs = isNfsSource(record);
  return cachedClient(
      cache, util, record, error, arrayDetails,
      [record, nfs]() -> ArrayBaseAPI* {
        if (nfs) return new (std::nothrow) PureFlashBladeAPI(record);
        return new (std::nothrow) PureStorageAPI(record);
      },
      [](ArrayBaseAPI* c) -> PureStorArrayConfigs& { return c->getArrayConfigs(); }, nullptr);
}

void freePureAPI(std::map<int, PureStorageAPI*>& cache) { freeClients(cache); }

void freeGenericPureAPI(std::map<int, ArrayBaseAPI*>& cache) { freeClients(cache); }

void readArrayConfigOptions(KXSO::SnapInfo* record, PureStorArrayConfigs& configs) {
  if (record == nullptr) return;
  // Defaults: retry interval 30, retry count 5, flags off. A flag is on only when its value is
  // above 0.
  configs.mountRetryInterval = configInt(record, kCfgMountRetryInterval, 30);
  configs.mountRetryCount = configInt(record, kCfgMountRetryCount, 5);
  configs.diagnosticLogging = configInt(record, kCfgDiagnosticLogging, 0) > 0;
  configs.connectToHostGroup = configInt(record, kCfgConnectToHostGroup, 0) > 0;
  configs.useHostIfHostGroupNotAvailable = configInt(record, kCfgUseHostIfNoHostGroup, 0) > 0;
  // The address strings stay "" when unset.
  configs.replicationTargetAddress = configString(record, kConfigContext, kCfgReplicationTarget);
  configs.remoteSnapProxy = configString(record, kConfigContext, kCfgRemoteSnapProxy);
  configs.disablePodProcessing = configInt(record, kCfgDisablePodProcessing, 0) > 0;
}

bool GetRegInt(const char* subSection, const char* name, int& value) {
  const char* ctx = "PureStorUtils::GetRegInt";
  std::string section = "~Ferrowin";
  if (subSection != nullptr) section += std::string("/") + subSection;
  if (name == nullptr) return false;
  int found = 0;
  // value changes only when the key is found; a miss logs at level 4, a hit at level 2.
  if (!KXPlatformInfo::getRegInt(section.c_str(), name, &found)) {
    g_HostLog.DebugLvl(ctx, 4, "Registry key not found [%s/%s]", section.c_str(), name);
    return false;
  }
  value = found;
  g_HostLog.DebugLvl(ctx, 2, "Registry key found [%s/%s] = [%d]", section.c_str(), name, value);
  return true;
}

// A null record gives 0.
int getMountSnapId(KXSO::SnapInfo* record) { return record == nullptr ? 0 : record->getMountId(); }

bool getDefaultProtectionGroupName(KXSO::SnapInfo* record, std::string& name) {
  const char* ctx = "PureStorUtils::getDefaultProtectionGroupName";
  // Cleared first, so every failure leaves the name empty.
  name.clear();
  if (record == nullptr) return false;
  int deployment = 0, subclient = 0;
  // A nonzero getValue result is a failure.
  if (record->getValue(KXSO::GET_VALUE_VANTOR_NUMBER, &deployment) != 0) {
    record->logWithContext(2, ctx, "Failed to get the Vantor Number.");
    return false;
  }
  if (record->getValue(KXSO::GET_VALUE_SUBCLINET_ID, &subclient) != 0) {
    record->logWithContext(2, ctx, "Failed to get the Subclient Id.");
    return false;
  }
  char hex[16];
  // Uppercase hex without leading zeros: 255 gives "FF". 16 bytes hold any 32-bit value (8
  // digits).
  std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned int>(deployment));
  name = CZuString::Format("KX-{1}-{2}", hex, subclient);
  return !name.empty();
}

// Returns 1 in every case; name keeps its old value when the record is null or the option unset.
int getRemoteSnapPX(KXSO::SnapInfo* record, std::string& name) {
  if (record == nullptr) return 1;
  std::string text = configString(record, "PureStorUtils::getRemoteSnapPX", kCfgRemoteSnapProxy);
  if (!text.empty()) name = text;
  return 1;
}
