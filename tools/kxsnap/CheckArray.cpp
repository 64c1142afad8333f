/*
 * Runs the check-array command: it parses options, then checks step by step whether a FlashArray
 * or FlashBlade can be reached and used, with one CheckLine per step. Checker::run reads the
 * token, makes an unauthenticated first contact whose version list tells the kind of array, and
 * judges the REST versions. It then opens a session with the matching client to test the login,
 * the role, the array facts and the logout. Every line passes through add, which masks the token.
 * The clients' own log lines gather in logger_ and are written to the host log when the Checker is
 * destroyed.
 */
#include "CheckArray.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <type_traits>

#include "CheckArrayFacts.h"
#include "HostLog.h"
#include "JobFile.h"
#include "KXTlsPeer.h"
#include "RecordLog.h"
#include "KXLibCurl.h"
#include "KXPlatformConfig.h"
#include "ModelOSUtil.h"
#include "ModelSnapInfo.h"
#include "PUREStorageAPI.h"
#include "PureFlashBladeAPI.h"
#include "RestText.h"
#include "RestVersion.h"

namespace kxsnap {

namespace {

using nlohmann::json;

// libcurl's codes of the failures met in the field; the platform's HTTP
// client reports a transport failure as "curl error N: reason".
enum CurlCode {
  // These values are compared with the number that curlCode parses from a failure text.
  kCurlResolve = 6,
  kCurlConnect = 7,
  kCurlTimeout = 28,
  kCurlPeerVerification = 60,
  kCurlCaFile = 77,
};

// A REST version the plug-in needs, what it is needed for and what breaks
// without it.
struct Need {
  const char* version;
  const char* neededFor;
  const char* breaks;
};
// judgeVersions checks each entry against the listed versions only when the plug-in would use REST
// 1.x.
const std::vector<Need> kFlashArrayNeeds = {
    {"1.4", "needed for everything", "no snapshot, map, mount or delete can work"},
    {"1.7", "needed for mounts", "mounting a snapshot fails"}};
const std::vector<Need> kFlashBladeNeeds = {
    {"1.5", "needed for everything", "no file-system snapshot can work"}};

// Joins the items with ", " and no trailing separator, so {"a","b"} gives "a, b" and an empty list
// gives "".
std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& i : items) out += (out.empty() ? "" : ", ") + i;
  return out;
}

// Appended to timeout explanations both at first contact and inside a session.
const char kRaiseTimeout[] =
    "--timeout SECONDS raises the limit here, KX_HTTP_TIMEOUT (connecting: "
    "KX_HTTP_CONNECT_TIMEOUT) on the backup host.";

// Parses the number after the prefix: "curl error 28: timed out" skips 11 chars and atoi reads 28.
// Any text without the prefix, the empty one included, gives 0, which the switches treat as the
// default case.
int curlCode(const std::string& failure) {
  static const char kPrefix[] = "curl error ";
  if (failure.rfind(kPrefix, 0) != 0) return 0;
  return std::atoi(failure.c_str() + sizeof kPrefix - 1);
}

// The array's own error text in a FlashArray ([{"msg"}]) or FlashBlade
// ({"errors"|"error": [{"message"}]}) answer; empty when there is none.
std::string arrayMessage(const std::string& body) {
  // Parsing with exceptions off turns a bad body into a discarded value, which is neither array
  // nor object, so the answer is "".
  json answer = json::parse(body, nullptr, false);
  const json* first = nullptr;
  if (answer.is_array() && !answer.empty()) first = &answer[0];
  // "errors" is tried before "error", and a first element already found from the array form is
  // never replaced.
  for (const char* key : {"errors", "error"}) {
    if (first == nullptr && answer.is_object() && answer.contains(key) &&
        answer[key].is_array() && !answer[key].empty())
      first = &answer[key][0];
  }
  if (first == nullptr || !first->is_object()) return "";
  for (const char* key : {"msg", "message"}) {
    if (first->contains(key) && (*first)[key].is_string()) return (*first)[key];
  }
  return "";
}

// Only the first line is read. For example, "  abc \r" gives begin 2 and a last non-blank at 4, so
// the token is the 3 chars "abc".
bool readToken(const std::string& file, std::string* token, std::string* error) {
  std::ifstream in(file);
  if (!in) {
    *error = "cannot read the token file " + file + ": " + std::strerror(errno);
    return false;
  }
  std::string line;
  std::getline(in, line);
  const char* blanks = " \t\r\n";
  size_t begin = line.find_first_not_of(blanks);
  if (begin == std::string::npos) {
    *error = "the token file " + file + " is empty (its first line must be the API token)";
    return false;
  }
  *token = line.substr(begin, line.find_last_not_of(blanks) + 1 - begin);
  return true;
}

// Holds one run's state: the options, the outcome being filled, the token, whether REST 2.x was
// chosen, and a model record that serves as the clients' logger.
class Checker {
 public:
  Checker(const CheckArrayOptions& options, CheckArrayOutcome* out) : o_(options), out_(out) {}
  // Flushing here means the clients' log reaches the host log even after an early return from run.
  ~Checker() { flushClientLog(); }
  void run();

 private:
  bool add(const std::string& check, bool ok, const std::string& detail,
           json facts = json::object(), const std::string& cause = "");
  bool add(CheckLine line);
  std::string explain(const std::string& failure, long status, const std::string& body) const;
  static std::string causeOf(const std::string& failure, long status);
  void certificate(const std::string& failure);
  std::string certificateNote() const;
  bool contact(std::string* kind, std::vector<std::string>* versions);
  bool contactAnswer(const std::string& body, std::string* kind,
                     std::vector<std::string>* versions);
  void judgeVersions(const std::string& kind, const std::vector<std::string>& versions);
  bool judgeProtocol(const std::vector<std::string>& versions, const RestVersionRange& range);
  template <typename Client, typename Facts>
  void session(std::unique_ptr<Client> client, Facts facts);
  template <typename Client>
  void logout(std::unique_ptr<Client> client);
  template <typename Client>
  bool fetch(Client& client, const std::string& relative, std::string* answer);
  template <typename Client>
  void role(Client& client);
  void hosts(PureStorageAPI& client);
  void volume(PureStorageAPI& client);
  void fileSystem(PureFlashBladeAPI& client);
  void wrongKind(const char* option, const std::string& name, const char* kind);
  void nfsLine(const std::vector<FlashBladeInterface>& nics);
  template <typename Client>
  std::string why(Client& client) const;
  void arrayLine(bool ok, const std::string& name, const std::string& id,
                 const std::string& version, const std::string& failure);
  void checkFlashArray();
  void checkFlashBlade();
  void flushClientLog();

  const CheckArrayOptions& o_;
  CheckArrayOutcome* out_;
  std::string token_;
  std::string tokenError_;
  // Set by judgeProtocol and later read by role to choose the FlashArray 1.x admin path.
  bool rest2_ = false;
  kxhost::ModelOSUtil util_;
  kxhost::ModelSnapInfo logger_;
};

// Every text passes the mask: an array that echoes the token must not put
// it on the screen.
bool Checker::add(const std::string& check, bool ok, const std::string& detail, json facts,
                  const std::string& cause) {
  CheckLine line;
  line.check = check;
  line.ok = ok;
  // A passing line always has cause "ok"; a failing one without a cause gets "failed".
  line.cause = ok ? "ok" : (cause.empty() ? "failed" : cause);
  line.detail = detail;
  line.facts = std::move(facts);
  return add(std::move(line));
}

// The facts are masked through their JSON text and then parsed back, so a token anywhere in any
// value is also hidden.
bool Checker::add(CheckLine line) {
  line.detail = maskSecrets(line.detail, {&token_});
  line.facts = json::parse(maskSecrets(line.facts.dump(), {&token_}));
  const bool ok = line.ok;
  out_->lines.push_back(std::move(line));
  return ok;
}

// The stable code of a transport failure or an HTTP answer.
std::string Checker::causeOf(const std::string& failure, long status) {
  // Any non-2xx status wins over the transport text, so 404 gives "http-error" whatever the
  // failure says; with status 0, "curl error 7: ..." gives "connect-refused".
  if (status != 0 && (status < 200 || status > 299)) return "http-error";
  switch (curlCode(failure)) {
    case kCurlPeerVerification:
    case kCurlCaFile: return "tls-untrusted";
    case kCurlTimeout: return "timeout";
    case kCurlConnect: return "connect-refused";
    case kCurlResolve: return "resolve-failed";
    default: return "transport";
  }
}

// What the array's certificate is, read apart from the check's own
// connection so that an untrusted one can be described too.
void Checker::certificate(const std::string& failure) {
  KXTlsPeer peer;
  std::string error;
  // A separate TLS probe is used so the certificate can be described even when the check's own
  // request refused it.
  if (!kxplatform::inspectTlsPeer("https://" + o_.address + "/api/api_version", &peer, &error)) {
    // With an unreadable certificate the connect failure is still reported first, explained from
    // the failure alone.
    if (!failure.empty()) add("connect", false, explain(failure, 0, ""), {}, causeOf(failure, 0));
    add("tls", false, "cannot read the array's certificate: " + error, {}, "tls-unreadable");
    return;
  }
  if (!failure.empty()) {
    std::string cause, detail;
    untrustedConnect(peer, o_.address, failure, &cause, &detail);
    add("connect", false, detail, {}, cause);
  }
  // Always added once the peer has been read, and for a successful contact as well, where it is
  // the only line here.
  add(certificateLine(peer, kxplatform::httpSettings().insecure));
}

std::string Checker::explain(const std::string& failure, long status,
                             const std::string& body) const {
  // An HTTP error status wins over the transport failure, and the array's own message is appended
  // when the body carries one.
  if (status != 0 && (status < 200 || status > 299)) {
    std::string msg = arrayMessage(body);
    return "the array answered HTTP " + std::to_string(status) + (msg.empty() ? "" : ": " + msg);
  }
  const std::string at = "https://" + o_.address;
  switch (curlCode(failure)) {
    case kCurlPeerVerification:
    case kCurlCaFile:
      return "the array's certificate is not trusted (" + failure +
             "). Give the CA that signed it: --ca-file FILE here, KX_HTTP_CAFILE=FILE for the "
             "backup host. Only to diagnose, KX_HTTP_INSECURE=1 turns certificate checks off "
             "(an explicit opt-out: the connection can then be intercepted)";
    case kCurlTimeout:
      return "no answer from " + at + " within " + std::to_string(o_.timeoutSec) + " s (" +
             failure + "): is it the array's management address, and does the network let "
             "HTTPS through? " + kRaiseTimeout;
    case kCurlConnect:
      return "cannot connect to " + at + " (" + failure +
             "): is it the array's management address and port?";
    case kCurlResolve:
      return "cannot resolve the array's host name (" + failure + ")";
    default:
      // Failures without a known curl code are shown verbatim.
      return failure.empty() ? "no answer" : failure;
  }
}

std::string Checker::certificateNote() const {
  const kxplatform::HttpSettings settings = kxplatform::httpSettings();
  if (settings.insecure) return "certificate NOT verified: KX_HTTP_INSECURE is set";
  if (!settings.caFile.empty()) return "certificate verified with " + settings.caFile;
  return "certificate verified with the system's CA bundle";
}

// The first contact needs no session: the version list tells the kind of
// array and is there even when the login will fail.
bool Checker::contact(std::string* kind, std::vector<std::string>* versions) {
  // Checked before any request, so an unreadable CA file is named as such rather than showing up
  // as a TLS failure.
  if (!o_.caFile.empty() && !std::ifstream(o_.caFile)) {
    return add("connect", false,
               "cannot read the CA file " + o_.caFile + ": " + std::strerror(errno), {},
               "ca-file-unreadable");
  }
  KXLibCurl http;
  const bool sent =
      http.KXLibCurlInit("", true, true, nullptr) &&
      http.KXLibCurlAppendHeader(KXCURL_HEADER_LINE, "Accept: application/json") &&
      http.KXLibCurlAppendHeader(KXCURL_HEADER_LINE, "User-Agent: KxSnapPureStor") &&
      http.KXLibCurlSendHttpReq(HTTP_REQ_GET, "https://" + o_.address + "/api/api_version",
                                nullptr, 0, false, nullptr);
  size_t length = 0;
  const char* text = http.GetHttpResponse(&length, false);
  const std::string body = text == nullptr ? "" : std::string(text, strnlen(text, length));
  const std::string failure = http.GetLastError();
  const int code = curlCode(failure);
  // Untrusted-certificate failures go to certificate(), which reports both the connect line and
  // the certificate.
  if (!sent && (code == kCurlPeerVerification || code == kCurlCaFile)) {
    certificate(failure);
    return false;
  }
  if (!sent) {
    return add("connect", false, explain(failure, http.GetHttpStatus(), body), {},
               causeOf(failure, http.GetHttpStatus()));
  }
  // A body that is not a version list ends the check here, and no certificate line is added.
  if (!contactAnswer(body, kind, versions)) return false;
  certificate("");
  return true;
}

bool Checker::contactAnswer(const std::string& body, std::string* kind,
                            std::vector<std::string>* versions) {
  json answer = json::parse(body, nullptr, false);
  const char* key = nullptr;
  if (answer.is_object() && answer.contains("version")) key = "version";
  // If both keys are present, "versions" wins because it is checked last, so the array counts as a
  // FlashBlade.
  if (answer.is_object() && answer.contains("versions")) key = "versions";
  if (key == nullptr || !answer[key].is_array()) {
    return add("connect", false,
               "https://" + o_.address + " answered, but not with a REST version list: is it "
               "the management address of a FlashArray or a FlashBlade?", {}, "not-an-array");
  }
  *kind = std::strcmp(key, "version") == 0 ? "flasharray" : "flashblade";
  // Entries that are not strings are skipped without a line.
  for (const json& v : answer[key])
    if (v.is_string()) versions->push_back(v.get<std::string>());
  const kxplatform::HttpSettings settings = kxplatform::httpSettings();
  return add("connect", true,
             "https://" + o_.address + " answers as a " +
                 (*kind == "flasharray" ? "FlashArray" : "FlashBlade") + "; " + certificateNote(),
             {{"kind", *kind}, {"certificate_verified", !settings.insecure}});
}

void Checker::judgeVersions(const std::string& kind, const std::vector<std::string>& versions) {
  add("versions", !versions.empty(),
      versions.empty() ? "the array lists no REST version" : "served: " + join(versions),
      {{"versions", versions}}, "no-versions");
  // For REST 2.x the per-version needs and the pods line are skipped, since judgeProtocol returns
  // false then.
  if (!judgeProtocol(versions, kind == "flasharray" ? kFlashArrayRest : kFlashBladeRest)) return;
  for (const Need& need : kind == "flasharray" ? kFlashArrayNeeds : kFlashBladeNeeds) {
    bool served = std::find(versions.begin(), versions.end(), need.version) != versions.end();
    add(std::string("rest ") + need.version, served,
        served ? std::string("served, ") + need.neededFor
               : std::string("not served, ") + need.neededFor + ": " + need.breaks,
        {{"version", need.version}, {"served", served}}, "rest-version-missing");
  }
  if (kind == "flasharray") {
    // The pods line is based only on whether "1.13" is in the list, together with the --pods
    // option.
    add(podsLine(std::find(versions.begin(), versions.end(), "1.13") != versions.end(), o_.pods));
  }
}

// Which protocol the plug-in would use; true when that is REST 1.x, whose
// versions are then checked one by one.
bool Checker::judgeProtocol(const std::vector<std::string>& versions,
                            const RestVersionRange& range) {
  const RestChoice choice =
      chooseRestVersion(versions, restPreferenceFromRegistry(), o_.address, range);
  if (choice.protocol == RestProtocol::kNone) {
    add("protocol", false, choice.error, {{"protocol", nullptr}, {"version", nullptr}},
        "no-usable-rest");
    return false;
  }
  // Stored for role(), which picks its request path from it.
  rest2_ = choice.protocol == RestProtocol::kRest2;
  const std::string protocol = choice.protocol == RestProtocol::kRest2 ? "2.x" : "1.x";
  add("protocol", true, "the plug-in would use REST " + protocol + ", version " + choice.version,
      {{"protocol", protocol}, {"version", choice.version}});
  return choice.protocol == RestProtocol::kRest1;
}

// The client's own error text, as the plug-in would log it, and what the
// HTTP client saw of the request that failed.
template <typename Client>
std::string Checker::why(Client& client) const {
  // The transport keeps the last request's failure, status and body, which feed the explanation.
  const KXSnapRESTAPI& rest = *client.getTransport();
  const std::string failure = rest.lastFailure();
  std::string text = client.getErrorStr();
  // Without a transport failure, the client's own text is the whole answer, even when it is empty.
  if (failure.empty()) return text;
  if (curlCode(failure) == kCurlTimeout) {
    // The array answered the first contact: it is slow, not wrong, whatever
    // the client's own text guesses.
    std::string slow = "timed out: the array gave no answer within " +
                       std::to_string(o_.timeoutSec) + " s (" + failure + "). " + kRaiseTimeout;
    return text.empty() ? slow : slow + " The client reported: " + text;
  }
  const std::string seen = explain(failure, rest.lastHttpStatus(), rest.lastResponseBody());
  return text.empty() ? seen : text + " (" + seen + ")";
}

// A failed login ends here: the client's own logout on destruction then
// finds no session, as in the plug-in.
template <typename Client, typename Facts>
void Checker::session(std::unique_ptr<Client> client, Facts facts) {
  // A token-file problem is reported as the login failure, so the first contact and version lines
  // are still produced without a token.
  if (!tokenError_.empty()) {
    add("login", false, tokenError_, {}, "token-file");
    return;
  }
  if (!client->initialize(o_.address, o_.user, token_, &util_, true)) {
    add("login", false, "the array client refused its settings", {}, "client-settings");
    return;
  }
  if (!client->connect()) {
    const KXSnapRESTAPI& rest = *client->getTransport();
    const long status = rest.lastHttpStatus();
    std::string cause = causeOf(rest.lastFailure(), status);
    // The statuses 400, 401 and 403 at login are reported as a rejected token rather than a plain
    // http-error.
    if (status == 400 || status == 401 || status == 403) cause = "token-rejected";
    add("login", false, why(*client), {}, cause);
    return;
  }
  add("login", true, "as " + o_.user, {{"user", o_.user}});
  // Runs role first, then the kind-specific facts, and the logout last, while the client still
  // holds the session.
  role(*client);
  facts(*client);
  logout(std::move(client));
}

// The client logs out when it goes, as it does in the plug-in; a logout of
// our own before that would be a second one without a session. What the
// HTTP layer logs meanwhile tells whether it worked.
template <typename Client>
void Checker::logout(std::unique_ptr<Client> client) {
  static const char kStatus[] = "answered HTTP status ";
  std::string failure;
  {
    kxplatform::HostLogCapture capture;
    // The client is destroyed inside the capture, so every line it logs while logging out is
    // examined.
    client.reset();
    for (const kxplatform::HostLogCapture::Line& l : capture.lines()) {
      const bool refused = l.text.find(kStatus) != std::string::npos;
      // Only the first matching line is kept: a negative level or a refused status.
      if ((l.level < 0 || refused) && failure.empty()) failure = l.text;
    }
  }
  if (failure.empty()) {
    add("logout", true, "session closed");
    return;
  }
  const size_t at = failure.find(kStatus);
  if (at == std::string::npos) {
    add("logout", false, failure, {}, "logout-failed");
    return;
  }
  // For "... answered HTTP status 401:{...}", strtol reads 401 and stops at ':', and the rest
  // becomes the body for explain.
  const char* rest = failure.c_str() + at + sizeof kStatus - 1;
  char* end = nullptr;
  const long status = std::strtol(rest, &end, 10);
  const std::string body = *end == ':' ? std::string(end + 1) : std::string();
  add("logout", false, explain("", status, body), {}, "logout-failed");
}

template <typename Client>
bool Checker::fetch(Client& client, const std::string& relative, std::string* answer) {
  return client.getTransport()->get(relative, "", *answer);
}

template <typename Client>
void Checker::role(Client& client) {
  std::string answer;
  // Only a FlashArray on REST 1.x uses the admin/NAME path; every other case queries
  // admins?names=NAME.
  const bool flashArray1 = std::is_same<Client, PureStorageAPI>::value && !rest2_;
  const std::string relative = flashArray1 ? "admin/" + urlEncodeName(o_.user)
                                           : "admins?names=" + urlEncodeName(o_.user);
  const bool got = fetch(client, relative, &answer);
  const std::string role = got ? roleOf(answer) : "";
  if (role.empty()) {
    CheckLine l;
    l.check = "role";
    // An unreadable role is a warning: ok stays true, so it does not make the outcome fail.
    l.ok = l.warning = true;
    l.cause = "role-unreadable";
    l.detail = "the array did not tell the role of " + o_.user +
               (got ? "" : " (" + explain(client.getTransport()->lastFailure(),
                                          client.getTransport()->lastHttpStatus(),
                                          client.getTransport()->lastResponseBody()) + ")") +
               ": snapshots and clones need storage_admin or array_admin rights";
    add(std::move(l));
    return;
  }
  add(roleLine(o_.user, role));
}

void Checker::hosts(PureStorageAPI& client) {
  std::vector<HostInfo> hosts;
  // Without initiators getAllHosts is never called, so hostsLine gets an empty list; a failed
  // listing with no transport failure also falls through to hostsLine.
  if (!o_.initiators.empty() && !client.getAllHosts(hosts) &&
      !client.getTransport()->lastFailure().empty()) {
    add("hosts", false, why(client), {}, causeOf(client.getTransport()->lastFailure(),
                                                 client.getTransport()->lastHttpStatus()));
    return;
  }
  add(hostsLine(hosts, o_.initiators));
}

void Checker::volume(PureStorageAPI& client) {
  if (o_.volume.empty()) return;
  PS_SnapInfo snap;
  snap.volName = o_.volume;
  bool exists = false;
  if (!client.checkIfVolumeExists(snap, exists, true)) {
    add("volume", false, why(client), {{"name", o_.volume}},
        causeOf(client.getTransport()->lastFailure(), client.getTransport()->lastHttpStatus()));
    return;
  }
  add("volume", exists,
      exists ? o_.volume + " exists" : "the volume " + o_.volume + " does not exist on the array",
      {{"name", o_.volume}, {"exists", exists}}, "volume-not-found");
}

void Checker::fileSystem(PureFlashBladeAPI& client) {
  if (o_.fileSystem.empty()) return;
  std::string answer;
  const KXSnapRESTAPI& rest = *client.getTransport();
  const bool got = fetch(client, "file-systems?names=" + urlEncodeName(o_.fileSystem), &answer);
  // Only a transport failure (status 0) is reported here; any HTTP answer, errors included, goes
  // to fileSystemLine together with its status and body.
  if (!got && rest.lastHttpStatus() == 0) {
    add("filesystem", false, explain(rest.lastFailure(), 0, ""), {{"name", o_.fileSystem}},
        causeOf(rest.lastFailure(), 0));
    return;
  }
  add(fileSystemLine(o_.fileSystem, rest.lastHttpStatus(), got ? answer : rest.lastResponseBody()));
}

void Checker::wrongKind(const char* option, const std::string& name, const char* kind) {
  if (name.empty()) return;
  // The check name follows the option: "--volume" gives "volume", anything else gives
  // "filesystem".
  add(std::strcmp(option, "--volume") == 0 ? "volume" : "filesystem", false,
      std::string(option) + " " + name + " names what only a " + kind + " has; this array is not one",
      {{"name", name}}, "wrong-array-kind");
}

void Checker::arrayLine(bool ok, const std::string& name, const std::string& id,
                        const std::string& version, const std::string& failure) {
  if (!ok) {
    add("array", false, failure, {}, "http-error");
    return;
  }
  add("array", true, name + ", id " + id + ", version " + (version.empty() ? "?" : version),
      {{"name", name}, {"id", id}, {"version", version}});
}

void Checker::checkFlashArray() {
  wrongKind("--file-system", o_.fileSystem, "FlashBlade");
  session(std::make_unique<PureStorageAPI>(&logger_), [this](PureStorageAPI& c) {
    std::string name, id, version;
    // The serial number is asked for only when the display name was read; either failure leaves ok
    // false.
    const bool ok = c.getArrayDisplayName(name) && c.getArraySerialNumber(id, version);
    arrayLine(ok, name, id, version, ok ? "" : why(c));
    std::vector<std::string> ports;
    const bool listed = c.getArrayPorts(ports);
    // The ports line is added whether listing worked or not; the facts then carry an empty list.
    add("ports", listed, listed ? join(ports) : why(c), {{"ports", ports}}, "http-error");
    hosts(c);
    volume(c);
  });
}

void Checker::checkFlashBlade() {
  wrongKind("--volume", o_.volume, "FlashArray");
  session(std::make_unique<PureFlashBladeAPI>(&logger_), [this](PureFlashBladeAPI& c) {
    std::string name, id, version;
    const bool ok = c.getArrayInfo(name, id, version);
    arrayLine(ok, name, id, version, ok ? "" : why(c));
    std::vector<FlashBladeInterface> nics;
    if (!c.getNetworkInterfaces(nics)) {
      add("nfs", false, why(c), {}, "http-error");
    } else {
      nfsLine(nics);
    }
    fileSystem(c);
  });
}

void Checker::nfsLine(const std::vector<FlashBladeInterface>& nics) {
  std::vector<std::string> data;
  json facts = json::array();
  for (const FlashBladeInterface& n : nics) {
    // Only interfaces whose services include "data" count; the others are skipped in both the text
    // and the facts.
    if (std::find(n.services.begin(), n.services.end(), "data") == n.services.end()) continue;
    data.push_back(n.name + " " + n.address);
    facts.push_back({{"name", n.name}, {"address", n.address}});
  }
  add("nfs", !data.empty(),
      data.empty() ? "no network interface serves data: NFS mounts cannot work" : join(data),
      {{"interfaces", facts}}, "no-data-interface");
}

void Checker::run() {
  // On a bad token file the token is emptied, and tokenError_ is kept for the login line.
  if (!readToken(o_.tokenFile, &token_, &tokenError_)) token_.clear();
  std::string kind;
  std::vector<std::string> versions;
  // A failed contact ends the run after its own lines; no version or session checks follow.
  if (!contact(&kind, &versions)) return;
  judgeVersions(kind, versions);
  if (kind == "flasharray") {
    checkFlashArray();
  } else {
    checkFlashBlade();
  }
}

// The clients' lines go to the host log (--log FILE), as a backup host
// keeps them with its job.
void Checker::flushClientLog() {
  // Each line is masked again before writing, and the log is cleared afterwards so a second flush
  // writes nothing.
  HostLog log("kxsnap.check-array");
  for (const kxhost::LogLine& line : logger_.state().log) {
    writeRecordLine(log, line.context, line, maskSecrets(line.text, {&token_}));
  }
  logger_.state().log.clear();
}

// The host's initiators of a job file, as prepare takes them.
bool addJobInitiators(const std::string& file, std::vector<std::string>* out, std::string* error) {
  Job job;
  if (!readJobFile(file, &job, error)) return false;
  // FC initiators come first, then iSCSI, appended after any already given.
  out->insert(out->end(), job.initiators.fc.begin(), job.initiators.fc.end());
  out->insert(out->end(), job.initiators.iscsi.begin(), job.initiators.iscsi.end());
  return true;
}

bool parseTimeout(const std::string& text, long* out) {
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  // The whole text must be digits and within 1..600: "30s" fails on *end 's', and "0" fails the
  // range.
  if (text.empty() || *end != '\0' || value < 1 || value > 600) return false;
  *out = value;
  return true;
}

}  // namespace

bool CheckArrayOutcome::passed() const {
  // An outcome with no lines counts as not passed; warnings have ok true and do not count against
  // it.
  if (lines.empty()) return false;
  for (const CheckLine& l : lines)
    if (!l.ok) return false;
  return true;
}

bool parseCheckArrayArgs(const std::vector<std::string>& words, CheckArrayOptions* options,
                         std::string* error) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    const bool hasValue = i + 1 < words.size();
    // Rejected wherever it appears, even after valid options; the comma expression stores the
    // message and answers false.
    if (w == "--token" || w == "--api-token" || w.rfind("--token=", 0) == 0) {
      return *error = "a token is never taken on the command line (it would show in the process "
                      "list and the shell history): put it in a file and give --token-file FILE",
             false;
    }
    // An option that takes a value but comes last, without one, falls through to the "-" branch
    // and is reported as unknown or missing its value.
    if (w == "--token-file" && hasValue) {
      options->tokenFile = words[++i];
    } else if (w == "--ca-file" && hasValue) {
      options->caFile = words[++i];
    } else if (w == "--user" && hasValue) {
      options->user = words[++i];
    } else if (w == "--initiator" && hasValue) {
      // Repeated --initiator and --job options add up, while other repeated options keep the last
      // value.
      options->initiators.push_back(words[++i]);
    } else if (w == "--job" && hasValue) {
      if (!addJobInitiators(words[++i], &options->initiators, error)) return false;
    } else if (w == "--volume" && hasValue) {
      options->volume = words[++i];
    } else if (w == "--file-system" && hasValue) {
      options->fileSystem = words[++i];
    } else if (w == "--pods") {
      options->pods = true;
    } else if (w == "--timeout" && hasValue) {
      if (!parseTimeout(words[++i], &options->timeoutSec))
        return *error = "--timeout takes whole seconds from 1 to 600", false;
    } else if (w.rfind("-", 0) == 0) {
      return *error = "unknown option or missing value: " + w, false;
    } else if (options->address.empty()) {
      options->address = w;
    } else {
      return *error = "one ADDRESS only (" + options->address + ", " + w + ")", false;
    }
  }
  // A pasted URL names the same array.
  if (options->address.rfind("https://", 0) == 0) options->address.erase(0, 8);
  while (!options->address.empty() && options->address.back() == '/') options->address.pop_back();
  if (options->address.empty()) return *error = "an ADDRESS is needed", false;
  if (options->tokenFile.empty()) return *error = "--token-file FILE is needed", false;
  return true;
}

CheckArrayOutcome checkArray(const CheckArrayOptions& options) {
  CheckArrayOutcome outcome;
  // The CA file and both timeouts are set for the platform's HTTP layer before the Checker runs,
  // so the first contact already uses them.
  if (!options.caFile.empty()) kxplatform::setHttpCaFile(options.caFile);
  kxplatform::setHttpConnectTimeout(options.timeoutSec);
  kxplatform::setHttpTimeout(options.timeoutSec);
  // The temporary Checker is destroyed at the end of this statement, which flushes the client log
  // before the outcome is returned.
  Checker(options, &outcome).run();
  return outcome;
}

void printCheckArray(FILE* out, const CheckArrayOutcome& outcome, bool asJson) {
  for (const CheckLine& l : outcome.lines) {
    if (asJson) {
      // The fixed keys are written after the facts, so they replace any fact of the same name.
      json j = l.facts;
      j["check"] = l.check;
      j["ok"] = l.ok;
      j["level"] = !l.ok ? "failed" : l.warning ? "warning" : "ok";
      j["cause"] = l.cause;
      j["detail"] = l.detail;
      std::fprintf(out, "%s\n", j.dump().c_str());
    } else {
      std::fprintf(out, "%-10s %-6s %s\n", l.check.c_str(),
                   !l.ok ? "FAILED" : l.warning ? "WARN" : "ok",
                   l.detail.c_str());
    }
  }
  std::fflush(out);
}

int runCheckArray(const std::vector<std::string>& words, bool asJson) {
  CheckArrayOptions options;
  std::string error;
  if (!parseCheckArrayArgs(words, &options, &error)) {
    std::fprintf(stderr, "kxsnap: check-array: %s\n", error.c_str());
    return 2;
  }
  // The lines say what went wrong; the details belong in --log FILE only.
  if (kxplatform::logFile().empty()) kxplatform::setLogFile("/dev/null");
  CheckArrayOutcome outcome = checkArray(options);
  printCheckArray(stdout, outcome, asJson);
  // Exit codes: 2 for bad arguments, 1 when any line failed or there were no lines, and 0
  // otherwise.
  return outcome.passed() ? 0 : 1;
}

}  // namespace kxsnap
