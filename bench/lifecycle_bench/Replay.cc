/*
 * Reads a simulator's request log into LoggedRequest records and sends those requests again with
 * bare libcurl, timing only the sends. replay sets up one handle per target and pre-builds every
 * body and target first: the redacted login token is restored, and renew can rewrite names. It
 * then starts the wall and thread-CPU clocks and sends each target's requests in order through
 * send. The login answer's cookie is kept by the handle's cookie engine, and its x-auth-token
 * header by keepAuthHeader. Later requests that the log marks for it get that token back.
 */
#include "Replay.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <regex>

#include "CpuClock.h"

namespace kxbench {

using nlohmann::json;

namespace {

// Discards answer bodies; returning the full size tells libcurl the data was taken, so the
// transfer goes on.
size_t dropBody(char*, size_t size, size_t n, void*) { return size * n; }

// Keeps the x-auth-token a FlashBlade-style login answers with.
size_t keepAuthHeader(char* data, size_t size, size_t n, void* out) {
  std::string line(data, size * n);
  const std::string name = "x-auth-token:";
  if (line.size() > name.size() && strncasecmp(line.c_str(), name.c_str(), name.size()) == 0) {
    std::string value = line.substr(name.size());
    value.erase(0, value.find_first_not_of(' '));
    value.erase(value.find_last_not_of("\r\n ") + 1);
    *static_cast<std::string*>(out) = value;
  }
  return size * n;
}

std::string withToken(const std::string& body, const std::string& token) {
  // Matches a logged "api_token": "***" and keeps the key and colon through $1, putting the
  // target's real token in quotes in place of the stars.
  static const std::regex redacted(R"re(("api_token"\s*:\s*)"\*\*\*")re");
  if (body.find("api_token") == std::string::npos) return body;
  return std::regex_replace(body, redacted, "$1\"" + token + "\"");
}

// One deleter serves both the easy handle and the header list, picked by overload.
struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

bool send(CURL* c, const ReplayTarget& t, const LoggedRequest& r, const std::string& body,
          const std::string& target, const std::string& authToken, std::string* error) {
  const std::string url = "https://" + t.address + target;
  // The header list is rebuilt for each request, adding the api-token and x-auth-token headers
  // only where the logged request carried them.
  std::unique_ptr<curl_slist, CurlDeleter> headers(
      curl_slist_append(nullptr, "Content-Type: application/json"));
  if (r.apiTokenHeader)
    headers.reset(curl_slist_append(headers.release(), ("api-token: " + t.token).c_str()));
  if (r.xAuthToken)
    headers.reset(curl_slist_append(headers.release(), ("x-auth-token: " + authToken).c_str()));
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  // A POST or PUT with an empty body still sends a zero-length body. Other methods are first reset
  // to a GET and then given their logged method again, so a DELETE goes out without a body.
  if (!body.empty() || r.method == "POST" || r.method == "PUT") {
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }
  CURLcode rc = curl_easy_perform(c);
  // The header list is freed when send returns, so the handle's pointer to it is cleared first.
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, nullptr);
  if (rc != CURLE_OK) return *error = std::string("replay: ") + curl_easy_strerror(rc), false;
  return true;
}

}  // namespace

// A log that is not an array gives no requests. Fields missing from an entry default to empty,
// false or 0.
std::vector<LoggedRequest> restRequests(const json& log) {
  std::vector<LoggedRequest> out;
  if (!log.is_array()) return out;
  for (const json& e : log) {
    LoggedRequest r;
    r.method = e.value("method", "");
    r.target = e.value("target", "");
    r.body = e.value("body", "");
    r.apiTokenHeader = e.value("api_token", false);
    r.xAuthToken = e.value("x_auth_token", false);
    r.status = e.value("status", 0);
    r.conn = e.value("conn", uint64_t{0});
    r.bytes = e.value("bytes", uint64_t{0});
    out.push_back(std::move(r));
  }
  return out;
}

double replay(const std::vector<ReplayTarget>& targets, const std::string& caFile,
              std::string (*renew)(const std::string&, int), int round, double* cpuSeconds,
              std::string* error) {
  // Handles and bodies are made before the clock starts: the floor is the
  // sends alone.
  std::vector<std::unique_ptr<CURL, CurlDeleter>> handles;
  std::vector<std::vector<std::pair<std::string, std::string>>> prepared;
  for (const ReplayTarget& t : targets) {
    handles.emplace_back(curl_easy_init());
    CURL* c = handles.back().get();
    curl_easy_setopt(c, CURLOPT_CAINFO, caFile.c_str());
    // An empty cookie file turns on libcurl's cookie engine without reading a file, so a login's
    // session cookie goes out on the same target's later requests.
    curl_easy_setopt(c, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, dropBody);
    // Stops libcurl from using signals for timeouts.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    prepared.emplace_back();
    for (const LoggedRequest& r : t.requests) {
      std::string body = withToken(r.body, t.token), target = r.target;
      if (renew != nullptr) body = renew(body, round), target = renew(target, round);
      prepared.back().emplace_back(std::move(body), std::move(target));
    }
  }
  const double cpu = threadCpuSeconds();
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < targets.size(); ++i) {
    // authToken lives for one target's sends: keepAuthHeader writes it when the login answers, and
    // send reads it on later requests.
    std::string authToken;
    curl_easy_setopt(handles[i].get(), CURLOPT_HEADERFUNCTION, keepAuthHeader);
    curl_easy_setopt(handles[i].get(), CURLOPT_HEADERDATA, &authToken);
    for (size_t k = 0; k < targets[i].requests.size(); ++k) {
      if (!send(handles[i].get(), targets[i], targets[i].requests[k], prepared[i][k].first,
                prepared[i][k].second, authToken, error))
        return -1;
    }
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (cpuSeconds != nullptr) *cpuSeconds = threadCpuSeconds() - cpu;
  return wall;
}

}  // namespace kxbench
