/*
 * Sets up the mount tests end to end: a simulated fleet built from a JSON scenario,
 * administrator-side REST calls that take snapshots and read the simulator's admin state back, and
 * a Job that writes a job folder of host records and runs the kxsnap command on it. Data flows
 * from scenario() into Sim, from Sim's snapshot calls into Snap values, from those into
 * Job::addBlock or addNfs, and from save() into the state file that run() hands to kxsnap. The
 * returned Step holds the exit code, the output and the last JSON report. save() must come before
 * run(), records() or setRecordField(), which all read the state file.
 */
#include "MountTestSupport.h"

#include "../support/KxsnapCommand.h"
#include "../support/RestFamily.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace mounttest {

// In lower case, so it matches the scenario's fc-grouped host only case-insensitively, because the
// scenario lists that WWN in upper case.
const std::string kWwnGrouped = "10:00:00:00:c9:00:00:01";
const std::string kWwnSolo = "10:00:00:00:c9:00:00:03";
const std::string kIqnSolo = "iqn.1994-05.com.redhat:mnt";

json scenario() {
  // Each call parses a fresh document, so callers such as forFamily and the mixed-protocol test
  // can edit the result without affecting other tests.
  return json::parse(R"json({"arrays": [
    {"name": "fa1", "kind": "flasharray", "id": "aaaabbbbccccdddd-1",
     "users": [{"name": "pureuser", "api_token": "tok-fa1"}],
     "ports": [{"name": "CT0.FC0", "wwn": "52:4A:93:70:00:00:00:01"},
               {"name": "CT0.ETH0", "iqn": "iqn.2010-06.com.purestorage:fa1"}],
     "volumes": [{"name": "vol1"}, {"name": "vol2"}, {"name": "vol3"}],
     "hosts": [{"name": "fc-grouped", "wwn": ["10:00:00:00:C9:00:00:01"], "hgroup": "grp"},
               {"name": "peer", "wwn": ["10:00:00:00:c9:00:00:02"], "hgroup": "grp"},
               {"name": "fc-solo", "wwn": ["10:00:00:00:c9:00:00:03"]},
               {"name": "iscsi-solo", "iqn": ["iqn.1994-05.com.redhat:mnt"]},
               {"name": "esx01", "wwn": ["21:00:00:24:ff:00:00:e1"]}],
     "pgroups": [{"name": "pg1", "volumes": ["vol1", "vol2"], "targets": []}]},
    {"name": "fa-safe", "kind": "flasharray", "id": "5afe5afe00000000-2", "safemode": true,
     "users": [{"name": "pureuser", "api_token": "tok-safe"}],
     "ports": [{"name": "CT0.FC0", "wwn": "52:4A:93:70:00:00:00:21"}],
     "volumes": [{"name": "safe1"}],
     "hosts": [{"name": "fc-grouped", "wwn": ["10:00:00:00:c9:00:00:01"]}]},
    {"name": "fb1", "kind": "flashblade", "id": "fb-0001",
     "users": [{"name": "pureuser", "api_token": "tok-fb1"}],
     "file_systems": [{"name": "fs1", "nfs": true}, {"name": "fs2", "nfs": true}],
     "network_interfaces": [{"name": "data1", "address": "127.0.0.1", "services": ["data"]}]}
  ]})json");
}

namespace {

std::string lower(std::string text) {
  // Passing a negative char to std::tolower is undefined, so each byte goes through unsigned char
  // first.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool isFlashBlade(simtest::SimFixture& f, const std::string& array) {
  return f.sim().fleet().find(array)->cfg().kind == arraysim::Kind::kFlashBlade;
}

bool announces(simtest::SimFixture& f, const std::string& array, const std::string& version) {
  const auto& v = f.sim().fleet().find(array)->cfg().api_versions;
  return std::find(v.begin(), v.end(), version) != v.end();
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  // A file that cannot be opened yields an empty string, and json::parse in the callers then
  // throws on it.
  text << in.rdbuf();
  return text.str();
}

}  // namespace

namespace {
// Takes the scenario by value, so applyRestFamily rewrites a copy and the caller's document stays
// unchanged.
json forFamily(json scenario) {
  kxtest::applyRestFamily(scenario);
  return scenario;
}
}  // namespace

// With asWritten the scenario is used unchanged, which keeps any api_versions a test forced on its
// arrays.
Sim::Sim(const json& s, bool asWritten)
    : fixture_(std::make_unique<simtest::SimFixture>(asWritten ? s : forFamily(s))) {}
Sim::~Sim() = default;

const std::string& Sim::arraysFile() const { return fixture_->sim().arraysJsonPath(); }

// The id is the array's 1-based position in the endpoint list, so the second endpoint gives 2; an
// unknown name throws instead of returning 0.
int Sim::hostId(const std::string& array) const {
  const auto& endpoints = fixture_->sim().endpoints();
  for (size_t i = 0; i < endpoints.size(); ++i)
    if (endpoints[i].name == array) return static_cast<int>(i) + 1;
  throw std::runtime_error("no array " + array);
}

std::vector<std::string> Sim::ports(const std::string& array) {
  std::vector<std::string> out;
  const json st = state(array);
  for (const auto& p : st.value("ports", json::array())) {
    const std::string wwn = p.value("wwn", ""), iqn = p.value("iqn", "");
    // Prefers the WWN and falls back to the iSCSI name when a port has none, lowercased to match
    // how kxsnap records them.
    out.push_back(lower(wwn.empty() ? iqn : wwn));
  }
  return out;
}

simtest::Answer Sim::rest(const std::string& array, const std::string& method,
                          const std::string& path, const json& body) {
  const bool blade = isFlashBlade(*fixture_, array);
  // A non-blade array that does not announce 1.4 is reached through the simulator's admin
  // pass-through, with no login, so no session is opened for it.
  if (!blade && !announces(*fixture_, array, "1.4")) {
    // A 2.x-only array refuses 1.x: the set-up goes through the admin API.
    return fixture_->client(array)->send(method, "/sim/v1/rest1/" + path,
                                        body.is_null() ? "" : body.dump());
  }
  auto client = fixture_->loggedIn(array);
  // Blades use 1.5 when announced and otherwise 2.26; other arrays always use 1.4 here.
  const std::string base =
      blade ? (announces(*fixture_, array, "1.5") ? "/api/1.5/" : "/api/2.26/") : "/api/1.4/";
  simtest::Answer a = client->send(method, base + path, body.is_null() ? "" : body.dump());
  // The session is closed right after its single call, and the logout answer is ignored, so
  // openSessions() later counts only sessions left open by kxsnap.
  if (blade)
    client->send("POST", "/api/logout");
  else
    client->send("DELETE", "/api/1.4/auth/session");
  return a;
}

json Sim::ok(const std::string& array, const std::string& method, const std::string& path,
             const json& body) {
  simtest::Answer a = rest(array, method, path, body);
  // Only 200 is accepted; the exception carries the method, path, array, status and body for the
  // test log.
  if (a.status != 200)
    throw std::runtime_error(method + " " + path + " on " + array + " answered " +
                             std::to_string(a.status) + ": " + a.body);
  return a.json();
}

std::vector<Snap> Sim::snapVolumes(const std::string& array,
                                   const std::vector<std::string>& volumes,
                                   const std::string& suffix) {
  // One POST snapshots every listed volume with the shared suffix.
  ok(array, "POST", "volume", {{"snap", true}, {"source", volumes}, {"suffix", suffix}});
  std::vector<Snap> out;
  for (const std::string& v : volumes) {
    // The name is the volume plus "." plus the suffix, so vol1 with suffix S gives "vol1.S"; group
    // stays empty for plain volume snapshots.
    Snap s{array, v, volume(array, v).at("serial"), v + "." + suffix, "", ""};
    const json st = state(array);
    // If no snapshot in the state has that name, serial stays empty.
    for (const auto& snap : st["snapshots"])
      if (snap["name"] == s.name) s.serial = snap["serial"];
    out.push_back(s);
  }
  return out;
}

std::vector<Snap> Sim::snapGroup(const std::string& array, const std::string& group,
                                 const std::string& suffix) {
  ok(array, "POST", "pgroup", {{"snap", true}, {"source", {group}}, {"suffix", suffix}});
  const std::string groupSnap = group + "." + suffix;
  std::vector<Snap> out;
  const json st = state(array);
  for (const auto& snap : st["snapshots"]) {
    // Keeps only the member snapshots of this group snapshot, "pg1.S" for pg1 and suffix S, in the
    // order the admin state lists them.
    if (snap["pgsnap"] != groupSnap) continue;
    const std::string vol = snap["source"];
    // volume() returns null for an absent source volume, and .at() on null throws.
    out.push_back({array, vol, volume(array, vol).at("serial"), snap["name"], snap["serial"],
                   groupSnap});
  }
  return out;
}

std::string Sim::snapFileSystem(const std::string& array, const std::string& fs,
                                const std::string& suffix) {
  // The query parameter depends on the announced version: "sources=" when 1.5 is announced,
  // "source_names=" otherwise.
  const char* source = announces(*fixture_, array, "1.5") ? "sources=" : "source_names=";
  json answer =
      ok(array, "POST", std::string("file-system-snapshots?") + source + fs, {{"suffix", suffix}});
  // The name of the first created item; the snapshot name the NFS records must carry.
  return answer["items"][0]["name"];
}

json Sim::state(const std::string& array) {
  // Read through the admin client without a REST session, so it does not change openSessions().
  return json::parse(fixture_->client(array)->send("GET", "/sim/v1/state").body);
}

int Sim::openSessions() {
  int open = 0;
  for (const auto& e : fixture_->sim().endpoints()) {
    json stats = json::parse(fixture_->client(e.name)->send("GET", "/sim/v1/stats").body);
    // Sums sessions_open over every endpoint, so a session left open on any array shows up.
    open += stats["sessions_open"].get<int>();
  }
  return open;
}

void Sim::fault(const std::string& array, const json& rule) {
  fixture_->client(array)->send("POST", "/sim/v1/faults", rule.dump());
}

void Sim::clearFaults(const std::string& array) {
  fixture_->client(array)->send("DELETE", "/sim/v1/faults");
}

json Sim::requests(const std::string& array) {
  return json::parse(fixture_->client(array)->send("GET", "/sim/v1/requests").body);
}

void Sim::clearRequests(const std::string& array) {
  fixture_->client(array)->send("DELETE", "/sim/v1/requests");
}

std::vector<std::string> Sim::clones(const std::string& array) {
  std::vector<std::string> out;
  const json st = state(array);
  for (const auto& v : st["volumes"])
    if (!v["destroyed"].get<bool>() && v["name"].get<std::string>().rfind("KX_", 0) == 0)
      out.push_back(v["name"]);
  return out;
}

json Sim::volume(const std::string& array, const std::string& name) {
  const json st = state(array);
  for (const auto& v : st["volumes"])
    if (v["name"] == name) return v;
  // A nullptr return converts to a JSON null.
  return nullptr;
}

std::vector<std::string> Sim::connectedHosts(const std::string& array, const std::string& vol) {
  std::vector<std::string> out;
  const json st = state(array);
  for (const auto& h : st["hosts"])
    if (h["volumes"].contains(vol)) out.push_back(h["name"]);
  return out;
}

std::vector<std::string> Sim::connectedGroups(const std::string& array, const std::string& vol) {
  std::vector<std::string> out;
  const json st = state(array);
  for (const auto& g : st["hgroups"])
    if (g["volumes"].contains(vol)) out.push_back(g["name"]);
  return out;
}

std::vector<unsigned int> Step::sleeps() const {
  std::vector<unsigned int> out;
  // Empty when the step printed no JSON report or the report has no "sleeps".
  if (!report.is_null() && report.contains("sleeps"))
    out = report["sleeps"].get<std::vector<unsigned int>>();
  return out;
}

Job::Job(Sim& sim, const json& host, const json& extra) : sim_(sim) {
  // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array rather than a
  // string literal.
  char tmpl[] = "/tmp/kx-mount-test-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = tmpl;
  file_ = dir_ + "/job.json";
  json job = {{"simulator", sim.arraysFile()}, {"host", host}, {"devices", json::array()}};
  // update() replaces top-level members, so extra can override "host", "devices" or "simulator".
  job.update(extra);
  // The temporary stream is closed at the end of the statement, so job.json is complete before the
  // constructor returns.
  std::ofstream(file_) << job.dump(2);
}

Job::~Job() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(dir_, ec);
}

void Job::addBlock(const Snap& snap, const std::string& source) {
  // Four "|"-separated fields under key "6": volume, volume serial, snapshot serial and group
  // snapshot, the last one empty for plain volume snapshots.
  json metadata = {{"6", snap.volume + "|" + snap.volSerial + "|" + snap.serial + "|" + snap.group}};
  // Without a source the device defaults to "/dev/src-" plus the volume, e.g. "/dev/src-vol1".
  records_.push_back({{"source", source.empty() ? "/dev/src-" + snap.volume : source},
                      {"snap_uuid", snap.name},
                      {"array_id", sim_.hostId(snap.array)},
                      {"status", 5},
                      {"metadata", metadata}});
  // Replaced on each call, so adding several snapshots of one array stores its ports once.
  aliases_[snap.array] = sim_.ports(snap.array);
}

void Job::addNfs(const std::string& array, const std::string& source, const std::string& fs,
                 const std::string& snapName) {
  records_.push_back({{"source", source},
                      {"snap_uuid", snapName},
                      {"array_id", sim_.hostId(array)},
                      {"status", 5},
                      {"metadata", {{"6", fs + "|||"}}}});
}

void Job::save() {
  // The state file sits beside job.json with ".state.json" appended to its full name.
  std::ofstream(file_ + ".state.json")
      << json{{"records", records_}, {"array_aliases", aliases_}}.dump(2);
}

void Job::setRecordField(size_t index, const std::string& key, const json& value) {
  // Works on the persisted file, not records_, so a later save() overwrites this change; at()
  // throws for an index past the end.
  json state = json::parse(readFile(file_ + ".state.json"));
  state["records"].at(index)[key] = value;
  std::ofstream(file_ + ".state.json") << state.dump(2);
}

Step Job::kxsnap(const std::string& args) const {
  Step s;
  // Stderr is merged into output so failures show up in test messages.
  FILE* p = popen((kxtest::kxsnapCommand() + " " + args + " 2>&1").c_str(), "r");
  // If the command cannot be started, the Step keeps code -1 and empty output.
  if (p == nullptr) return s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) s.output.append(buf, n);
  const int status = pclose(p);
  // A run ended by a signal reports -1.
  s.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::istringstream lines(s.output);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] == '{') s.report = json::parse(line, nullptr, false);
  return s;
}

Step Job::run(const std::string& step, const std::string& args) const {
  // Every step runs with JSON output and recorded sleeps, and extra args come before the run
  // subcommand.
  return kxsnap("--json --record-sleeps " + args + " run " + file_ + " " + step);
}

json Job::records() const {
  return json::parse(readFile(file_ + ".state.json"))["records"];
}

std::string Job::log() const { return readFile(file_ + ".log"); }

}  // namespace mounttest
