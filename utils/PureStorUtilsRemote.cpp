/*
 * Carries a request from this host to a snapshot proxy through the metadata of the first record,
 * and packs the JSON texts those requests use. executeOnRemotePX writes the message id and any
 * request text. ExecuteRemote then has the host run the records on the proxy and reads back the
 * return code. Afterwards the response is read from the same request slot, and all three slots are
 * written empty. The JSON helpers convert PS_HBAs lists and match-array parameters to and from
 * text.
 */
#include "PureStorUtilsRemote.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "KXSOCodes.h"
#include "PureStorUtilsConfig.h"
#include "jsonxx.h"

namespace {

constexpr const char* kExecContext = "executeOnRemotePX";
constexpr const char* kRemoteContext = "ExecuteRemote";

const char* const kMapKeys[] = {"LocalWwpn", "LocalIqn", "ESXWwpn", "ESXIqn", "LocalHBA_R",
                                "ESXHBA_R"};

// Any key other than the first five falls through to ESXHBA_R, so callers pass only the six names
// of kMapKeys.
std::vector<std::string>* mapList(PS_HBAs& hbas, const std::string& key) {
  if (key == "LocalWwpn") return &hbas.LocalWwpn;
  if (key == "LocalIqn") return &hbas.LocalIqn;
  if (key == "ESXWwpn") return &hbas.ESXWwpn;
  if (key == "ESXIqn") return &hbas.ESXIqn;
  if (key == "LocalHBA_R") return &hbas.LocalHBA_R;
  return &hbas.ESXHBA_R;
}

// A decimal integer as the exchange writes it: optional sign, then digits,
// nothing else. false for any other text (a garbled answer is no success)
// and when the value does not fit 16 bits.
bool readShort(const char* text, short& out) {
  // The sign is skipped only for the digit check; strtol reads it again from text. A lone "-" or
  // an empty text leaves no digits and is rejected.
  const char* digits = text + ((text[0] == '-' || text[0] == '+') ? 1 : 0);
  if (*digits == '\0') return false;
  for (const char* p = digits; *p != '\0'; ++p)
    if (*p < '0' || *p > '9') return false;
  errno = 0;
  long value = std::strtol(text, nullptr, 10);
  // ERANGE catches values beyond long. The bounds then reject, for example, "40000", which fits
  // long but not short.
  if (errno == ERANGE || value < SHRT_MIN || value > SHRT_MAX) return false;
  out = static_cast<short>(value);
  return true;
}

// A JSON number truncated towards zero, when it fits 16 bits.
bool numberToShort(double number, short& out) {
  // The negated form also rejects NaN, for which both comparisons are false. Example: 32767.9
  // passes and truncates to 32767, while 32768.0 fails.
  if (!(number > SHRT_MIN - 1.0 && number < SHRT_MAX + 1.0)) return false;
  out = static_cast<short>(number);
  return true;
}

}  // namespace

// Compares pointers, not record contents, and returns the first match.
short SentRecords::indexOf(const KXSO::SnapInfo* record) const {
  for (short i = 0; i < count; ++i)
    if (records[i] == record) return i;
  return -1;
}

void PS_HBAs::reset() {
  LocalWwpn.clear();
  LocalIqn.clear();
  ESXWwpn.clear();
  ESXIqn.clear();
  LocalHBA_R.clear();
  ESXHBA_R.clear();
}

std::string getRemoteOpNameUsingId(short id) {
  static const char* const kNames[] = {"Recon",  "Prepare-Remote", "Snap",
                                       "Post-Snap", "Delete", "Revert",
                                       "Match-Array", "Map", "Unmap",
                                       "Connect-Array-PreparePhase", "Process-Pod"};
  // Ids map to kNames[id - 1]: 1 gives "Recon" and 11 gives "Process-Pod"; 0, negatives and 12
  // upward give "Unknown".
  if (id < 1 || id > 11) return "Unknown";
  return kNames[id - 1];
}

int ExecuteRemote(KXSO::SnapInfo** records, KXSO::KXOSUtil* util, const std::string& proxy) {
  KXSO::SnapInfo* first = records[0];
  if (!util->executeOnRemote(proxy.c_str())) {
    first->logWithContext(2, kRemoteContext, "executeOnRemotePX failed");
    return 1;
  }
  char text[KXSO::HOST_BUFFER_SIZE] = {0};
  short len = KXSO::HOST_BUFFER_LEN;
  // The host answers 1 for a failed read. The code itself arrives as text in the zeroed buffer.
  if (first->getMetadata(KXSO::SM_MDT_REMOTE_EXEC_MSG, text, &len) == 1) {
    first->logWithContext(2, kRemoteContext,
                          "Failed to get the metadata SM_MDT_REMOTE_EXEC_MSG containing return code");
    return 1;
  }
  // An empty code is a failure without a log line.
  if (text[0] == '\0') return 1;
  short code = 0;
  // Only "0" and "1" pass; "2", "-1" or "1x" count as an invalid code.
  if (!readShort(text, code) || code < 0 || code > 1) {
    first->logWithContext(2, kRemoteContext, "Invalid Remote execution return code.");
    return 1;
  }
  if (code == 1) {
    first->logWithContext(2, kRemoteContext, "Remote execution failed.");
    return 1;
  }
  return 0;
}

int executeOnRemotePX(KXSO::SnapInfo** records, short /*count*/, KXSO::KXOSUtil* util,
                      const std::string& proxy, unsigned int msgId, const std::string& request,
                      std::string& response) {
  KXSO::SnapInfo* first = records[0];
  // The short form serves only the log name and MsgId fields. idText carries the full unsigned
  // value as decimal text.
  const short id = static_cast<short>(msgId);
  const std::string name = getRemoteOpNameUsingId(id);
  response.clear();

  char idText[KXSO::HOST_BUFFER_SIZE] = {0};
  std::snprintf(idText, sizeof idText, "%d", static_cast<int>(msgId));
  first->logWithContext(1, kExecContext, "Setting MetaData - Type[%d] MetaData MsgId[%s][%s]",
                        KXSO::SM_MDT_REMOTE_MSG_ID, idText, name.c_str());
  first->setMetadataLarge(KXSO::SM_MDT_REMOTE_MSG_ID, idText);
  if (!request.empty()) {
    first->logWithContext(1, kExecContext, "Setting MetaData - Type[%d] MetaData Request[%s]",
                          KXSO::SM_MDT_REMOTE_JSON, request.c_str());
    first->setMetadataLarge(KXSO::SM_MDT_REMOTE_JSON, request.c_str());
  }

  const int result = ExecuteRemote(records, util, proxy);

  // The response is read whatever result was, so a failing proxy's text still reaches the caller.
  // The read status is not checked, and a failed read leaves response empty.
  readRemoteMessage(first, response);
  first->logWithContext(1, kExecContext, "Getting MetaData - Type[%d] MetaData Response[%s]",
                        KXSO::SM_MDT_REMOTE_JSON, response.c_str());
  if (result == 0)
    first->logWithContext(1, kExecContext, "Remote Op succeeded on PX[%s]. MsgId[%d][%s]",
                          proxy.c_str(), id, name.c_str());
  else
    first->logWithContext(2, kExecContext, "Remote Op failed on PX[%s]. MsgId[%d][%s]",
                          proxy.c_str(), id, name.c_str());

  // These writes run after every exchange, success or failure, so no path out of the exchange
  // skips them.
  first->setMetadataLarge(KXSO::SM_MDT_REMOTE_MSG_ID, nullptr);
  first->setMetadataLarge(KXSO::SM_MDT_REMOTE_EXEC_MSG, nullptr);
  first->setMetadataLarge(KXSO::SM_MDT_REMOTE_JSON, nullptr);
  return result;
}

int populateJsonForArrayMapRequest(PS_HBAs hbas, std::string& text) {
  jsonxx::Object request;
  // Each key becomes an array of the strings in its list. An empty list still yields an empty
  // array, so every key appears in the text.
  for (const char* key : kMapKeys) {
    jsonxx::Array list;
    for (const std::string& name : *mapList(hbas, key)) list << jsonxx::Value(name);
    request.import(key, jsonxx::Value(std::move(list)));
  }
  text = request.json();
  return 1;
}

int getDetailsForArrayMapRequest(const std::string& text, PS_HBAs& hbas) {
  jsonxx::Object request;
  request.parse(text);
  // Text that does not parse, or an object without members, returns 0 with hbas untouched.
  if (request.empty()) return 0;
  for (const char* key : {"LocalWwpn", "LocalIqn", "LocalHBA_R", "ESXIqn", "ESXWwpn",
                          "ESXHBA_R"}) {
    // A missing key, or one whose value is not an array, is skipped. Inside an array only string
    // values are appended.
    if (!request.has<jsonxx::Array>(key)) continue;
    std::vector<std::string>* list = mapList(hbas, key);
    for (const jsonxx::Value& v : request.get<jsonxx::Array>(key).values())
      if (v.is<jsonxx::String>()) list->push_back(v.get<jsonxx::String>());
  }
  return 1;
}

int populateJsonForMatchArrayRequest(short index, const std::string& array,
                                     const std::string& alias, short mode, std::string& text) {
  if (index < 0 || alias.empty() || array.empty()) return 0;
  jsonxx::Object request;
  request.import("DeviceIdx", jsonxx::Value(index));
  request.import("Array", jsonxx::Value(array));
  request.import("Alias", jsonxx::Value(alias));
  request.import("MatchArrayMode", jsonxx::Value(mode));
  text = request.json();
  return 1;
}

int getDetailsForMatchArrayRequest(const std::string& text, short& index, std::string& array,
                                   std::string& alias, short& mode) {
  if (text.empty()) return 0;
  // Outputs are reset only once text is non-empty, so an empty text leaves the caller's values as
  // they were.
  index = -1;
  mode = -1;
  array.clear();
  alias.clear();
  jsonxx::Object request;
  request.parse(text);
  if (request.empty()) return 0;
  // A number outside 16 bits resets index to -1 rather than keeping a partial value. Example:
  // DeviceIdx 3.7 reads as 3, 40000 as -1.
  if (request.has<jsonxx::Number>("DeviceIdx") &&
      !numberToShort(request.get<jsonxx::Number>("DeviceIdx"), index))
    index = -1;
  if (request.has<jsonxx::Number>("MatchArrayMode") &&
      !numberToShort(request.get<jsonxx::Number>("MatchArrayMode"), mode))
    mode = -1;
  if (request.has<jsonxx::String>("Array")) array = request.get<jsonxx::String>("Array");
  if (request.has<jsonxx::String>("Alias")) alias = request.get<jsonxx::String>("Alias");
  // Every part is read before any is checked, so a failing request still returns each part it
  // could read.
  return index >= 0 && mode >= 0 && !array.empty() && !alias.empty() ? 1 : 0;
}

int readRemoteMessage(KXSO::SnapInfo* record, std::string& text) {
  // The extra zeroed byte keeps the buffer NUL-terminated even when the host fills all
  // REMOTE_BUFFER_LEN bytes.
  std::unique_ptr<char[]> buffer(new char[KXSO::REMOTE_BUFFER_LEN + 1]());
  int len = KXSO::REMOTE_BUFFER_LEN;
  const int rc = record->getMetadataLarge(KXSO::SM_MDT_REMOTE_JSON, buffer.get(), &len);
  // Only 1 counts as failure; any other answer keeps the text up to the first NUL.
  text = rc == 1 ? std::string() : std::string(buffer.get());
  return rc;
}

std::string remoteProxyFor(KXSO::SnapInfo* first, const char* context, bool localMode) {
  std::string proxy;
  if (!localMode || first == nullptr) return proxy;
  if (!getRemoteSnapPX(first, proxy)) {
    first->logWithContext(2, context,
                          "Failed to get Remote Snap PX.. continuing in local mode. ");
    // Cleared so that whatever a failed read left in proxy never names a proxy.
    proxy.clear();
  }
  return proxy;
}

int sendToRemotePX(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util,
                   const char* context, const std::string& proxy, unsigned int msgId,
                   const std::string& request, std::string& response, bool logRequest) {
  if (logRequest)
    records[0]->logWithContext(1, context, "Sending request to Remote Snap PX:[%s]Req:[%s]",
                               proxy.c_str(), request.c_str());
  else
    records[0]->logWithContext(1, context, "Sending request to Remote Snap PX:[%s]",
                               proxy.c_str());
  return executeOnRemotePX(records, count, util, proxy, msgId, request, response);
}
