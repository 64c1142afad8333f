/*
 * Performs an admin's actions against the simulated arrays over TLS verified with the CA file.
 * clientFor turns an array's HOST:PORT into a client. adminGet reads the simulator's /sim/v1
 * endpoints, and targetPortIdentities and restRequestsServed build on it. hostConnection opens a
 * REST session with an API token, connects or disconnects one volume and host, and closes the
 * session. percentEncode makes names fit for paths and query strings.
 */
#include "SimClient.h"

#include <httplib.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>

namespace kxsnap {
// Every other byte becomes %XX in upper-case hex: "a b/c" becomes "a%20b%2Fc", since a space is
// 0x20 and a slash 0x2F.
std::string percentEncode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == ':' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

namespace {

// A verified TLS client for the array; null with *error set when its
// address is not HOST:PORT.
std::unique_ptr<httplib::SSLClient> clientFor(const SimArray& array, const std::string& caFile,
                                              std::string* error) {
  // The port must be all digits from 1 to 65535. "host:" (empty), "host:80x" (trailing text),
  // "host:70000" and an address without a colon all set the error.
  const size_t colon = array.address.rfind(':');
  const char* port = colon == std::string::npos ? "" : array.address.c_str() + colon + 1;
  char* end = nullptr;
  const long number = std::strtol(port, &end, 10);
  if (*port == '\0' || *end != '\0' || number <= 0 || number > 65535) {
    *error = "bad address " + array.address;
    return nullptr;
  }
  auto client = std::make_unique<httplib::SSLClient>(array.address.substr(0, colon),
                                                     static_cast<int>(number));
  client->set_ca_cert_path(caFile.c_str());
  client->enable_server_certificate_verification(true);
  client->set_connection_timeout(5, 0);
  client->set_read_timeout(15, 0);
  return client;
}

// An admin call's JSON answer; a discarded value (and *error) on failure.
nlohmann::json adminGet(const SimArray& array, const std::string& caFile, const char* path,
                        std::string* error) {
  std::unique_ptr<httplib::SSLClient> client = clientFor(array, caFile, error);
  // Failures come back as a discarded value, which callers test with is_discarded.
  if (!client) return nlohmann::json(nlohmann::json::value_t::discarded);
  auto res = client->Get(path);
  if (!res || res->status != 200) {
    *error = std::string("cannot read ") + path + " of " + array.name;
    return nlohmann::json(nlohmann::json::value_t::discarded);
  }
  // Parsed without exceptions, so a body that is not JSON also comes back discarded.
  return nlohmann::json::parse(res->body, nullptr, false);
}

bool hostConnection(const SimArray& array, const std::string& caFile, const std::string& host,
                    const std::string& volume, bool connect, std::string* error) {
  // The comma expression sets the error and returns false in one statement. Only the first user's
  // token is used.
  if (array.users.empty()) return *error = "array " + array.name + " has no user", false;
  std::unique_ptr<httplib::SSLClient> tls = clientFor(array, caFile, error);
  if (!tls) return false;
  httplib::SSLClient& client = *tls;
  const std::string body = nlohmann::json{{"api_token", array.users.front().apiToken}}.dump();
  auto login = client.Post("/api/1.4/auth/session", body, "application/json");
  if (!login || login->status != 200) return *error = "login to " + array.name + " failed", false;
  // Only the cookie's NAME=VALUE part, before the first ";", is sent back on the later requests.
  const std::string setCookie = login->get_header_value("Set-Cookie");
  const std::string cookie = setCookie.substr(0, setCookie.find(';'));
  httplib::Headers headers{{"Cookie", cookie}};
  const std::string path = "/api/1.4/host/" + percentEncode(host) + "/volume/" +
                           percentEncode(volume);
  auto res = connect ? client.Post(path.c_str(), headers, "", "application/json")
                     : client.Delete(path.c_str(), headers);
  // The session is closed before the result is checked, so it ends on success and failure alike;
  // the logout's own answer is ignored.
  client.Delete("/api/1.4/auth/session", headers);
  // The error names the action, volume, host and array, and adds the response body when there was
  // a response.
  if (!res || res->status != 200) {
    *error = std::string(connect ? "connecting " : "disconnecting ") + volume + " and host " + host +
             " on " + array.name + " failed" + (res ? ": " + res->body : "");
    return false;
  }
  return true;
}

}  // namespace

bool connectVolumeToHost(const SimArray& array, const std::string& caFile, const std::string& host,
                         const std::string& volume, std::string* error) {
  return hostConnection(array, caFile, host, volume, true, error);
}

bool disconnectVolumeFromHost(const SimArray& array, const std::string& caFile,
                              const std::string& host, const std::string& volume,
                              std::string* error) {
  return hostConnection(array, caFile, host, volume, false, error);
}

bool targetPortIdentities(const SimArray& array, const std::string& caFile,
                          std::vector<std::string>* identities, std::string* error) {
  const nlohmann::json state = adminGet(array, caFile, "/sim/v1/state", error);
  if (state.is_discarded()) return false;
  // Without "ports" there are no identities and the call still succeeds. A port may add both its
  // WWN and its IQN. Entries that are not objects give "" and are skipped.
  for (const nlohmann::json& port : state.value("ports", nlohmann::json::array())) {
    for (const char* member : {"wwn", "iqn"}) {
      std::string id = port.is_object() ? port.value(member, "") : "";
      // Lowered through unsigned char, so bytes above 127 are passed to tolower in its valid
      // range.
      for (char& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (!id.empty()) identities->push_back(id);
    }
  }
  return true;
}

bool restRequestsServed(const SimArray& array, const std::string& caFile, uint64_t* count,
                        std::string* error) {
  const nlohmann::json stats = adminGet(array, caFile, "/sim/v1/stats", error);
  // A discarded answer fails is_object, so this message replaces adminGet's. The count must be an
  // unsigned JSON integer.
  if (!stats.is_object() || !stats.contains("requests") || !stats["requests"].is_number_unsigned()) {
    *error = "cannot read the request count of " + array.name;
    return false;
  }
  *count = stats["requests"].get<uint64_t>();
  return true;
}

}  // namespace kxsnap
