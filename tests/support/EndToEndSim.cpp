// ArraysimChild of EndToEnd.h: the arraysim child and the calls made on it.
#include <httplib.h>

#include <algorithm>
#include <regex>
#include <stdexcept>

#include "EndToEnd.h"
#include "RestFamily.h"

namespace kxtest {
namespace {

std::unique_ptr<httplib::SSLClient> clientFor(const kxsnap::SimArray& a, const std::string& ca) {
  const size_t colon = a.address.rfind(':');
  auto client = std::make_unique<httplib::SSLClient>(a.address.substr(0, colon),
                                                     std::stoi(a.address.substr(colon + 1)));
  // The server certificate must chain to the simulator's CA file, with a 5 s connect and 15 s read
  // timeout; every call builds a fresh client and so a fresh connection.
  client->set_ca_cert_path(ca.c_str());
  client->enable_server_certificate_verification(true);
  client->set_connection_timeout(5, 0);
  client->set_read_timeout(15, 0);
  return client;
}

// The versions an array of the scenario announces (arraysim's defaults
// when the scenario names none).
json versionsOf(const json& scenario, const std::string& name) {
  // A name not in the scenario falls through to an empty list, so announces() is false for it.
  for (const json& a : scenario.value("arrays", json::array())) {
    if (a.value("name", "") != name) continue;
    // An explicit api_versions list wins over any kind-based default.
    if (a.contains("api_versions")) return a["api_versions"];
    if (a.value("kind", "") == "flashblade") return {"1.0", "1.1", "1.2", "1.3", "1.4", "1.5"};
    // A FlashArray without a list announces 1.0 to 1.19 followed by the 2.x list.
    json v = rest1Versions();
    for (const json& two : rest2Versions()) v.push_back(two);
    return v;
  }
  return json::array();
}

}  // namespace

ArraysimChild::ArraysimChild() = default;
ArraysimChild::~ArraysimChild() { stop(); }

bool ArraysimChild::start(json scenario, std::string* error, bool asWritten) {
  // The family is applied before the scenario is stored, so announces() answers for the versions
  // the simulator actually serves.
  if (!asWritten) applyRestFamily(scenario);
  scenario_ = scenario;
  // A child already running is stopped and its folder removed before the new folder and process
  // replace them.
  stop();
  dir_ = std::make_unique<TempFolder>("kx-sim");
  const std::string file = dir_->write("scenario.json", scenario);
  process_ = std::make_unique<kxsnap::SimulatorProcess>();
  // The simulator's state folder lives inside the temporary folder, so it goes away with it.
  if (!process_->start(ARRAYSIM_BIN, {"--scenario", file}, dir_->path() + "/state", error))
    return false;
  arraysFile_ = process_->arraysFile();
  // arrays_ is filled from the arrays file the simulator reports; the addresses, CA and user
  // tokens used by send() come from there.
  return kxsnap::readArraysFile(arraysFile_, &arrays_, error);
}

void ArraysimChild::stop() {
  // The process is released before the folder that holds its scenario and state.
  process_.reset();
  dir_.reset();
}

const kxsnap::SimArray& ArraysimChild::array(const std::string& name) const {
  for (const auto& a : arrays_.arrays)
    if (a.name == name) return a;
  throw std::runtime_error("no simulated array " + name);
}

std::vector<std::string> ArraysimChild::names() const {
  std::vector<std::string> out;
  for (const auto& a : arrays_.arrays) out.push_back(a.name);
  return out;
}

int ArraysimChild::hostId(const std::string& name) const {
  for (size_t i = 0; i < arrays_.arrays.size(); ++i)
    if (arrays_.arrays[i].name == name) return static_cast<int>(i) + 1;
  throw std::runtime_error("no simulated array " + name);
}

bool ArraysimChild::isFlashBlade(const std::string& name) const {
  return array(name).kind == "flashblade";
}

bool ArraysimChild::announces(const std::string& name, const std::string& version) const {
  const json v = versionsOf(scenario_, name);
  return std::find(v.begin(), v.end(), version) != v.end();
}

Reply ArraysimChild::send(const std::string& name, const std::string& method,
                          const std::string& target, const std::string& body,
                          const Headers& headers) const {
  httplib::Request req;
  req.method = method;
  req.path = target;
  for (const auto& h : headers) req.set_header(h.first, h.second);
  // An empty body sends no Content-Type; any other body is labelled JSON.
  if (!body.empty()) {
    req.body = body;
    req.set_header("Content-Type", "application/json");
  }
  Reply reply;
  httplib::Result res = clientFor(array(name), caFile())->send(req);
  // No result (unreachable or timed out) leaves the Reply at status 0 with an empty body.
  if (!res) return reply;
  reply.status = res->status;
  reply.body = res->body;
  return reply;
}

json ArraysimChild::state(const std::string& name) const {
  return send(name, "GET", "/sim/v1/state").ok();
}

json ArraysimChild::stats(const std::string& name) const {
  return send(name, "GET", "/sim/v1/stats").ok();
}

json ArraysimChild::requests(const std::string& name) const {
  return send(name, "GET", "/sim/v1/requests").ok();
}

void ArraysimChild::clearRequests(const std::string& name) const {
  send(name, "DELETE", "/sim/v1/requests");
}

bool ArraysimChild::fault(const std::string& name, const json& rule) const {
  return send(name, "POST", "/sim/v1/faults", rule.dump()).status == 200;
}

void ArraysimChild::clearFaults(const std::string& name) const {
  send(name, "DELETE", "/sim/v1/faults");
}

bool ArraysimChild::reset(const std::string& name) const {
  return send(name, "POST", "/sim/v1/reset").status == 200;
}

int ArraysimChild::sessionsOpen() const {
  int open = 0;
  for (const auto& a : arrays_.arrays) {
    const json s = stats(a.name);
    // An unreadable array adds 1000, so a check for zero open sessions fails instead of passing
    // silently.
    open += s.is_object() ? s.value("sessions_open", 0) : 1000;
  }
  return open;
}

std::vector<json> ArraysimChild::requestsMatching(const std::string& name,
                                                  const std::string& method,
                                                  const std::string& pattern) const {
  std::vector<json> out;
  const std::regex re(pattern);
  // regex_search matches anywhere in the target unless the pattern is anchored; a failed log read
  // is null, which iterates as empty and gives no matches.
  for (const json& r : requests(name))
    if (r.value("method", "") == method && std::regex_search(r.value("target", ""), re))
      out.push_back(r);
  return out;
}

Reply ArraysimChild::rest(const std::string& name, const std::string& method,
                          const std::string& path, const json& body) const {
  // A null body becomes an empty payload, so send() adds no Content-Type.
  const std::string payload = body.is_null() ? std::string() : body.dump();
  if (isFlashBlade(name))
    return restInSession(name, announces(name, "1.5") ? "1.5" : "2.26", method, path, payload);
  // A 2.x-only array refuses 1.x: the set-up goes through the admin API.
  if (!announces(name, "1.4")) return send(name, method, "/sim/v1/rest1/" + path, payload);
  return restInSession(name, "1.4", method, path, payload);
}

Reply ArraysimChild::restInSession(const std::string& name, const std::string& version,
                                   const std::string& method, const std::string& path,
                                   const std::string& body) const {
  // The session is opened with the first configured user's API token.
  const std::string token = array(name).users.front().apiToken;
  Headers session;
  if (isFlashBlade(name)) {
    // A FlashBlade logs in with the token in an api-token header and an empty body, and the
    // session travels in the x-auth-token header of the answer.
    auto login = clientFor(array(name), caFile())->Post("/api/login", {{"api-token", token}}, "",
                                                        "application/json");
    // A failed login returns status 0 without sending the request itself.
    if (!login || login->status != 200) return Reply();
    session.emplace_back("x-auth-token", login->get_header_value("x-auth-token"));
  } else {
    auto login = clientFor(array(name), caFile())
                     ->Post("/api/1.4/auth/session", json{{"api_token", token}}.dump(),
                            "application/json");
    if (!login || login->status != 200) return Reply();
    const std::string cookie = login->get_header_value("Set-Cookie");
    // Only the name=value part of the cookie is kept, e.g. "session=abc; Path=/" becomes
    // "session=abc".
    session.emplace_back("Cookie", cookie.substr(0, cookie.find(';')));
  }
  Reply reply = send(name, method, "/api/" + version + "/" + path, body, session);
  // The logout's result is ignored; the caller gets the answer to the request made inside the
  // session.
  if (isFlashBlade(name))
    send(name, "POST", "/api/logout", "", session);
  else
    send(name, "DELETE", "/api/1.4/auth/session", "", session);
  return reply;
}

}  // namespace kxtest
