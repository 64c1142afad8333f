/*
 * Finds which registered Pure Storage array serves a device and binds the device's record to it,
 * and reads identification data of devices and VMware LUNs. identifyArray reads the host's array
 * list and hands each name to matchArrayOp, which reads that array's array-info string and then
 * either forwards a local call to the array's proxy or connects a client and runs one comparison
 * chosen by the match mode. Clients come from clientFor: a session kept in ArraySessions when the
 * caller passes one, so repeated calls reuse the login and the cached ArrayAnswers, or else a
 * temporary client destroyed when the comparison returns. The VMware path fetches page data as hex
 * text through the host, converts it to bytes and reads the volume name at fixed offsets.
 */
#include "PureStorUtilsIdentify.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "KXSOCodes.h"
#include "PUREStorageAPI.h"
#include "PureFlashBladeAPI.h"
#include "PureStorUtilsConfig.h"
#include "PureStorUtilsRemote.h"
#include "PureStorUtilsScsi.h"
#include "PureStorUtilsSessions.h"
#include "PureStorUtilsStrings.h"

namespace {

constexpr const char* kIdentifyContext = "PureStorUtils::identifyArray";
constexpr const char* kMatchContext = "matchArrayOp";
constexpr const char* kDeviceContext = "PureStorUtils::identifyDeviceInArray";
constexpr const char* kDevNameContext = "getDevNameFromVPDForVMware";
constexpr const char* kVolNameContext = "getVolumeNameFromVPDForVMware";
constexpr const char* kArrayVendor = "Pure Storage FlashArray";
// Each host read makes at most this many calls; a fourth "call again" answer ends the read as a
// failure.
constexpr int kMaxHostReads = 4;
// The value matchArrayOp and matchOnProxy return for any outcome other than a match, including bad
// arguments and connection errors.
constexpr int kNotIdentified = 1;

// What a registered array's array-info string holds.
struct ArrayLogin {
  std::string server;
  std::string user;
  std::string password;
  int hostId = 0;
};

// kFailed marks an error talking to the array (already logged), kNoMatch a readable answer that
// differs from the alias; matchArrayOp logs only the latter as "did not match".
enum class Outcome { kMatch, kNoMatch, kFailed };

// The host's list of registered arrays; a "call again" answer is followed
// with a fresh buffer, kMaxHostReads calls in all.
bool readArrayList(KXSO::KXOSUtil* util, std::string& list) {
  // Starting at 1 lets the loop run at least once; a negative answer stops it at once and the read
  // fails.
  int answer = 1;
  for (int call = 0; call < kMaxHostReads && answer >= 1; ++call) {
    char buffer[KXSO::HOST_BUFFER_SIZE + 1] = {0};
    answer = util->getArrayList(kArrayVendor, '|', KXSO::HOST_BUFFER_SIZE, buffer);
    // list is assigned only on a zero answer, so an empty list still counts as failure even when
    // the host reports success.
    if (answer == 0) list = buffer;
  }
  return answer == 0 && !list.empty();
}

// The array-info string of arrayName, growing the buffer to the length the
// host asks for, kMaxHostReads calls in all.
bool readArrayDetails(KXSO::KXOSUtil* util, const std::string& arrayName, std::string& text) {
  // The host may write back the length it needs; the next call then allocates that much plus a
  // terminator, e.g. a reply of 1 with length 9000 gives a 9001-byte buffer on the next call.
  short length = KXSO::HOST_BUFFER_SIZE;
  int answer = 1;
  for (int call = 0; call < kMaxHostReads && answer >= 1; ++call) {
    // A non-positive length from the host is replaced by the default size rather than used to size
    // the vector.
    if (length <= 0) length = KXSO::HOST_BUFFER_SIZE;
    std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
    answer = util->getArrayDetails(arrayName.c_str(), buffer.data(), &length);
    // strnlen stops at the last byte, which stays '\0', so text never runs past the buffer even if
    // the host fills it completely.
    if (answer == 0) text.assign(buffer.data(), strnlen(buffer.data(), buffer.size() - 1));
  }
  return answer == 0 && !text.empty();
}

// The per-array proxy option, "" when unset or unreadable.
std::string arrayProxy(KXSO::KXOSUtil* util, int hostId) {
  char buffer[KXSO::HOST_BUFFER_SIZE] = {0};
  int length = KXSO::HOST_BUFFER_LEN;
  // Any non-zero answer counts as "no proxy", which makes matchArrayOp connect to the array
  // itself.
  if (util->getArrayConfigString(hostId, 0, kCfgRemoteSnapProxy, buffer, &length) != 0) return "";
  buffer[KXSO::HOST_BUFFER_LEN] = '\0';
  return buffer;
}

int matchOnProxy(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util, short index,
                 const std::string& arrayName, const std::string& alias, short mode,
                 const std::string& proxy) {
  std::string request;
  if (!populateJsonForMatchArrayRequest(index, arrayName, alias, mode, request)) {
    records[index]->logWithContext(2, kMatchContext,
                                   "Error in population Json Req for Match HBA request.");
    return kNotIdentified;
  }
  std::string response;
  // The response is not read; success means only that the proxy accepted the request, since the
  // proxy binds the record itself.
  return sendToRemotePX(records, count, util, kMatchContext, proxy, KXSO::REMOTE_OP_MATCH_ARRAY,
                        request, response) == 0
             ? 0
             : kNotIdentified;
}

// initialize and connect, logging why either failed.
bool connectClient(ArrayBaseAPI& client, KXSO::SnapInfo* record, KXSO::KXOSUtil* util,
                   const ArrayLogin& login) {
  if (!client.initialize(login.server, login.user, login.password, util, true)) {
    record->logWithContext(2, kMatchContext, "Error in initializing Pure Stor API. Err[%s]",
                           client.getErrorStr().c_str());
    return false;
  }
  if (!client.connect()) {
    record->logWithContext(2, kMatchContext, "Error in connecting to array[%s]. Err[%s]",
                           login.server.c_str(), client.getErrorStr().c_str());
    return false;
  }
  return true;
}

// The client a comparison asks: the call's session for the array when the
// call shares them (opened and kept on first use), else a temporary one
// that temporary owns.
template <typename Client>
Client* clientFor(PureArrayType kind, KXSO::SnapInfo* record, KXSO::KXOSUtil* util,
                  const ArrayLogin& login, ArraySessions* sessions,
                  std::unique_ptr<Client>& temporary) {
  // A kept session is returned without reconnecting; the static_cast relies on sessions storing a
  // client of the type that matches kind.
  if (sessions != nullptr) {
    if (ArrayBaseAPI* kept = sessions->find(kind, login.server, login.user))
      return static_cast<Client*>(kept);
  }
  // nothrow turns an allocation failure into a null client, reported like a failed connection; a
  // client that fails to connect is destroyed here and never kept.
  std::unique_ptr<Client> client(new (std::nothrow) Client(record));
  if (!client || !connectClient(*client, record, util, login)) return nullptr;
  Client* connected = client.get();
  // Without sessions the caller's unique_ptr owns the client, so it is destroyed, and its session
  // logged off, when the comparison function returns.
  if (sessions == nullptr) {
    temporary = std::move(client);
  } else {
    sessions->keep(kind, login.server, login.user, std::move(client));
  }
  return connected;
}

Outcome matchPorts(PureStorageAPI& client, ArrayAnswers& known, KXSO::SnapInfo* record,
                   const std::string& server, const std::string& alias, std::string& identity) {
  // Ports are fetched once per kept session; on failure havePorts stays false so the next call
  // retries the fetch.
  if (!known.havePorts && !client.getArrayPorts(known.ports)) {
    known.ports.clear();
    record->logWithContext(2, kMatchContext, "Error in getting ports from array[%s]. Err[%s]",
                           server.c_str(), client.getErrorStr().c_str());
    return Outcome::kFailed;
  }
  known.havePorts = true;
  const std::vector<std::string>& ports = known.ports;
  // The alias must equal a port name exactly, with no case folding.
  if (std::find(ports.begin(), ports.end(), alias) == ports.end()) return Outcome::kNoMatch;
  identity = server;
  // Every port is appended, not only the matching one: server "fa1" with ports CT0.FC0 and CT0.FC1
  // gives "fa1|CT0.FC0|CT0.FC1".
  for (const std::string& port : ports) identity += "|" + port;
  return Outcome::kMatch;
}

Outcome matchSerial(PureStorageAPI& client, ArrayAnswers& known, KXSO::SnapInfo* record,
                    const std::string& server, const std::string& alias, std::string& identity) {
  // The serial and firmware version are fetched together once and reused; a failed fetch leaves
  // haveSerial false.
  if (!known.haveSerial && !client.getArraySerialNumber(known.serial, known.version)) {
    record->logWithContext(2, kMatchContext,
                           "Error in getting array serial from array[%s]. Err[%s].", server.c_str(),
                           client.getErrorStr().c_str());
    return Outcome::kFailed;
  }
  known.haveSerial = true;
  std::string serial = strToUpper(known.serial);
  // Example: "1a2b3c4d-5e6f-7a8b-9c0d" becomes "1A2B3C4D5E6F7A8B9C0D" here and "1A2B3C4D5E6F7A8B"
  // after the cut to 16 characters below, which must equal the alias.
  serial.erase(std::remove(serial.begin(), serial.end(), '-'), serial.end());
  record->logWithContext(1, kMatchContext, "Array serial [%s] FW Version [%s]", serial.c_str(),
                         known.version.c_str());
  serial = serial.substr(0, 16);
  record->logWithContext(1, kMatchContext, "Array serial in volume [%s]", serial.c_str());
  if (serial != alias) return Outcome::kNoMatch;
  identity = server + "|" + alias;
  return Outcome::kMatch;
}

Outcome matchDisplayName(PureStorageAPI& client, ArrayAnswers& known, const std::string& server,
                         const std::string& alias, std::string& identity) {
  if (!known.haveDisplayName) {
    // A failed fetch counts as no match rather than failure, is not logged here and is not cached,
    // so the next call asks again.
    if (!client.getArrayDisplayName(known.displayName)) return Outcome::kNoMatch;
    known.haveDisplayName = true;
  }
  if (known.displayName != alias) return Outcome::kNoMatch;
  identity = server + "|" + alias;
  return Outcome::kMatch;
}

Outcome matchFlashArray(KXSO::SnapInfo* record, KXSO::KXOSUtil* util, const ArrayLogin& login,
                        const std::string& alias, short mode, std::string& identity,
                        ArraySessions* sessions) {
  std::unique_ptr<PureStorageAPI> temporary;
  PureStorageAPI* client = clientFor(FLASHARRAY, record, util, login, sessions, temporary);
  if (client == nullptr) return Outcome::kFailed;
  // once holds answers for this call only; with sessions the answers are keyed by server and user
  // and survive across calls.
  ArrayAnswers once;
  ArrayAnswers& known =
      sessions != nullptr ? sessions->answers(FLASHARRAY, login.server, login.user) : once;
  if (mode == MATCH_BY_PORT)
    return matchPorts(*client, known, record, login.server, alias, identity);
  if (mode == MATCH_BY_SERIAL)
    return matchSerial(*client, known, record, login.server, alias, identity);
  if (mode == MATCH_BY_DISPLAY_NAME)
    return matchDisplayName(*client, known, login.server, alias, identity);
  // An unknown mode still connects first and then reports no match.
  return Outcome::kNoMatch;
}

Outcome matchFlashBlade(KXSO::SnapInfo* record, KXSO::KXOSUtil* util, const ArrayLogin& login,
                        const std::string& alias, std::string& identity,
                        ArraySessions* sessions) {
  std::unique_ptr<PureFlashBladeAPI> temporary;
  PureFlashBladeAPI* client = clientFor(FLASHBLADE, record, util, login, sessions, temporary);
  if (client == nullptr) return Outcome::kFailed;
  // The alias is split at its first '|': "nfs-vip|fs1" gives address "nfs-vip" and share "fs1";
  // with no '|' both parts are the whole alias.
  const size_t bar = alias.find('|');
  const std::string address = bar == std::string::npos ? alias : alias.substr(0, bar);
  const std::string share = bar == std::string::npos ? alias : alias.substr(bar + 1);
  bool found = false;
  std::string serial;
  // Both checks must succeed: the interface check must return exactly 1, and the file-system
  // lookup must succeed and report found; the serial it returns is not used.
  if (client->CheckIfNFSNetworkInterfaceExists(address) == 1 &&
      client->checkIfVolWithSourceNameExists(share, "", found, serial) && found) {
    identity = login.server + "|" + address;
    return Outcome::kMatch;
  }
  return Outcome::kNoMatch;
}

}  // namespace

bool identifyArray(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util, short index,
                   const std::string& alias, short mode, bool localCall, ArraySessions* sessions) {
  // Bad arguments return false before anything is logged, since there is no record to log on.
  if (records == nullptr || util == nullptr || index < 0 || index >= count) return false;
  KXSO::SnapInfo* record = records[index];
  util->getOperationId();
  record->logWithContext(1, kIdentifyContext, "Beginning [%s]", kIdentifyContext);
  std::string list;
  if (!readArrayList(util, list)) return false;
  record->logWithContext(0, kIdentifyContext, "Array List:[%d]-[%s]", KXSO::HOST_BUFFER_SIZE,
                         list.c_str());
  std::vector<std::string> names;
  splitByDelim(list, '|', names);
  for (const std::string& name : names) {
    // Empty names, such as those produced by a trailing '|', are skipped.
    if (name.empty()) continue;
    // The first array that matches ends the walk; errors on one array do not stop the search of
    // the rest.
    if (matchArrayOp(records, count, util, index, name, alias, mode, localCall, sessions) == 0)
      return true;
    record->logWithContext(2, kIdentifyContext, "Continuing with next array...");
  }
  return false;
}

int matchArrayOp(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util, short index,
                 const std::string& arrayName, const std::string& alias, short mode,
                 bool localCall, ArraySessions* sessions) {
  if (records == nullptr || util == nullptr || index < 0 || index >= count) return kNotIdentified;
  KXSO::SnapInfo* record = records[index];
  record->logWithContext(1, kMatchContext, "Beginning [%s] MatchMode[%d] Call Mode[%s]",
                         kMatchContext, mode, localCall ? "Local" : "Remote");
  std::string details;
  if (!readArrayDetails(util, arrayName, details)) return kNotIdentified;
  ArrayLogin login;
  ParseArrayInfo(details, login.server, login.user, login.password, login.hostId);
  // Only local calls look for a proxy, so a proxy running this with localCall false never forwards
  // the request again.
  if (localCall) {
    const std::string proxy = arrayProxy(util, login.hostId);
    if (!proxy.empty())
      return matchOnProxy(records, count, util, index, arrayName, alias, mode, proxy);
  }
  record->logWithContext(
      1, kMatchContext,
      "Trying to connect to array with details-Array Info[%s]:Name-[%s] User-[%s] ArrayNum-[%d]",
      alias.c_str(), login.server.c_str(), login.user.c_str(), login.hostId);
  std::string identity;
  const Outcome outcome =
      mode == MATCH_BY_NFS_SHARE
          ? matchFlashBlade(record, util, login, alias, identity, sessions)
          : matchFlashArray(record, util, login, alias, mode, identity, sessions);
  if (outcome == Outcome::kNoMatch)
    record->logWithContext(1, kMatchContext, "Array[%s] did not match.", login.server.c_str());
  // The record is bound only on a match; failures and mismatches leave its identity as it was.
  if (outcome != Outcome::kMatch) return kNotIdentified;
  record->setArrayIdentity(identity.c_str());
  record->logWithContext(1, kMatchContext, "Identified array as [%s]", login.server.c_str());
  return 0;
}

int identifyDeviceInArray(const std::string& device, KXSO::KXOSUtil* util, std::string& vendor,
                          std::string& product, std::string& arrayPort, std::string& serial,
                          std::string& volumeName, std::string& error, KXSO::SnapInfo* record,
                          const std::string& further) {
  // All six outputs are cleared first, so every early return leaves them empty unless a helper has
  // filled them.
  for (std::string* out : {&vendor, &product, &arrayPort, &serial, &volumeName, &error})
    out->clear();
  if (device.empty()) {
    error = "Device name is empty.";
    return 0;
  }
  if (!getStdInfoForDevice(device, vendor, product, error)) return 0;
  // A device from another vendor or product returns 0 without setting error here.
  if (vendor != kPureVendor || product != kPureProduct) return 0;
  if (!getVPDInfoForDevice(device, arrayPort, serial, volumeName, error, util, record, further))
    return 0;
  // The summary is logged only when a record is given; the device is reported as identified either
  // way.
  if (record != nullptr)
    record->logWithContext(0, kDeviceContext,
                           "DevName[%s] VendorId[%s], ProductId[%s], ArrayName[%s], VolSer[%s] "
                           "VolName[%s]",
                           device.c_str(), vendor.c_str(), product.c_str(), arrayPort.c_str(),
                           serial.c_str(), volumeName.c_str());
  return 1;
}

bool GetArrayInfoById(KXSO::SnapInfo*, KXSO::KXOSUtil* util, const std::string& arrayName,
                      std::string& server, std::string& userName, std::string& password,
                      int& hostId, std::string& error) {
  std::string details;
  // A null util gets the same error text as an array with no details.
  if (util == nullptr || !readArrayDetails(util, arrayName, details)) {
    error = "Error in getting array details from DB for array[" + arrayName + "].";
    return false;
  }
  // The record argument is unused; ParseArrayInfo fills the four outputs from the details string.
  ParseArrayInfo(details, server, userName, password, hostId);
  return true;
}

namespace {

// The page data of a VMware LUN starts 24 bytes into the local layout
// (no page header, no NAA designator).
constexpr int kVmwarePortLengthAt = 74;
// The name designator's length byte sits at this offset plus the port length read from offset 74.
constexpr int kVmwareNameLengthOffset = 78;
// A zeroed work area large enough for any offset the name read can reach: at most 78 + 255 + 1 +
// 255 bytes.
constexpr size_t kVmwareWorkArea = 4096;

// Inputs of the host's VPD fetch: the LUN id and the two record values.
struct VmwareLunQuery {
  std::string lun;
  int deploymentId = 2;
  int appId = 0;
};

bool vmwareQuery(const std::string& source, KXSO::SnapInfo* record, const std::string& esxHost,
                 VmwareLunQuery& query) {
  // Checks run in order, lun, then host name, then the two record values, and the first failure is
  // logged and ends the query.
  if (!parseJSONString(source, "lunuuid", query.lun)) {
    record->logWithContext(2, kDevNameContext, "Error is parsing JSON [%s] for lunuuid.",
                           source.c_str());
    return false;
  }
  if (esxHost.empty()) {
    record->logWithContext(2, kDevNameContext, "Empty ESX host name provided.");
    return false;
  }
  if (record->getValue(KXSO::GET_VALUE_VOL_VANTR_ID, &query.deploymentId) != 0) {
    record->logWithContext(2, kDevNameContext, "Unable to get VantorID.");
    return false;
  }
  if (record->getValue(KXSO::GET_VALUE_SUBCLINET_ID, &query.appId) != 0) {
    record->logWithContext(2, kDevNameContext, "Unable to get AppId.");
    return false;
  }
  return true;
}

void removeAll(std::string& text, const std::string& marker) {
  // The search restarts at the erase position, so markers that become adjacent after an erase are
  // removed as well.
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, at))
    text.erase(at, marker.size());
}

// The volume name designator of the shifted page.
std::string vmwareVolumeName(const unsigned char* page) {
  // Example: a port length of 20 at offset 74 puts the name length at 98 and the name bytes from
  // 99.
  const int at = kVmwareNameLengthOffset + page[kVmwarePortLengthAt];
  char name[256] = {0};
  // The length is one byte, so at most 255 bytes are copied and the 256-byte buffer always keeps
  // its terminator.
  std::memcpy(name, page + at + 1, page[at]);
  return name;
}

}  // namespace

bool getVolumeNameFromVPDForVMware(const std::string& source, KXSO::KXOSUtil* util,
                                   KXSO::SnapInfo* record, const std::string& esxHost,
                                   std::string& volumeName, bool alt) {
  if (util == nullptr || record == nullptr) return false;
  VmwareLunQuery q;
  if (!vmwareQuery(source, record, esxHost, q)) return false;
  record->logWithContext(0, kDevNameContext,
                         "Inputs for GetPageInforForVMwareDevice API strHostSrcPath[%s] "
                         "sDsAndLunUuid[%s] Namespace[GENERIC_VPD] AppID[%d] VantorID [%d]",
                         esxHost.c_str(), q.lun.c_str(), q.appId, q.deploymentId);
  // One extra zeroed byte lets strnlen below stop within the buffer.
  char text[KXSO::HOST_BUFFER_SIZE + 1] = {0};
  // A pointer to member picks which host fetch to call, with the same arguments for both.
  auto fetch = alt ? &KXSO::KXOSUtil::getVmwareDevicePageAlt : &KXSO::KXOSUtil::getVmwareDevicePage;
  const int answer = (util->*fetch)(esxHost.c_str(), q.lun.c_str(), "UNKNOWN", q.appId,
                                    q.deploymentId, 0, 42, KXSO::HOST_BUFFER_SIZE, text);
  if (answer != 0) {
    record->logWithContext(2, kVolNameContext,
                           "[Host - %s] [LUNUUID - %s] [VantorID - %u] [AppID - %u] ",
                           esxHost.c_str(), q.lun.c_str(), static_cast<unsigned>(q.deploymentId),
                           static_cast<unsigned>(q.appId));
    record->logWithContext(2, kVolNameContext,
                           "[ERROR] Couldn't get array-ID from VMware-Server. [error %d].", answer);
    return false;
  }
  std::string hex(text, strnlen(text, KXSO::HOST_BUFFER_SIZE));
  // The host's separator markers must be removed before the text is read as hex digits.
  removeAll(hex, "*_KXSO_*");
  record->logWithContext(0, kVolNameContext, "[Inquiry-VMware Bytes] [%s]", hex.c_str());
  std::vector<unsigned char> page(kVmwareWorkArea, 0);
  // Bytes the hex text does not reach stay zero, so a short page gives a zero name length and an
  // empty name.
  hexTextToBytes(hex, page.data(), page.size());
  const std::string name = vmwareVolumeName(page.data());
  // An empty name, from a zero length byte or a name starting with '\0', is reported as not found.
  if (name.empty()) {
    record->logWithContext(2, kVolNameContext, "Volume name not found in the VPD info [%s]",
                           hex.c_str());
    return false;
  }
  volumeName = name;
  return true;
}
