// The FlashBlade client: session, versions, file-system and NFS-interface
// checks.
#include "PureFlashBladeAPI.h"

#include <cstdarg>

#include "FlashBladeWire1.h"
#include "FlashBladeWire2.h"
#include "RestText.h"

namespace {
// Base path used before a version is chosen, and restored around the unversioned api_version call
// while choosing; connect later replaces it with "api/" plus the chosen version.
const char kStandingBase[] = "api/1.5";

// The versions an api_version answer lists ({"versions": [...]}); false
// when it is no such answer.
bool versionList(const std::string& text, std::vector<std::string>& versions) {
  jsonxx::Object answer;
  if (!answer.parse(text) || !answer.has<jsonxx::Array>("versions")) return false;
  for (const jsonxx::Value& v : answer.get<jsonxx::Array>("versions").values()) {
    // Non-string entries are skipped, and versions is appended to, not cleared. An answer like
    // {"versions": []} still returns true, with nothing added.
    if (v.is<jsonxx::String>()) versions.push_back(v.get<jsonxx::String>());
  }
  return true;
}
}  // namespace

// Starts on REST 1 with a FlashBladeWire1 over the owned transport, so calls made before connect
// use the 1.x wire. A null logger leaves logger_ null, and initialize then always returns false.
PureFlashBladeAPI::PureFlashBladeAPI(KXSO::SnapInfo* logger)
    : rest_(new KXSnapRESTAPI()),
      diagLogging_(false),
      logger_(nullptr),
      osUtil_(nullptr),
      wire_(new FlashBladeWire1(*rest_)),
      restVersion_(kFlashBladeRest.rest1) {
  if (logger != nullptr) {
    logger_ = logger;
    rest_->setLogger(logger);
  }
}

PureFlashBladeAPI::~PureFlashBladeAPI() {
  disconnect();
  delete rest_;
}

bool PureFlashBladeAPI::initialize(const std::string& server, const std::string& userName,
                                   const std::string& apiToken, KXSO::KXOSUtil* osUtil,
                                   bool diagLogging) {
  // Both pointers are required. A false return leaves the earlier server, user, token and
  // transport settings untouched.
  if (osUtil == nullptr || logger_ == nullptr) return false;
  resetForRequest();
  server_ = server;
  userName_ = userName;
  apiToken_ = apiToken;
  rest_->configure(FLASHBLADE, server, userName, apiToken, "", kStandingBase);
  setDiagLogging(diagLogging);
  osUtil_ = osUtil;
  return true;
}

void PureFlashBladeAPI::setRestPreference(RestPreference preference) {
  // Once set, the preference wins over the registry at every later chooseProtocol. Nothing here
  // unsets it.
  preferenceSet_ = true;
  preference_ = preference;
}

bool PureFlashBladeAPI::readOfferedVersions() {
  // api_version lives under the unversioned "api" path. The base is swapped for this one call and
  // restored before the result is examined, even when the call fails.
  rest_->setRelativeBasePath("api");
  bool ok = rest_->getBeforeLogin("api_version", response_);
  rest_->setRelativeBasePath(kStandingBase);
  if (!ok) return false;
  // offeredAnswer_ is filled only after the list parsed. fetchAPIVersions checks offeredAnswer_ to
  // decide whether to skip its own request.
  return guarded("connect", [&] {
    if (!versionList(response_, offered_)) return false;
    offeredAnswer_ = response_;
    return true;
  });
}

bool PureFlashBladeAPI::chooseProtocol() {
  // An explicit setRestPreference wins; otherwise the registry value is read again on every
  // connect.
  const RestPreference preference = preferenceSet_ ? preference_ : restPreferenceFromRegistry();
  // Cleared so that versions from an earlier connect do not survive when the reader is not called
  // or fails.
  offered_.clear();
  offeredAnswer_.clear();
  bool unread = false;
  RestChoice choice = chooseAtConnect(
      preference, [this](std::vector<std::string>& offered) {
        if (!readOfferedVersions()) return false;
        offered = offered_;
        return true;
      },
      server_, kFlashBladeRest, &unread);
  // The reader left the api_version answer in response_ and possibly an error text. Both are
  // cleared so the choice starts clean, and any failure below sets a fresh error.
  resetForRequest();
  rest_->setRelativeBasePath(kStandingBase);
  if (choice.protocol == RestProtocol::kNone) return fail("connect", choice.error);
  // When chooseAtConnect reports through unread that it settled on a version without a readable
  // list, the fallback is logged at level 2 and connect goes on.
  if (unread) {
    log(2, "connect", "Could not read the REST API versions of array [%s]; using REST %s.",
        server_.c_str(), choice.version.c_str());
  }
  protocol_ = choice.protocol;
  restVersion_ = choice.version;
  // Token sessions are switched on only for REST 2. The wire is rebuilt to match the protocol,
  // replacing the one from the previous connect or the constructor.
  rest_->setTokenSession(protocol_ == RestProtocol::kRest2);
  if (protocol_ == RestProtocol::kRest2) {
    wire_.reset(new FlashBladeWire2(*rest_));
  } else {
    wire_.reset(new FlashBladeWire1(*rest_));
  }
  return true;
}

bool PureFlashBladeAPI::connect() {
  if (!chooseProtocol()) return false;
  // Login goes to the unversioned "api" path. Afterwards the base becomes "api/" + restVersion_,
  // so a chosen "2.1" gives "api/2.1", and it stays so even when login fails.
  const std::string standing = "api/" + restVersion_;
  rest_->setRelativeBasePath("api");
  bool sent = rest_->connect("login", requestBody_, response_);
  rest_->setRelativeBasePath(standing);
  if (!sent) {
    return fail("connect", "Error in connecting to Pure FlashBlade [" + server_ +
                               "]. Please ensure that the user name and password are entered "
                               "properly.");
  }
  jsonxx::Object answer;
  // Only the username matters here: whatever the parse yields, a missing string "username" member
  // fails the connect below.
  answer.parse(response_);
  const std::string* user = stringMember(answer, "username");
  if (user == nullptr) {
    return fail("connect", "Failed in finding the username in response [" + response_ +
                               "] user [" + userName_ + "] for array [" + server_ + "]");
  }
  // The exact std::string comparison means a name differing only in case counts as a wrong user.
  if (*user != userName_) {
    return fail("connect", "Auth returned wrong user[" + *user + "] - Expected User[" +
                               userName_ + "] from array [" + server_ + "]");
  }
  log(1, "connect", "Connection succeeded for array [%s]", server_.c_str());
  log(1, "connect", "Array [%s] is served over FlashBlade REST %s, API version [%s].",
      server_.c_str(), protocol_ == RestProtocol::kRest2 ? "2.x" : "1.x", restVersion_.c_str());
  return true;
}

bool PureFlashBladeAPI::disconnect() {
  resetForRequest();
  // The current base path, which is the chosen version's after connect, is saved, logout goes to
  // "api", and the saved path is restored before the result is judged.
  const std::string standing = rest_->getRelativeBasePath();
  rest_->setRelativeBasePath("api");
  bool ok = rest_->post("logout", "", response_);
  rest_->setRelativeBasePath(standing);
  // A failed post with an empty answer counts as success. A failure that carries a body keeps ok
  // false and sets the error text.
  if (!ok && response_.empty()) {
    log(1, "disconnect", "Disconnect Succeeded , empty response is accepted");
    ok = true;
  } else if (!ok) {
    fail("disconnect", "Error in disconnecting from array- [" + server_ + "]");
  }
  // The transport is reset in both outcomes, including after a failed logout.
  rest_->reset();
  return ok;
}

void PureFlashBladeAPI::setDiagLogging(bool on) {
  diagLogging_ = on;
  // The flag is also passed to the transport so that its own request logging follows it.
  if (rest_ != nullptr) rest_->setLogging(on);
}

void PureFlashBladeAPI::resetForRequest() {
  // Most operations call this first, so a stale body, answer or message from the previous call
  // does not leak into the next one.
  requestBody_.clear();
  response_.clear();
  resetError();
}

void PureFlashBladeAPI::fetchAPIVersions() {
  apiVersions_.clear();
  resetForRequest();
  if (!offeredAnswer_.empty()) {
    // Read at connect already: no second request for the same list.
    log(1, "", "Got API versions [%s]", offeredAnswer_.c_str());
    // The set drops duplicates and orders versions as strings, so "1.10" sorts before "1.9".
    apiVersions_.insert(offered_.begin(), offered_.end());
    return;
  }
  // Same base-path swap as readOfferedVersions, but it restores whatever path is current rather
  // than kStandingBase.
  const std::string standing = rest_->getRelativeBasePath();
  rest_->setRelativeBasePath("api");
  bool ok = rest_->get("api_version", "", response_);
  rest_->setRelativeBasePath(standing);
  // A failed GET returns with apiVersions_ empty and nothing logged here.
  if (!ok) return;
  log(1, "", "Got API versions [%s]", response_.c_str());
  // The result is discarded. A non-list answer leaves the set empty, with the failure handed to
  // guarded.
  guarded("fetchAPIVersions", [&] {
    std::vector<std::string> versions;
    if (!versionList(response_, versions)) return false;
    apiVersions_.insert(versions.begin(), versions.end());
    return true;
  });
}

// Only the first error is read, so {"errors":[{"message":"Snapshot does not exist."}]} yields that
// message. Bad JSON, no list, an empty list, a non-object first element or no string message each
// return false and leave msg untouched.
bool PureFlashBladeAPI::getErrorMsgFromResponse2(const std::string& response, std::string& msg) {
  jsonxx::Object answer;
  if (!answer.parse(response) || answer.empty() || !answer.has<jsonxx::Array>("errors")) {
    return false;
  }
  const jsonxx::Array& errors = answer.get<jsonxx::Array>("errors");
  if (errors.empty() || !errors.values()[0].is<jsonxx::Object>()) return false;
  const std::string* text = stringMember(errors.values()[0].get<jsonxx::Object>(), "message");
  if (text == nullptr) return false;
  msg = *text;
  return true;
}

bool PureFlashBladeAPI::checkIfVolWithSourceNameExists(const std::string& fsName,
                                                       const std::string&, bool& exists,
                                                       std::string&) {
  const char* ctx = "checkIfVolWithSourceNameExists";
  resetForRequest();
  // Cleared first so that every return path, errors included, reports not found unless a match is
  // seen.
  exists = false;
  if (wire_->nfsFileSystem(fsName, response_)) {
    // The filter leaves a file system that is not exported over NFS out of
    // a successful answer, so success alone does not mean it was found.
    return guarded(ctx, [&] {
      jsonxx::Object answer;
      if (!answer.parse(response_) || !answer.has<jsonxx::Array>("items")) {
        return fail(ctx, std::string("PureFlashBladeAPI::checkIfVolWithSourceNameExists:") +
                             " Error in parsing response [" + response_ + "] from array [" +
                             server_ + "]");
      }
      // Names must match fsName exactly. The first matching item sets exists and ends the search.
      for (const jsonxx::Value& item : answer.get<jsonxx::Array>("items").values()) {
        const std::string* name =
            item.is<jsonxx::Object>() ? stringMember(item.get<jsonxx::Object>(), "name") : nullptr;
        if (name != nullptr && *name == fsName) {
          log(1, ctx, "Filesystem [%s] found on array [%s]", fsName.c_str(), server_.c_str());
          exists = true;
          return true;
        }
      }
      // Not found is still a completed lookup: the error text is set and logged, but true is
      // returned with exists false.
      fail(ctx, "Filesystem [" + fsName + "] not found or not exported over NFS on array [" +
                    server_ + "]");
      return true;
    });
  }
  std::string msg;
  // A failed request whose answer carries an array message also counts as a completed lookup with
  // exists false. Only an answer without a readable message makes the call return false.
  if (getErrorMsgFromResponse2(response_, msg)) {
    fail(ctx, "Error in finding filesystem from array [" + server_ + "] error message [" + msg +
                  "]");
    return true;
  }
  return fail(ctx, std::string("PureFlashBladeAPI::checkIfVolWithSourceNameExists:") +
                       " Error in parsing response [" + response_ + "] from array [" + server_ +
                       "]");
}

int PureFlashBladeAPI::CheckIfNFSNetworkInterfaceExists(const std::string& address) {
  const char* ctx = "CheckIfNFSNetworkInterfaceExists";
  const std::string prefix = "PureFlashBladeAPI::CheckIfNFSNetworkInterfaceExists:";
  // Deliberately no resetForRequest: the body of the previous request goes
  // out with this GET, as the array expects of this sequence.
  if (!wire_->networkInterfaces(requestBody_, response_)) {
    std::string msg;
    // On a failed request the error text gets the array's message when one can be read, else the
    // raw answer; the result is 0 either way.
    if (getErrorMsgFromResponse2(response_, msg)) {
      fail(ctx, prefix + " error msg [" + msg + "]");
    } else {
      fail(ctx, prefix + " Error in parsing response [" + response_ + "], from array [" +
                    server_ + "]");
    }
    return 0;
  }
  bool found = guarded(ctx, [&] {
    jsonxx::Object answer;
    answer.parse(response_);
    if (!answer.empty()) {
      // Only items whose address equals the argument exactly are examined. One with that address
      // but without "data" among its services does not count, and the loop moves on to later
      // items.
      for (const jsonxx::Value& element : answer.get<jsonxx::Array>("items").values()) {
        const jsonxx::Object& item = element.get<jsonxx::Object>();
        if (item.get<jsonxx::String>("address") != address) continue;
        log(1, ctx, "Found nfs network interface [%s] configured on array [%s]", address.c_str(),
            server_.c_str());
        for (const jsonxx::Value& service : item.get<jsonxx::Array>("services").values()) {
          if (service.is<jsonxx::String>() && service.get<jsonxx::String>() == "data") {
            log(1, ctx, "Found nfs network interface [%s] configured on array [%s] as a data vip",
                address.c_str(), server_.c_str());
            return true;
          }
        }
      }
    }
    // Reached when no item matched both the address and the "data" service, including when the
    // answer is empty.
    fail(ctx, prefix + " Did not find the network interface [" + address + "] in the response [" +
                  response_ + "], from  array [" + server_ + "]");
    return false;
  });
  // guarded's result is mapped to 1 or 0.
  return found ? 1 : 0;
}

void PureFlashBladeAPI::setError(const std::string& text) {
  // The text is masked against apiToken_ before it is stored, so a token echoed in an answer does
  // not reach getErrorStr as is.
  errorStr_ = maskSecrets(text, {&apiToken_});
}

// Always returns false so callers can write return fail(...). Callers that report success anyway
// call it only for the error text and log line.
bool PureFlashBladeAPI::fail(const char* context, const std::string& text) {
  setError(text);
  log(2, context, "%s", errorStr_.c_str());
  return false;
}

void PureFlashBladeAPI::log(int level, const char* context, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // The API token is passed along so the formatted log line is masked the same way as setError.
  logMaskedV(logger_, level, context, apiToken_, fmt, args);
  va_end(args);
}
