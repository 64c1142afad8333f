/*
 * Runs one array simulator for the whole test program and drives kxsnap jobs against it.
 * Sim::start writes the embedded scenario, after applyRestFamily has adjusted it, into a temporary
 * folder. It then starts the simulator process and loads the arrays file that gives each array's
 * address; every later call finds its array there by name. rest and admin open a new TLS client
 * per call, verified against the simulator's CA. Job writes its content to job.json, runs kxsnap
 * as a child process, and reads the records back from the state file beside it.
 */
#include "PrepareSupport.h"

#include <httplib.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "../support/KxsnapCommand.h"
#include "../support/RestFamily.h"
#include "SimClient.h"

namespace preptest {
namespace {

// The scenario the simulator starts from; start() passes it through applyRestFamily before writing
// it.
const char kScenario[] = R"json({
  "arrays": [
    {"name": "fa-a", "kind": "flasharray", "id": "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c51",
     "users": [{"name": "pureuser", "api_token": "token-fa-a-7d1c"}],
     "ports": [{"name": "CT0.FC0", "wwn": "52:4A:93:70:AA:00:00:01"},
               {"name": "CT0.ETH4", "iqn": "iqn.2010-06.com.purestorage:flasharray.fa-a"}],
     "volumes": [{"name": "vol-a1"}, {"name": "vol-a2"}, {"name": "vol-a3"},
                 {"name": "pod1::app1"}, {"name": "pod1::app2"}, {"name": "solo::db"}],
     "pods": [{"name": "pod1", "arrays": ["fa-a", "fa-b"]}, {"name": "solo", "arrays": ["fa-a"]}]},
    {"name": "fa-b", "kind": "flasharray", "id": "b7c8d9e0-f1a2-4b3c-9d4e-5f6a7b8c9d62",
     "users": [{"name": "pureuser", "api_token": "token-fa-b-3e9a"}],
     "ports": [{"name": "CT0.ETH4", "iqn": "iqn.2010-06.com.purestorage:flasharray.fa-b"}],
     "volumes": [{"name": "vol-b1"}, {"name": "vol-b2"}],
     "pods": [{"name": "pod1", "arrays": ["fa-a", "fa-b"]}]},
    {"name": "fb-1", "kind": "flashblade", "id": "c0ffee00-1234-4567-89ab-cdef01234563",
     "api_versions": ["1.0", "1.1", "1.2", "1.3", "1.4", "1.5"],
     "users": [{"name": "pureuser", "api_token": "T-token-fb-1-5b2f"}],
     "file_systems": [{"name": "fs-nfs", "nfs": true}, {"name": "fs-smb", "nfs": false}],
     "network_interfaces": [{"name": "data1", "address": "127.0.0.1", "services": ["data"]}]}
  ]
})json";

// mkdtemp fills in the X's in place, so the pattern needs a writable NUL-terminated buffer. On
// failure this returns an empty string, which removeTree ignores.
std::string makeTempDir(const char* prefix) {
  std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  const char* made = mkdtemp(buf.data());
  return made == nullptr ? std::string() : std::string(made);
}

void removeTree(const std::string& dir) {
  // The empty check keeps a failed mkdtemp from turning into a command on an empty path.
  if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
}

std::unique_ptr<httplib::SSLClient> clientFor(const kxsnap::SimArray& array,
                                              const std::string& ca) {
  const size_t colon = array.address.rfind(':');
  auto client = std::make_unique<httplib::SSLClient>(array.address.substr(0, colon),
                                                     std::stoi(array.address.substr(colon + 1)));
  client->set_ca_cert_path(ca.c_str());
  client->enable_server_certificate_verification(true);
  // Bounded timeouts make a hung simulator fail the call instead of blocking the test.
  client->set_connection_timeout(5, 0);
  client->set_read_timeout(15, 0);
  return client;
}

json parsed(const httplib::Result& res) {
  // A transport failure and any non-200 status both give null. A 200 whose body does not parse
  // gives a discarded value, which is not null.
  if (!res || res->status != 200) return json();
  return json::parse(res->body, nullptr, false);
}

std::string runCommand(const std::string& command, int* code) {
  std::string output;
  // stderr is merged into the captured output.
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return output;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) output.append(buf, n);
  const int status = pclose(p);
  *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

}  // namespace

bool Sim::start(std::string* error) {
  dir_ = makeTempDir("kx-prepare-sim");
  const std::string scenario = dir_ + "/scenario.json";
  json all = json::parse(kScenario);
  kxtest::applyRestFamily(all);
  std::ofstream(scenario) << all.dump(2);
  // The simulator keeps its state under dir_, so stop() must end the process before removing the
  // folder.
  if (!process_.start(ARRAYSIM_BIN, {"--scenario", scenario}, dir_ + "/state", error)) return false;
  arraysFile_ = process_.arraysFile();
  return kxsnap::readArraysFile(arraysFile_, &arrays_, error);
}

void Sim::stop() {
  process_.stop();
  removeTree(dir_);
}

const kxsnap::SimArray& Sim::array(const std::string& name) const {
  for (const auto& a : arrays_.arrays)
    if (a.name == name) return a;
  // An unknown name throws instead of returning a placeholder, so a misspelt array fails at once.
  throw std::runtime_error("no simulated array " + name);
}

json Sim::rest(const std::string& name, const std::string& method, const std::string& path,
               const json& body) const {
  const kxsnap::SimArray& a = array(name);
  auto client = clientFor(a, caFile());
  // In the REST 2 family no login happens; the 1.x path goes through the admin passthrough, so no
  // session is opened.
  if (kxtest::rest2Family()) {
    // A 2.x-only array refuses 1.x: the set-up goes through the admin API.
    httplib::Request req;
    req.method = method;
    req.path = "/sim/v1/rest1/" + path;
    req.body = body.dump();
    req.set_header("Content-Type", "application/json");
    return parsed(client->send(req));
  }
  auto login =
      client->Post("/api/1.4/auth/session", json{{"api_token", a.users.front().apiToken}}.dump(),
                   "application/json");
  if (!login || login->status != 200) return json();
  // Only the name=value part before the first ';' is sent back, e.g. "s=abc; Path=/" becomes
  // "s=abc".
  const std::string cookie = login->get_header_value("Set-Cookie");
  httplib::Headers headers{{"Cookie", cookie.substr(0, cookie.find(';'))}};
  const std::string target = "/api/1.4/" + path;
  httplib::Request req;
  req.method = method;
  req.path = target;
  req.headers = headers;
  req.body = body.dump();
  req.set_header("Content-Type", "application/json");
  json answer = parsed(client->send(req));
  // The logout runs even when the call failed, so TearDown's session count can reach zero. Its
  // result is ignored.
  client->Delete("/api/1.4/auth/session", headers);
  return answer;
}

json Sim::admin(const std::string& name, const std::string& method, const std::string& path,
                const json& body) const {
  auto client = clientFor(array(name), caFile());
  httplib::Request req;
  req.method = method;
  req.path = "/sim/v1/" + path;
  // A null body sends neither body nor content type, as for GET stats. rest instead always sends
  // its default "{}".
  if (!body.is_null()) {
    req.body = body.dump();
    req.set_header("Content-Type", "application/json");
  }
  return parsed(client->send(req));
}

std::string Sim::newHost(const std::vector<std::string>& arrays) {
  // Names h1, h2, … come from a counter that lives as long as the Sim, so no two tests share a
  // host. The creation answers are ignored.
  const std::string name = "h" + std::to_string(++hosts_);
  for (const std::string& a : arrays) rest(a, "POST", "host/" + name, {{"iqnlist", {iqnOf(name)}}});
  return name;
}

bool Sim::connect(const std::string& array, const std::string& host,
                  const std::string& volume) const {
  // Any non-null answer counts as connected. The volume name is percent-encoded before it goes
  // into the path.
  return !rest(array, "POST", "host/" + host + "/volume/" + kxsnap::percentEncode(volume))
              .is_null();
}

std::string Sim::serialOf(const std::string& array, const std::string& volume) const {
  json v = rest(array, "GET", "volume/" + kxsnap::percentEncode(volume));
  return v.is_object() ? v.value("serial", std::string()) : std::string();
}

int Sim::sessionsOpen() const {
  int open = 0;
  for (const auto& a : arrays_.arrays) {
    json stats = admin(a.name, "GET", "stats");
    // An array whose stats cannot be read adds 1000, so TearDown's check for zero fails rather
    // than passing.
    open += stats.is_object() ? stats.value("sessions_open", 0) : 1000;
  }
  return open;
}

void Sim::clearFaults() const {
  for (const auto& a : arrays_.arrays) admin(a.name, "DELETE", "faults");
}

Job::Job(const std::string& name) : dir_(makeTempDir(("kx-prepare-" + name).c_str())) {
  // Each job starts pointed at the simulator's arrays file, with host "client-" plus the job name.
  content = {{"simulator", sim().arraysFile()}, {"host", {{"name", "client-" + name}}}};
}

Job::~Job() { removeTree(dir_); }

void Job::write() const { std::ofstream(file()) << content.dump(2); }

StepResult Job::run(const std::string& step) const {
  // The content is written first, so edits made since the last run take effect. code stays -1 if
  // the command could not start.
  write();
  StepResult r;
  r.output = runCommand(kxtest::kxsnapCommand() + " --json run " + file() + " " + step, &r.code);
  r.records = records();
  return r;
}

json Job::show() const {
  int code = -1;
  const std::string out = runCommand(kxtest::kxsnapCommand() + " --json show " + file(), &code);
  // The output includes stderr, because runCommand merges the streams. The exit code is not
  // checked.
  return json::parse(out, nullptr, false);
}

json Job::records() const {
  // The state file sits beside the job file as job.json.state.json.
  std::ifstream in(file() + ".state.json");
  return json::parse(in, nullptr, false).value("records", json::array());
}

// Read, modify, write, so keys of the state other than records are kept.
void Job::saveRecords(const json& records) const {
  std::ifstream in(file() + ".state.json");
  json state = json::parse(in, nullptr, false);
  state["records"] = records;
  std::ofstream(file() + ".state.json") << state.dump(2);
}

std::string Job::log() const {
  std::ifstream in(file() + ".log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

json volume(const std::string& array, const std::string& name) {
  return {{"volume", {{"array", array}, {"name", name}}}};
}

std::string useNewHost(Job& job, const std::vector<std::string>& arrays) {
  const std::string host = sim().newHost(arrays);
  // Replaces the default host with the new host and its IQN.
  job.content["host"] = {{"name", host}, {"iscsi", {Sim::iqnOf(host)}}};
  return host;
}

}  // namespace preptest

namespace preptest {

Sim& sim() {
  // Built on first call and shared by every test in the program.
  static Sim instance;
  return instance;
}

}  // namespace preptest
