// The FlashArray client: construction, session, errors, API versions.
#include "PUREStorageAPI.h"

#include <cstdarg>

#include "CZuString.h"
#include "FlashArrayWire1.h"
#include "FlashArrayWire2.h"
#include "RestText.h"

namespace {
// Logging context shared by the connect path, including the version read, the protocol choice and
// the login-answer check.
const char kConnectContext[] = "PureStorageAPI::connect";

// The versions an api_version answer lists ({"version": [...]}); false
// when it is no such answer.
bool versionList(const std::string& text, std::vector<std::string>& versions) {
  // Appends to versions without clearing it and skips entries that are not strings: {"version":
  // ["1.0", "2.4", 7]} adds "1.0" and "2.4" and returns true.
  jsonxx::Object answer;
  if (!answer.parse(text) || !answer.has<jsonxx::Array>("version")) return false;
  for (const jsonxx::Value& v : answer.get<jsonxx::Array>("version").values()) {
    if (v.is<jsonxx::String>()) versions.push_back(v.get<jsonxx::String>());
  }
  return true;
}
}  // namespace

// The first wire is REST 1.x, so requests sent before connect use 1.x. A null logger is not kept,
// and initialize then refuses.
PureStorageAPI::PureStorageAPI(KXSO::SnapInfo* logger)
    : rest_(new KXSnapRESTAPI()),
      wire_(new FlashArrayWire1(*rest_)),
      diagLogging_(false),
      logger_(nullptr),
      osUtil_(nullptr),
      pureConfigs_() {
  if (logger != nullptr) {
    logger_ = logger;
    rest_->setLogger(logger);
  }
}

PureStorageAPI::~PureStorageAPI() {
  // Logs out through whichever wire the last connect chose before the transport is deleted.
  disconnect();
  delete rest_;
}

bool PureStorageAPI::initialize(const std::string& server, const std::string& userName,
                                const std::string& apiToken, KXSO::KXOSUtil* osUtil,
                                bool diagLogging) {
  // Refuses without changing any state when either osUtil or the logger is missing.
  if (osUtil == nullptr || logger_ == nullptr) return false;
  resetForRequest();
  server_ = server;
  userName_ = userName;
  apiToken_ = apiToken;
  // One cookie file per array address: server "fa1" gives "PURE-fa1.txt".
  cookieFile_ = "PURE-" + server + ".txt";
  rest_->configure(FLASHARRAY, server, userName, apiToken, cookieFile_, "api/1.4");
  // Must follow configure, because configure resets the transport and that reset clears its
  // logging flag.
  setDiagLogging(diagLogging);
  osUtil_ = osUtil;
  return true;
}

void PureStorageAPI::setRestPreference(RestPreference preference) {
  // From now on, chooseProtocol uses this preference and no longer reads the registry.
  preferenceSet_ = true;
  preference_ = preference;
}

bool PureStorageAPI::readOfferedVersions() {
  offered_.clear();
  offeredAnswer_.clear();
  rest_->setRelativeBasePath("api");
  bool ok = rest_->getBeforeLogin("api_version", response_);
  if (!ok) return false;
  // offeredAnswer_ is kept only when the answer parses as a version list. fetchAPIVersions reuses
  // it instead of asking again.
  return guarded("PureStorageAPI::connect", [&] {
    if (!versionList(response_, offered_)) return false;
    offeredAnswer_ = response_;
    return true;
  });
}

bool PureStorageAPI::chooseProtocol() {
  const RestPreference preference = preferenceSet_ ? preference_ : restPreferenceFromRegistry();
  // Cleared first so that a forced 1.x connect reports no offered versions rather than those of an
  // earlier connect.
  offered_.clear();
  offeredAnswer_.clear();
  RestChoice choice;
  if (preference == RestPreference::kForce1) {
    choice = chooseRestVersion({}, preference, server_);
  } else if (readOfferedVersions()) {
    choice = chooseRestVersion(offered_, preference, server_);
  } else if (preference == RestPreference::kAuto) {
    // An array that cannot tell its versions gets the login it always got.
    log(2, kConnectContext, "Could not read the REST API versions of array [%s]; using REST %s.",
        server_.c_str(), kRest1Version);
    choice = chooseRestVersion({}, RestPreference::kForce1, server_);
  } else {
    choice.error = "Could not read the REST API versions of array [" + server_ +
                   "]; REST 2.x is forced by the registry value " + kRegRestProtocol + ".";
  }
  // Drops the version-list response and any error from reading it before the chosen protocol is
  // applied.
  resetForRequest();
  if (choice.protocol == RestProtocol::kNone) {
    // With no usable protocol, the standing 1.4 base path is restored for later requests.
    rest_->setRelativeBasePath("api/1.4");
    setError(choice.error);
    return false;
  }
  protocol_ = choice.protocol;
  restVersion_ = choice.version;
  // Version "2.4" gives base path "api/2.4".
  rest_->setRelativeBasePath("api/" + restVersion_);
  rest_->setTokenSession(protocol_ == RestProtocol::kRest2);
  if (protocol_ == RestProtocol::kRest2) {
    // The wire is rebuilt on every connect on the same transport, so the protocol can change
    // between connects.
    wire_.reset(new FlashArrayWire2(*rest_, restVersion_));
  } else {
    wire_.reset(new FlashArrayWire1(*rest_));
  }
  return true;
}

bool PureStorageAPI::connect() {
  if (!chooseProtocol()) return false;
  bool sent = wire_->login(apiToken_, response_);
  if (!sent) {
    setError("Error in connecting to array [" + server_ +
             "]. Please ensure that the user name and password are entered properly.");
    return false;
  }
  // A login that was sent can still fail when its answer names no user or the wrong user.
  if (!checkLoginAnswer()) return false;
  log(1, kConnectContext, "Array [%s] is served over FlashArray REST %s, API version [%s].",
      server_.c_str(), protocol_ == RestProtocol::kRest2 ? "2.x" : "1.x", restVersion_.c_str());
  return true;
}

// The user the login answer names must be the configured one. A REST 2.x
// answer need not name one (its session header is what counts).
bool PureStorageAPI::checkLoginAnswer() {
  return guarded(kConnectContext, [&] {
    jsonxx::Object answer;
    if (!answer.parse(response_)) {
      setError("Failed in parsing the response [" + response_ + "] user [" + userName_ +
               "] for array [" + server_ + "]");
      return false;
    }
    const std::string* user = stringMember(answer, "username");
    // Over 2.x a missing username is accepted, while a username that is present must still match.
    if (user == nullptr && protocol_ == RestProtocol::kRest2) return true;
    if (user == nullptr) {
      setError("Failed in finding the username in response [" + response_ + "] user [" +
               userName_ + "] for array [" + server_ + "]");
      return false;
    }
    if (*user != userName_) {
      setError("Auth returned wrong user[" + *user + "] - Expected User[" + userName_ + "] for " +
               server_);
      return false;
    }
    return true;
  });
}

bool PureStorageAPI::disconnect() {
  resetForRequest();
  bool ok = wire_->logout(response_);
  if (!ok) setError("Error in disconnecting from array-" + server_);
  // Runs even when logout fails. It clears the server and credentials, so another connect needs
  // initialize first.
  rest_->reset();
  return ok;
}

void PureStorageAPI::setDiagLogging(bool on) {
  diagLogging_ = on;
  // Also stores the flag on the transport, so that response bodies are logged as well.
  if (rest_ != nullptr) rest_->setLogging(on);
}

void PureStorageAPI::resetForRequest() {
  requestBody_.clear();
  response_.clear();
  resetError();
}

void PureStorageAPI::fetchAPIVersions() {
  apiVersions_.clear();
  resetForRequest();
  // After a connect that read the list, the answer comes from that read and nothing is sent.
  if (!offeredAnswer_.empty()) {
    // Read at connect already: no second request for the same list.
    log(1, "", "Got API versions [%s]", offeredAnswer_.c_str());
    apiVersions_.insert(offered_.begin(), offered_.end());
    return;
  }
  // The standing base path (for example "api/2.4") is saved and restored so that later operations
  // keep their version, even when the GET fails.
  const std::string standing = rest_->getRelativeBasePath();
  rest_->setRelativeBasePath("api");
  bool ok = rest_->get("api_version", "", response_);
  rest_->setRelativeBasePath(standing);
  if (!ok) return;
  log(1, "", "Got API versions [%s]", response_.c_str());
  // An answer that is not a version list leaves apiVersions_ empty.
  guarded("PureStorageAPI::fetchAPIVersions", [&] {
    std::vector<std::string> versions;
    if (!versionList(response_, versions)) return false;
    apiVersions_.insert(versions.begin(), versions.end());
    return true;
  });
}

bool PureStorageAPI::getErrorMsgFromResponse(const std::string& response, std::string& msg) {
  jsonxx::Array list;
  // Expects a JSON array of error objects: [{"msg": "no such volume"}] gives "no such volume". An
  // empty array, a first element that is not an object, or a missing "msg" gives false and leaves
  // msg unchanged.
  if (!list.parse(response) || list.empty()) return false;
  const jsonxx::Value& first = list.values()[0];
  if (!first.is<jsonxx::Object>()) return false;
  const std::string* text = stringMember(first.get<jsonxx::Object>(), "msg");
  if (text == nullptr) return false;
  msg = *text;
  return true;
}

void PureStorageAPI::setError(const std::string& text) {
  errorStr_ = maskSecrets(text, {&apiToken_});
}

void PureStorageAPI::log(int level, const char* context, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  // The API token is masked in every formatted message before it reaches the logger.
  logMaskedV(logger_, level, context, apiToken_, fmt, args);
  va_end(args);
}

void buildJSONBodyForSessionCreate(const std::string& apiToken, std::string& body) {
  // The token is JSON-escaped before it fills the {1} slot, so quotes in it cannot break the body.
  body = CZuString::Format("{ \"api_token\" : \"{1}\" }", jsonEscape(apiToken));
}
