#include "JobFile.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "Simulator.h"

namespace kxsnap {
namespace {

using nlohmann::json;

uint64_t readFlags(const json& j) {
  if (j.is_string()) return std::stoull(j.get<std::string>(), nullptr, 0);
  return j.get<uint64_t>();
}

std::vector<std::string> readStrings(const json& j, const char* key) {
  std::vector<std::string> out;
  if (j.contains(key)) out = j.at(key).get<std::vector<std::string>>();
  return out;
}

// Configuration values as texts: numbers and booleans are written out
// (true 1, false 0), as a host stores them.
std::map<std::string, std::string> readConfig(const json& j) {
  std::map<std::string, std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (it->is_string()) out[it.key()] = it->get<std::string>();
    else if (it->is_boolean()) out[it.key()] = it->get<bool>() ? "1" : "0";
    else out[it.key()] = it->dump();
  }
  return out;
}

JobArray readArray(const json& j) {
  JobArray a;
  a.name = j.at("name").get<std::string>();
  a.hostId = j.value("hostid", -1);
  a.address = j.value("arrayId", std::string());  // none: a simulated array's registration
  a.user = j.value("hostUserName", std::string());
  a.token = j.value("hostPassword", std::string());
  a.engineName = j.value("engineName", a.engineName);
  a.kind = j.value("kind", std::string());
  a.aliases = readStrings(j, "aliases");
  if (j.contains("config")) a.config = readConfig(j.at("config"));
  return a;
}

JobRdm readRdm(const json& j) {
  JobRdm rdm;
  rdm.given = true;
  rdm.esxHost = j.value("esx_host", std::string());
  rdm.trailingSeparator = j.value("trailing_separator", true);
  const json& devices = j.at("devices");
  if (devices.is_string()) rdm.text = devices.get<std::string>();
  else if (!devices.is_array()) throw std::invalid_argument("rdm devices must be a text or a list");
  for (const json& e : devices.is_array() ? devices : json::array()) {
    JobRdmEntry entry;
    if (e.is_string()) {
      entry.text = e.get<std::string>();
    } else {
      entry.isVolume = true;
      entry.volume = {e.at("array").get<std::string>(), e.at("name").get<std::string>()};
    }
    rdm.entries.push_back(std::move(entry));
  }
  return rdm;
}

// Page numbers as decimal or hex text ("0", "131", "0x83").
std::map<int, std::string> readInquiry(const json& j) {
  std::map<int, std::string> pages;
  for (auto it = j.begin(); it != j.end(); ++it)
    pages[std::stoi(it.key(), nullptr, 0)] = it->get<std::string>();
  return pages;
}

JobDevice readDevice(const json& j) {
  JobDevice d;
  d.source = j.value("source", std::string());
  d.source = j.value("wwn", d.source);  // a device given by WWN is named by it
  if (j.contains("inquiry")) d.inquiry = readInquiry(j.at("inquiry"));
  if (j.contains("rdm")) d.rdm = readRdm(j.at("rdm"));
  if (j.contains("volume")) {
    d.volumeArray = j.at("volume").at("array").get<std::string>();
    d.volume = j.at("volume").at("name").get<std::string>();
  }
  if (j.contains("device_flags")) d.deviceFlags = readFlags(j.at("device_flags"));
  d.clientType = j.value("client_type", 0);
  d.hostIdentifier = j.value("host_identifier", std::string());
  d.referenceSnapUUID = j.value("reference_snap_uuid", std::string());
  d.replicationCopy = j.value("replication_copy", false);
  return d;
}

void readOptions(const json& j, Job* job) {
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (it->is_number_integer()) job->optionInts[it.key()] = it->get<int>();
    else if (it->is_boolean()) job->optionInts[it.key()] = it->get<bool>() ? 1 : 0;
    else job->optionStrings[it.key()] = it->get<std::string>();
  }
}

// The ESX server and what the host database keeps per array.
void readHostDatabase(const json& j, Job* job) {
  if (j.contains("esx")) {
    const json& e = j.at("esx");
    job->esx.name = e.at("name").get<std::string>();
    job->esx.initiators.fc = readStrings(e, "fc");
    job->esx.initiators.iscsi = readStrings(e, "iscsi");
  }
  using Config = std::map<std::string, std::map<std::string, std::string>>;
  if (j.contains("array_config")) job->arrayConfig = j.at("array_config").get<Config>();
  if (j.contains("array_names"))
    job->arrayNames = j.at("array_names").get<std::map<std::string, std::string>>();
}

void readJob(const json& j, Job* job) {
  job->simulator = j.value("simulator", std::string());
  for (const auto& a : j.value("arrays", json::array())) job->arrays.push_back(readArray(a));
  if (j.contains("options")) readOptions(j.at("options"), job);
  if (j.contains("registry")) job->registry = j.at("registry").get<std::map<std::string, int>>();
  if (j.contains("job_flags")) job->jobFlags = readFlags(j.at("job_flags"));
  job->consistencyGroup = j.value("consistency_group", false);
  job->groupSnapId = j.value("group_snap_id", 0);
  if (j.contains("values")) {
    for (auto it = j.at("values").begin(); it != j.at("values").end(); ++it)
      job->values[std::stoi(it.key())] = it->get<int>();
  }
  job->operationId = j.value("operation_id", job->operationId);
  job->mountId = j.value("mount_id", job->mountId);
  if (j.contains("host")) {
    const json& h = j.at("host");
    job->hostName = h.value("name", job->hostName);
    job->initiators.fc = readStrings(h, "fc");
    job->initiators.iscsi = readStrings(h, "iscsi");
    job->discoveryDelay = h.value("discovery_delay", 0);
  }
  job->unreachableArrays = j.value("unreachable_arrays", false);
  for (const auto& d : j.value("devices", json::array())) job->devices.push_back(readDevice(d));
  readHostDatabase(j, job);
  for (const auto& p : j.value("proxies", json::array())) {
    JobProxy proxy;
    proxy.name = p.at("name").get<std::string>();
    proxy.simulator = p.value("simulator", std::string());
    for (const auto& a : p.value("arrays", json::array())) proxy.arrays.push_back(readArray(a));
    job->proxies.push_back(std::move(proxy));
  }
}

}  // namespace

std::string jobPath(const Job& job, const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  return job.folder + "/" + path;
}

bool readJobFile(const std::string& path, Job* job, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read job file " + path;
    return false;
  }
  try {
    json j = json::parse(in, nullptr, true, /*ignore_comments=*/true);
    Job result;
    result.path = path;
    size_t slash = path.rfind('/');
    result.folder = slash == std::string::npos ? "." : path.substr(0, slash);
    readJob(j, &result);
    *job = std::move(result);
    return true;
  } catch (const std::exception& e) {
    *error = "job file " + path + " is not valid: " + e.what();
    return false;
  }
}

bool addSimulatorArrays(const std::string& arraysFile, std::vector<JobArray>* arrays,
                        std::string* caFile, std::string* error) {
  SimArrays sim;
  if (!readArraysFile(arraysFile, &sim, error)) return false;
  int next = 1;
  for (const JobArray& a : *arrays) next = std::max(next, a.hostId + 1);
  for (const SimArray& s : sim.arrays) {
    auto named = std::find_if(arrays->begin(), arrays->end(),
                              [&](const JobArray& j) { return j.name == s.name; });
    JobArray added;
    JobArray& a = named != arrays->end() ? *named : added;
    a.name = s.name;
    if (a.hostId < 0) a.hostId = next++;
    a.address = s.address;
    a.kind = s.kind;
    if (!s.users.empty()) {
      a.user = s.users.front().name;
      a.token = s.users.front().apiToken;
    }
    a.engineName = s.kind == "flashblade" ? "Pure Storage FlashBlade" : "Pure Storage FlashArray";
    if (named == arrays->end()) arrays->push_back(std::move(added));
  }
  if (caFile != nullptr) *caFile = sim.caFile;
  return true;
}

namespace {
// Array-info values are read with backslash escapes resolved, so a
// backslash is doubled. (A value ends at the next ",", escaped or not; only
// the password may hold commas, since it ends at ",engineName:".)
std::string escapeInfoValue(const std::string& v) {
  std::string out;
  for (char c : v) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}
}  // namespace

std::string arrayInfoString(const JobArray& a) {
  return "{hostid:" + std::to_string(a.hostId) + ",arrayId:" + escapeInfoValue(a.address) +
         ",hostUserName:" + escapeInfoValue(a.user) + ",hostPassword:" + escapeInfoValue(a.token) +
         ",engineName:" + escapeInfoValue(a.engineName) + "}";
}

}  // namespace kxsnap
