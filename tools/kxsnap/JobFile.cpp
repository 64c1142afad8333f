#include "JobFile.h"

#include <fstream>
#include <nlohmann/json.hpp>

#include "JsonFields.h"
#include "Simulator.h"

namespace kxsnap {
namespace {

using nlohmann::json;

JobArray readArray(const Field& j) {
  JobArray a;
  a.name = j.at("name").text();
  a.hostId = j.integer("hostid", -1);
  a.address = j.at("arrayId").text();
  a.user = j.text("hostUserName", "");
  a.token = j.text("hostPassword", "");
  a.engineName = j.text("engineName", a.engineName);
  a.kind = j.text("kind", "");
  a.aliases = j.texts("aliases");
  if (j.has("config")) {
    for (const auto& [key, value] : j.at("config").members()) a.config[key] = value.text();
  }
  return a;
}

JobDevice readDevice(const Field& j) {
  JobDevice d;
  d.source = j.text("source", "");
  if (j.has("volume")) {
    d.volumeArray = j.at("volume").at("array").text();
    d.volume = j.at("volume").at("name").text();
  }
  d.deviceFlags = j.unsignedNumber("device_flags", 0);
  d.clientType = j.integer("client_type", 0);
  d.hostIdentifier = j.text("host_identifier", "");
  return d;
}

void readOptions(const Field& options, Job* job) {
  for (const auto& [key, value] : options.members()) {
    const json& v = value.json();
    if (v.is_number_integer()) job->optionInts[key] = value.integer();
    else if (v.is_boolean()) job->optionInts[key] = v.get<bool>() ? 1 : 0;
    else if (v.is_string()) job->optionStrings[key] = v.get<std::string>();
    else value.fail("must be an integer, true or false, or a text");
  }
}

void readJob(const Field& j, Job* job) {
  job->simulator = j.text("simulator", "");
  if (j.has("arrays"))
    for (const Field& a : j.at("arrays").items()) job->arrays.push_back(readArray(a));
  if (j.has("options")) readOptions(j.at("options"), job);
  if (j.has("registry"))
    for (const auto& [key, value] : j.at("registry").members()) job->registry[key] = value.integer();
  job->jobFlags = j.unsignedNumber("job_flags", 0);
  if (j.has("values")) {
    for (const auto& [key, value] : j.at("values").members())
      job->values[parseInteger(key, value.path())] = value.integer();
  }
  job->operationId = j.unsignedNumber("operation_id", job->operationId);
  job->mountId = j.integer("mount_id", job->mountId);
  if (j.has("host")) {
    const Field h = j.at("host");
    job->hostName = h.text("name", job->hostName);
    job->initiators.fc = h.texts("fc");
    job->initiators.iscsi = h.texts("iscsi");
  }
  if (j.has("devices"))
    for (const Field& d : j.at("devices").items()) job->devices.push_back(readDevice(d));
  if (!j.has("proxies")) return;
  for (const Field& p : j.at("proxies").items()) {
    JobProxy proxy;
    proxy.name = p.at("name").text();
    proxy.simulator = p.text("simulator", "");
    if (p.has("arrays"))
      for (const Field& a : p.at("arrays").items()) proxy.arrays.push_back(readArray(a));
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
    json j = parseJson(in, /*comments=*/true);
    Job result;
    result.path = path;
    size_t slash = path.rfind('/');
    result.folder = slash == std::string::npos ? "." : path.substr(0, slash);
    readJob(Field(j, ""), &result);
    *job = std::move(result);
    return true;
  } catch (const std::exception& e) {
    *error = fileError(path, e);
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
    JobArray a;
    a.name = s.name;
    a.hostId = next++;
    a.address = s.address;
    a.kind = s.kind;
    if (!s.users.empty()) {
      a.user = s.users.front().name;
      a.token = s.users.front().apiToken;
    }
    a.engineName = s.kind == "flashblade" ? "Pure Storage FlashBlade" : "Pure Storage FlashArray";
    arrays->push_back(std::move(a));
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
