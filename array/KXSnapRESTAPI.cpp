/*
 * Wraps one KXLibCurl handle as a session to one array. configure stores the server, credentials,
 * header lines and base path. connect logs in with a POST and, for FlashBlade or token sessions,
 * keeps the x-auth-token header line. sendReq then builds the URL, picks a header set, sends the
 * request and copies the answer into response. Requests are refused until connect succeeds, except
 * the login itself and getBeforeLogin, and disconnect sends its DELETE before closing that gate.
 * Every log line passes through log, which masks the token, the password and the session value.
 */
#include "KXSnapRESTAPI.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "KXLibCurl.h"
#include "RestText.h"

namespace {

const char kSendReq[] = "KXSnapRESTAPI::sendReq";
const char kHeaders[] = "KXSnapRESTAPI::setCommonCurlHeaders";

// A body containing api_token is treated as a login and kept out of the error logs in sendReq.
bool holdsLoginToken(const std::string& body) {
  return body.find("api_token") != std::string::npos;
}

}  // namespace

// reset clears the strings and flags, and the curl handle is then created. The object owns it and
// deletes it in the destructor.
KXSnapRESTAPI::KXSnapRESTAPI()
    : http_(nullptr),
      initialised_(false),
      connected_(false),
      connecting_(false),
      logging_(false),
      responseLogLimit_(kResponseLogLimit),
      logger_(nullptr),
      arrayType_(FLASHARRAY) {
  reset();
  http_ = new KXLibCurl();
}

KXSnapRESTAPI::~KXSnapRESTAPI() { delete http_; }

// sessionToken_, connecting_, logger_, arrayType_ and responseLogLimit_ are left untouched here;
// connect clears sessionToken_ itself.
void KXSnapRESTAPI::reset() {
  tokenSession_ = false;
  initialised_ = false;
  connected_ = false;
  logging_ = false;
  basePath_.clear();
  contentType_.clear();
  cookieFile_.clear();
  server_.clear();
  userName_.clear();
  password_.clear();
  token_.clear();
  userAgent_.clear();
}

void KXSnapRESTAPI::configure(PureArrayType type, const std::string& server,
                              const std::string& user, const std::string& token,
                              const std::string& cookieFile, const std::string& basePath) {
  // Starting from reset puts tokenSession_ and logging_ back to false. Content type and user agent
  // are stored as complete header lines.
  reset();
  setServer(server);
  setUserName(user);
  setToken(token);
  setCookieFile(cookieFile);
  setContentType("Content-Type: application/json");
  setUserAgentHeader("User-Agent: KxSnapPureStor");
  setRelativeBasePath(basePath);
  setArrayType(type);
}

// Every line passes the mask: a response or URL that echoes the token or
// the password must not carry it into the log.
void KXSnapRESTAPI::log(int level, const char* context, const char* fmt, ...) {
  if (logger_ == nullptr) return;
  va_list args;
  va_start(args, fmt);
  std::string text = vformatText(fmt, args);
  va_end(args);
  std::string session = sessionValue();
  text = maskSecrets(text, {&token_, &password_, &session});
  logger_->logWithContext(level, context, "%s", text.c_str());
}

// sessionToken_ holds a whole header line: "x-auth-token: abc" gives "abc", and a line without ":
// " gives "".
std::string KXSnapRESTAPI::sessionValue() const {
  size_t colon = sessionToken_.find(": ");
  return colon == std::string::npos ? std::string() : sessionToken_.substr(colon + 2);
}

bool KXSnapRESTAPI::formUrlPath(const std::string& relative, std::string& url) {
  url = "https://" + server_ + "/" + basePath_ + "/" + relative;
  if (logging_) {
    log(1, "KXSnapRESTAPI::formUrlPath", "Computed URL [%s] to send the request.", url.c_str());
  }
  return true;
}

bool KXSnapRESTAPI::append(int kind, const std::string& text, const char* refusal) {
  if (http_->KXLibCurlAppendHeader(kind, text)) return true;
  log(1, kHeaders, "%s", refusal);
  return false;
}

bool KXSnapRESTAPI::setCommonCurlHeaders() {
  // The header list is freed first so each request starts from only the lines appended here. The
  // && chain stops at the first header that fails.
  http_->KXLibCurlFreeHttpHeaderList();
  return append(KXCURL_HEADER_LINE, contentType_,
                "Failed to set CURL HTTPHEADER header - content type.") &&
         append(KXCURL_HEADER_LINE, userAgent_,
                "Failed to set CURL HTTPHEADER header - user agent.") &&
         append(KXCURL_HEADER_COOKIES, cookieFile_, "Failed to set CURL cookie file header.");
}

bool KXSnapRESTAPI::setCommonCurlHeadersForFlashBlade() {
  http_->KXLibCurlFreeHttpHeaderList();
  if (!append(KXCURL_HEADER_LINE, "Accept: application/json",
              "Failed to set CURL HTTPHEADER header - Accept.") ||
      !append(KXCURL_HEADER_LINE, sessionToken_,
              "Failed to set CURL HTTPHEADER header - x-auth-token.") ||
      !append(KXCURL_HEADER_LINE, userAgent_,
              "Failed to set CURL HTTPHEADER header - user agent.")) {
    return false;
  }
  // The api-token line is added only while no session line exists, which means only for the login.
  if (!sessionToken_.empty()) return true;
  return append(KXCURL_HEADER_LINE, "api-token: " + token_,
                "Failed to set CURL HTTPHEADER header - api token.");
}

bool KXSnapRESTAPI::setTokenSessionHeaders() {
  http_->KXLibCurlFreeHttpHeaderList();
  if (!append(KXCURL_HEADER_LINE, contentType_,
              "Failed to set CURL HTTPHEADER header - content type.") ||
      !append(KXCURL_HEADER_LINE, "Accept: application/json",
              "Failed to set CURL HTTPHEADER header - Accept.") ||
      !append(KXCURL_HEADER_LINE, userAgent_,
              "Failed to set CURL HTTPHEADER header - user agent.")) {
    return false;
  }
  // Once a session exists its line takes the place of the API token.
  if (!sessionToken_.empty()) {
    return append(KXCURL_HEADER_LINE, sessionToken_,
                  "Failed to set CURL HTTPHEADER header - x-auth-token.");
  }
  return append(KXCURL_HEADER_LINE, "api-token: " + token_,
                "Failed to set CURL HTTPHEADER header - api token.");
}

void KXSnapRESTAPI::logResponse(const std::string& url, const std::string& response) {
  std::string session = sessionValue();
  // cutForLog limits the text to responseLogLimit_ and masks the same three secrets as log.
  std::string shown = cutForLog(response, responseLogLimit_, {&token_, &password_, &session});
  log(0, kSendReq, "Response for URL[%s]:<<%s>>", url.c_str(), shown.c_str());
}

bool KXSnapRESTAPI::sendReq(int method, const std::string& relative, const std::string& body,
                            std::string& response, bool emptyOk) {
  bool result = true;
  // connecting_ opens the gate for the login POST and for getBeforeLogin.
  if (!connecting_ && !(initialised_ && connected_)) {
    log(2, kSendReq, "Error:Connect module has to be called before making any queries.");
    return false;
  }
  std::string url;
  formUrlPath(relative, url);
  // tokenSession_ takes precedence over the array type. The header setters' results are not
  // checked.
  if (tokenSession_) {
    setTokenSessionHeaders();
  } else if (arrayType_ == FLASHARRAY) {
    setCommonCurlHeaders();
  } else {
    setCommonCurlHeadersForFlashBlade();
  }
  static const _http_req_type_ kTypes[] = {HTTP_REQ_GET, HTTP_REQ_POST, HTTP_REQ_PUT,
                                           HTTP_REQ_DELETE, HTTP_REQ_PATCH};
  // The range check guards the table index above. It runs after the headers have already been set.
  if (method < 0 || method > 4) {
    log(2, kSendReq, "Unsupported request type [%d]", method);
    return false;
  }
  const bool loginBody = holdsLoginToken(body);
  const char* data = body.empty() ? nullptr : body.c_str();
  if (!http_->KXLibCurlSendHttpReq(kTypes[method], url, data, body.size(), false, nullptr)) {
    result = false;
    // A failed login body is never logged; a failed request with no body logs only its URL.
    if (body.empty()) {
      log(2, kSendReq, "Error while processing the request. URL[%s]", url.c_str());
    } else if (!loginBody) {
      log(2, kSendReq, "Error while processing the request. URL[%s] Request[%s]", url.c_str(),
          body.c_str());
    }
  }
  const std::string timedOut = http_->GetTimeoutCause();
  // A timeout cause is logged even when the send reported success.
  if (!timedOut.empty()) log(2, kSendReq, "Request %s. URL[%s]", timedOut.c_str(), url.c_str());
  size_t length = 0;
  const char* text = http_->GetHttpResponse(&length, false);
  // An empty answer is a success only when emptyOk is set and the send succeeded; otherwise it
  // fails even after a successful send.
  if (text == nullptr || length == 0) {
    if (emptyOk && result) {
      response.clear();
      return true;
    }
    if (!loginBody) {
      log(2, kSendReq, "Empty response received for request. URL[%s] Request[%s]", url.c_str(),
          body.c_str());
    }
    return false;
  }
  // Only error answers are cut to kMaxErrorAnswer; successful answers are kept whole.
  if (!result && length > kMaxErrorAnswer) {
    log(2, kSendReq, "Error answer of [%zu] bytes for URL[%s] cut to its first [%zu].", length,
        url.c_str(), kMaxErrorAnswer);
    length = kMaxErrorAnswer;
  }
  // strnlen also stops at the first NUL inside the answer.
  response.assign(text, strnlen(text, length));
  if (logging_) logResponse(url, response);
  // On failure response still holds the array's error body, which callers such as
  // FlashBladeWire2::send reshape.
  return result;
}

bool KXSnapRESTAPI::connect(const std::string& relative, const std::string& body,
                            std::string& response) {
  connecting_ = true;
  // A login opens a new session: the line of an earlier one would take the
  // place of the API token and the login would fail.
  sessionToken_.clear();
  if (!http_->KXLibCurlInit(contentType_, true, true, nullptr)) {
    if (logging_) log(1, "KXSnapRESTAPI::connect", "Failed to Initialize Curl Library.");
    connecting_ = false;
    return false;
  }
  initialised_ = true;
  // A REST 2.x login need not answer with a body: its session header counts.
  if (!sendReq(1, relative, body, response, tokenSession_)) {
    connecting_ = false;
    return false;
  }
  if (arrayType_ == FLASHBLADE || tokenSession_) {
    // The header comes back as a full line. A trailing CRLF is cut, so "x-auth-token: abc\r\n"
    // becomes "x-auth-token: abc", the form the header setters append.
    sessionToken_ = http_->GetHttpResponseHeader("x-auth-token");
    size_t crlf = sessionToken_.find("\r\n");
    if (crlf != std::string::npos) sessionToken_.erase(crlf);
  }
  connected_ = true;
  connecting_ = false;
  return true;
}

bool KXSnapRESTAPI::getBeforeLogin(const std::string& relative, std::string& response) {
  // Curl is initialised at most once here. The gate is opened only for this GET and then restored
  // to its earlier state, so a call made during connect does not close it early.
  if (!initialised_) {
    if (!http_->KXLibCurlInit(contentType_, true, true, nullptr)) {
      if (logging_) log(1, "KXSnapRESTAPI::connect", "Failed to Initialize Curl Library.");
      return false;
    }
    initialised_ = true;
  }
  const bool wasConnecting = connecting_;
  connecting_ = true;
  bool ok = get(relative, "", response);
  connecting_ = wasConnecting;
  return ok;
}

bool KXSnapRESTAPI::disconnect(const std::string& relative, const std::string& body,
                               std::string& response) {
  // The DELETE goes out before connected is cleared: the other way round the
  // gate would refuse it and the session would stay open on the array.
  bool ok = del(relative, body, response);
  connected_ = false;
  return ok;
}

bool KXSnapRESTAPI::get(const std::string& r, const std::string& b, std::string& out) {
  // None of these wrappers allows an empty answer.
  return sendReq(0, r, b, out);
}
bool KXSnapRESTAPI::post(const std::string& r, const std::string& b, std::string& out) {
  return sendReq(1, r, b, out);
}
bool KXSnapRESTAPI::put(const std::string& r, const std::string& b, std::string& out) {
  return sendReq(2, r, b, out);
}
bool KXSnapRESTAPI::del(const std::string& r, const std::string& b, std::string& out) {
  return sendReq(3, r, b, out);
}
bool KXSnapRESTAPI::patch(const std::string& r, const std::string& b, std::string& out) {
  return sendReq(4, r, b, out);
}

std::string KXSnapRESTAPI::lastFailure() const { return http_->GetLastError(); }

long KXSnapRESTAPI::lastHttpStatus() const { return http_->GetHttpStatus(); }

std::string KXSnapRESTAPI::lastResponseBody() const {
  size_t length = 0;
  const char* text = http_->GetHttpResponse(&length, false);
  if (text == nullptr) return std::string();
  // The body is cut to kMaxErrorAnswer only when curl reports an error, matching sendReq's limit
  // on error answers.
  if (!http_->GetLastError().empty()) length = std::min(length, kMaxErrorAnswer);
  return std::string(text, strnlen(text, length));
}
