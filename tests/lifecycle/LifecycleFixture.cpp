/*
 * Support for the lifecycle tests. Sim writes a scenario into a temporary directory, starts the
 * array simulator on it, and reads back the arrays file, whose addresses and CA file every later
 * call uses. Each query, fault, reset or set-up call opens a new TLS client to one simulated array
 * and goes to its /sim/v1 admin routes or its REST API. Job owns a temporary folder holding
 * job.json, whose ".state.json" and ".log" siblings hold the records and log. It runs the kxsnap
 * command through the shell with every "JOB" replaced by the job path. Sim::start must succeed
 * before any other Sim call.
 */
#include "LifecycleFixture.h"

#include <httplib.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>

#include "../support/KxsnapCommand.h"
#include "../support/RestFamily.h"
#include "SimClient.h"

namespace kxlife {
namespace {

// mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable, NUL-terminated copy of
// the pattern. On failure the result is an empty string.
std::string makeTempDir(const char* prefix) {
  std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  const char* dir = mkdtemp(buf.data());
  return dir ? std::string(dir) : std::string();
}

void removeTree(const std::string& dir) {
  // Only paths under /tmp/ are removed, so an empty directory name from a failed makeTempDir
  // deletes nothing.
  if (dir.rfind("/tmp/", 0) == 0) std::system(("rm -rf '" + dir + "'").c_str());
}

std::unique_ptr<httplib::SSLClient> clientFor(const kxsnap::SimArray& a, const std::string& ca) {
  const size_t colon = a.address.rfind(':');
  auto client = std::make_unique<httplib::SSLClient>(a.address.substr(0, colon),
                                                     std::stoi(a.address.substr(colon + 1)));
  // The server certificate is checked against the simulator's CA file, with a 5 s connect timeout
  // and a 15 s read timeout.
  client->set_ca_cert_path(ca.c_str());
  client->enable_server_certificate_verification(true);
  client->set_connection_timeout(5, 0);
  client->set_read_timeout(15, 0);
  return client;
}

json parsed(const httplib::Result& res) {
  // No response, or any status but 200, gives a null json. An unparseable body gives a discarded
  // value rather than an exception.
  if (!res || res->status != 200) return json();
  return json::parse(res->body, nullptr, false);
}

}  // namespace

// Each array gets one user "pureuser" with API token "token-of-<name>", one iSCSI port, the backup
// host with its initiator, and the named volumes.
json flashArray(const std::string& name, const std::string& id,
                const std::vector<std::string>& volumes,
                const std::vector<std::string>& replicationTargets) {
  json list = json::array();
  for (const std::string& v : volumes) list.push_back({{"name", v}});
  return {{"name", name},
          {"kind", "flasharray"},
          {"id", id},
          {"users", {{{"name", "pureuser"}, {"api_token", "token-of-" + name}}}},
          {"ports", {{{"name", "CT0.ETH4"}, {"iqn", "iqn.2010-06.com.purestorage:flasharray." + name}}}},
          {"hosts", {{{"name", kBackupHost}, {"iqn", {kBackupInitiator}}}}},
          {"volumes", list},
          {"replication_targets", replicationTargets}};
}

Sim::Sim() : dir_(makeTempDir("kxlife-sim")) {}

Sim::~Sim() {
  // The process object is released before dir_, which holds its state directory, is removed.
  process_.reset();
  removeTree(dir_);
}

bool Sim::start(const std::vector<json>& arrays, std::string* error) {
  const std::string scenario = dir_ + "/scenario.json";
  json all = {{"arrays", json(arrays)}};
  // The REST family may rewrite the scenario, including its api_versions. The scan below runs on
  // the rewritten arrays.
  kxtest::applyRestFamily(all);
  only2x_.clear();
  for (const json& a : all["arrays"]) {
    const json versions = a.value("api_versions", json::array());
    // Example: a flasharray announcing only "2.26" goes into only2x_. An empty list or any list
    // containing "1.4" does not. rest() uses this set to choose its route.
    if (a.value("kind", "") == "flasharray" && !versions.empty() &&
        std::find(versions.begin(), versions.end(), "1.4") == versions.end()) {
      only2x_.insert(a.value("name", ""));
    }
  }
  std::ofstream(scenario) << all.dump(2);
  process_ = std::make_unique<kxsnap::SimulatorProcess>();
  if (!process_->start(ARRAYSIM_BIN, {"--scenario", scenario}, dir_ + "/state", error)) return false;
  arraysFile_ = process_->arraysFile();
  // Fills arrays_ with each array's name, address and users, and the CA file that clientFor needs.
  return kxsnap::readArraysFile(arraysFile_, &arrays_, error);
}

const kxsnap::SimArray& Sim::array(const std::string& name) const {
  for (const auto& a : arrays_.arrays)
    if (a.name == name) return a;
  // An unknown name throws, so every per-array call on a misspelled array fails loudly.
  throw std::runtime_error("no simulated array " + name);
}

std::vector<std::string> Sim::names() const {
  std::vector<std::string> out;
  for (const auto& a : arrays_.arrays) out.push_back(a.name);
  return out;
}

std::string Sim::serial(const std::string& arrayName, const std::string& volume) const {
  for (const json& v : state(arrayName).value("volumes", json::array()))
    if (v.value("name", "") == volume && !v.value("destroyed", false)) return v.value("serial", "");
  return std::string();
}

json Sim::find(const std::string& arrayName, const std::string& list,
               const std::string& name) const {
  for (const json& entry : state(arrayName).value(list, json::array()))
    if (entry.value("name", "") == name) return entry;
  return json();
}

json Sim::state(const std::string& name) const {
  return parsed(clientFor(array(name), arrays_.caFile)->Get("/sim/v1/state"));
}

json Sim::stats(const std::string& name) const {
  return parsed(clientFor(array(name), arrays_.caFile)->Get("/sim/v1/stats"));
}

json Sim::requests(const std::string& name) const {
  return parsed(clientFor(array(name), arrays_.caFile)->Get("/sim/v1/requests"));
}

void Sim::clearRequests(const std::string& name) const {
  clientFor(array(name), arrays_.caFile)->Delete("/sim/v1/requests");
}

bool Sim::fault(const std::string& name, const json& rule) const {
  auto res = clientFor(array(name), arrays_.caFile)
                 ->Post("/sim/v1/faults", rule.dump(), "application/json");
  // Returns true only when the simulator answers 200 to the posted rule.
  return res && res->status == 200;
}

void Sim::clearFaults(const std::string& name) const {
  clientFor(array(name), arrays_.caFile)->Delete("/sim/v1/faults");
}

bool Sim::reset(const std::string& name) const {
  auto res = clientFor(array(name), arrays_.caFile)->Post("/sim/v1/reset", "", "application/json");
  return res && res->status == 200;
}

std::vector<json> Sim::requestsMatching(const std::string& name, const std::string& method,
                                        const std::string& pattern) const {
  std::vector<json> out;
  const std::regex re(pattern);
  for (const json& r : requests(name))
    if (r.value("method", "") == method && std::regex_search(r.value("target", ""), re))
      out.push_back(r);
  return out;
}

int Sim::rest(const std::string& name, const std::string& method, const std::string& path,
              const json& body, json* answer) const {
  const kxsnap::SimArray& a = array(name);
  auto client = clientFor(a, arrays_.caFile);
  // Returns the HTTP status, or 0 when no answer came. If answer is given, it receives the parsed
  // body.
  if (only2x_.count(name) != 0) {
    // A 2.x-only array refuses 1.x: the set-up goes through the admin API.
    const std::string target = "/sim/v1/rest1/" + path;
    const std::string payload = body.is_null() ? std::string() : body.dump();
    httplib::Request req;
    req.method = method;
    req.path = target;
    req.body = payload;
    req.set_header("Content-Type", "application/json");
    httplib::Result res = client->send(req);
    if (!res) return 0;
    if (answer != nullptr) *answer = json::parse(res->body, nullptr, false);
    return res->status;
  }
  // A 1.x session is opened with the array's first user's token. Only the cookie's "name=value"
  // part, before the first ';', is sent back.
  auto login = client->Post("/api/1.4/auth/session",
                            json{{"api_token", a.users.front().apiToken}}.dump(),
                            "application/json");
  if (!login || login->status != 200) return 0;
  const std::string setCookie = login->get_header_value("Set-Cookie");
  httplib::Headers headers{{"Cookie", setCookie.substr(0, setCookie.find(';'))}};
  const std::string target = "/api/1.4/" + path;
  const std::string payload = body.is_null() ? std::string() : body.dump();
  // Methods other than POST, PUT and DELETE are sent as GET. DELETE carries no body.
  httplib::Result res = method == "POST"  ? client->Post(target.c_str(), headers, payload, "application/json")
                        : method == "PUT" ? client->Put(target.c_str(), headers, payload, "application/json")
                        : method == "DELETE" ? client->Delete(target.c_str(), headers)
                                             : client->Get(target.c_str(), headers);
  // The session is closed whether or not the request succeeded, which keeps the simulator's
  // sessions_open count at 0.
  client->Delete("/api/1.4/auth/session", headers);
  if (!res) return 0;
  if (answer != nullptr) *answer = json::parse(res->body, nullptr, false);
  return res->status;
}

json preparedRecord(int arrayId, const std::string& arrayName, const std::string& volume,
                    const std::string& serial, const std::string& source) {
  // An empty source becomes "/dev/kx-<volume>", and type-6 metadata is "volume|serial".
  return {{"source", source.empty() ? "/dev/kx-" + volume : source},
          {"array_identity", arrayName},
          {"array_id", arrayId},
          {"status", 1},
          {"metadata", {{"6", volume + "|" + serial}}}};
}

Job::Job() : folder_(makeTempDir("kxlife-job")), path_(folder_ + "/job.json") {}
Job::~Job() { removeTree(folder_); }

// job is taken by value, so adding the simulator path leaves the caller's json unchanged.
void Job::write(json job, const Sim* sim) {
  if (sim != nullptr) job["simulator"] = sim->arraysFile();
  std::ofstream(path_) << job.dump(2);
}

void Job::writeRecords(const json& records) {
  std::ofstream(path_ + ".state.json") << json{{"records", records}}.dump(2);
}

json Job::records() const {
  std::ifstream in(path_ + ".state.json");
  json state = json::parse(in, nullptr, false);
  // A missing or unparseable state file gives an empty record list.
  return state.is_object() ? state.value("records", json::array()) : json::array();
}

std::string Job::log() const {
  std::ifstream in(path_ + ".log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

Outcome Job::kxsnap(const std::string& args) const {
  std::string line = args;
  // Every "JOB" in the arguments becomes the job file's path.
  for (size_t at = line.find("JOB"); at != std::string::npos; at = line.find("JOB", at + 1))
    line.replace(at, 3, path_);
  Outcome r;
  // stderr is merged into stdout, so output holds both.
  FILE* p = popen((kxtest::kxsnapCommand() + " " + line + " 2>&1").c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  const int status = pclose(p);
  // A run killed by a signal reports code -1.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

Outcome Job::step(const std::string& step, const std::string& extra) const {
  return kxsnap("--record-sleeps --json run JOB " + step + (extra.empty() ? "" : " " + extra));
}

std::vector<unsigned> Job::sleepsOf(const Outcome& run) const {
  std::vector<unsigned> out;
  std::stringstream lines(run.output);
  std::string line;
  while (std::getline(lines, line)) {
    json report = json::parse(line, nullptr, false);
    // Collects the "sleeps" arrays of every JSON line, in output order.
    if (report.is_object() && report.contains("sleeps"))
      for (const json& s : report["sleeps"]) out.push_back(s.get<unsigned>());
  }
  return out;
}

std::string text(const json& record, const char* member) { return record.value(member, ""); }

// Metadata keys are decimal strings; for example, type 6 is read from key "6", and a missing entry
// gives "".
std::string metadata(const json& record, int type) {
  const json m = record.value("metadata", json::object());
  return m.value(std::to_string(type), "");
}

}  // namespace kxlife
