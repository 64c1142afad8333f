/*
 * Implements the test-side HTTPS client and the simulator fixture declared in SimClient.h.
 * Client::send is the single path to the simulator: it adds whatever session cookie or
 * x-auth-token the last faLogin or fbLogin stored. It returns status, body and headers as an
 * Answer, whose msg and message pull the first error text from the two error shapes. SimFixture
 * creates a temporary folder, starts a Simulator on it and removes the folder again. Its client
 * and loggedIn hand out Clients bound to one array's port.
 */
#include "SimClient.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

namespace simtest {

using nlohmann::json;

// Parses the body without throwing, so a body that is not JSON gives a non-array value and the
// result is empty.
std::string Answer::msg() const {
  nlohmann::json j = json();
  if (j.is_array() && !j.empty() && j[0].is_object()) return j[0].value("msg", "");
  return "";
}

// Expects an object whose "errors" member is a non-empty array; any other shape, including an
// unparsable body, gives an empty string.
std::string Answer::message() const {
  nlohmann::json j = json();
  if (j.is_object() && j.contains("errors") && j["errors"].is_array() && !j["errors"].empty()) {
    return j["errors"][0].value("message", "");
  }
  return "";
}

namespace {

// Looks up one response header by exact name and gives an empty string when it is absent, so
// callers can store the result unconditionally.
std::string header(const Answer& a, const std::string& name) {
  auto it = a.headers.find(name);
  return it == a.headers.end() ? "" : it->second;
}

}  // namespace

// Connects only to the loopback address and verifies the simulator's certificate against the
// fixture's CA file. Reads give up after 10 seconds.
Client::Client(const std::string& ca_path, int port) : cli_("127.0.0.1", port) {
  cli_.set_ca_cert_path(ca_path.c_str());
  cli_.enable_server_certificate_verification(true);
  cli_.set_keep_alive(true);
  cli_.set_tcp_nodelay(true);
  cli_.set_read_timeout(10);
}

// Caller headers go in first. The session header and the JSON content type are then added with
// emplace, which appends to the multimap rather than replacing a caller's entry of the same name.
Answer Client::send(const std::string& method, const std::string& target, const std::string& body,
                    const httplib::Headers& extra) {
  httplib::Request req;
  req.method = method;
  req.path = target;
  req.headers = extra;
  if (!cookie_.empty()) req.headers.emplace("Cookie", cookie_);
  if (!auth_token_.empty()) req.headers.emplace("x-auth-token", auth_token_);
  if (!body.empty()) {
    req.body = body;
    req.headers.emplace("Content-Type", "application/json");
  }
  Answer a;
  auto res = cli_.send(req);
  // No response means a transport failure; the Answer keeps status 0 and an empty body.
  if (!res) return a;
  a.status = res->status;
  a.body = res->body;
  a.headers = res->headers;
  return a;
}

// Keeps the Set-Cookie value up to its first ';', e.g. "session=abc; Path=/" becomes
// "session=abc". If the header is missing the cookie becomes empty and later requests go without
// one.
Answer Client::faLogin(const std::string& token, const std::string& version) {
  Answer a = send("POST", "/api/" + version + "/auth/session",
                  "{ \"api_token\" : \"" + token + "\" }");
  std::string set = header(a, "Set-Cookie");
  cookie_ = set.substr(0, set.find(';'));
  return a;
}

// Sends no body, so no Content-Type is added. A missing x-auth-token header clears the stored
// token.
Answer Client::fbLogin(const std::string& token) {
  Answer a = send("POST", "/api/login", "", {{"api-token", token}});
  auth_token_ = header(a, "x-auth-token");
  return a;
}

// The default scenario has two FlashArrays that list each other as replication targets, with fa1
// holding a pod volume and a protection group. It also has one FlashBlade with two file systems
// and two network interfaces. Each array's first user carries the token loggedIn uses.
json SimFixture::testScenario() {
  return json::parse(R"json({"arrays": [
    {"name": "fa1", "kind": "flasharray", "id": "aaaabbbbccccdddd-1", "version": "6.1.0",
     "api_versions": ["1.4", "1.7", "1.13"],
     "users": [{"name": "pureuser", "api_token": "tok-fa1"}],
     "ports": [{"name": "CT0.FC0", "wwn": "52:4A:93:70:00:00:00:01"},
               {"name": "CT0.ETH0", "iqn": "iqn.2010-06.com.purestorage:fa1"}],
     "volumes": [{"name": "v1", "size": 1024}, {"name": "v2", "size": 2048},
                 {"name": "v3", "size": 4096, "serial": "AAAABBBBCCCCDDDD000000FF"},
                 {"name": "pod1::pv", "size": 512}],
     "hosts": [{"name": "h1", "wwn": ["10:00:00:00:C9:00:00:01"], "iqn": ["iqn.1994-05.com.redhat:h1"],
                "hgroup": "g1"},
               {"name": "h2", "wwn": ["10:00:00:00:c9:00:00:02"], "hgroup": "g1"},
               {"name": "h3", "iqn": ["iqn.1994-05.com.redhat:h3"]}],
     "pgroups": [{"name": "pg1", "volumes": ["v1", "v2"], "targets": [{"name": "fa2", "allowed": false}]}],
     "pods": [{"name": "pod1", "arrays": ["fa1", "fa2"]}],
     "replication_targets": ["fa2"]},
    {"name": "fa2", "kind": "flasharray", "id": "1111222233334444-2",
     "users": [{"name": "pureuser", "api_token": "tok-fa2"}],
     "volumes": [{"name": "w1", "size": 1024}],
     "replication_targets": ["fa1"]},
    {"name": "fb1", "kind": "flashblade", "id": "fb-0001", "safemode": false,
     "users": [{"name": "pureuser", "api_token": "tok-fb1"}],
     "file_systems": [{"name": "fs1", "nfs": true}, {"name": "fs2", "nfs": false}],
     "network_interfaces": [{"name": "data1", "address": "10.0.0.5", "services": ["data"]},
                            {"name": "repl1", "address": "10.0.0.6", "services": ["replication"]}]}
  ]})json");
}

// mkdtemp rewrites the XXXXXX in the writable array in place, and the simulator then keeps its
// state in that folder.
SimFixture::SimFixture(const json& scenario, const arraysim::Limits& limits) {
  char tmpl[] = "/tmp/arraysim-test-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  sim_ = std::make_unique<arraysim::Simulator>(scenario, dir_, limits);
}

// The simulator is destroyed before its folder is removed; the error_code overload keeps a failed
// removal from throwing out of the destructor.
SimFixture::~SimFixture() {
  sim_.reset();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

// Linear search over the simulator's endpoints; an unknown array name throws rather than returning
// a port.
int SimFixture::port(const std::string& array) const {
  for (const auto& e : sim_->endpoints()) {
    if (e.name == array) return e.port;
  }
  throw std::runtime_error("no array " + array);
}

std::unique_ptr<Client> SimFixture::client(const std::string& array) {
  return std::make_unique<Client>(ca(), port(array));
}

// Picks faLogin (REST version 1.4 by default) or fbLogin from the array's kind in its config. Any
// status other than 200, including a transport failure's 0, throws with the body.
std::unique_ptr<Client> SimFixture::loggedIn(const std::string& array) {
  auto c = client(array);
  arraysim::SimArray* arr = sim_->fleet().find(array);
  const std::string& token = arr->cfg().users.at(0).api_token;
  Answer a = arr->cfg().kind == arraysim::Kind::kFlashArray ? c->faLogin(token) : c->fbLogin(token);
  if (a.status != 200) throw std::runtime_error("login to " + array + " failed: " + a.body);
  return c;
}

}  // namespace simtest
