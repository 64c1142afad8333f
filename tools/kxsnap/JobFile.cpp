/*
 * Reads a job file (JSON with comments allowed) into a Job. readJobFile parses the text and hands
 * the root Field to readJob, which passes each section to its reader. Each reader calls allowOnly
 * so that a misspelled member fails rather than being ignored. Errors raised anywhere below are
 * caught once, in readJobFile, and turned into one message naming the file. addSimulatorArrays
 * merges a simulator's arrays into a job's array list, and arrayInfoString renders one array as
 * the array-info text.
 */
#include "JobFile.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>

#include "JsonFields.h"
#include "Simulator.h"
#include "SnapOptions.h"

namespace kxsnap {
namespace {

using nlohmann::json;

// Configuration values as texts: numbers and booleans are written out
// (true 1, false 0), as a host stores them.
std::map<std::string, std::string> readConfig(const Field& config) {
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : config.members()) {
    const json& v = value.json();
    if (v.is_string()) out[key] = v.get<std::string>();
    else if (v.is_boolean()) out[key] = v.get<bool>() ? "1" : "0";
    else out[key] = v.dump();
  }
  return out;
}

JobArray readArray(const Field& j) {
  j.allowOnly({"name", "hostid", "arrayId", "hostUserName", "hostPassword", "engineName", "kind",
               "aliases", "config"});
  JobArray a;
  a.name = j.at("name").text();
  // -1 marks a hostid that was not given; addSimulatorArrays assigns one to such an array.
  a.hostId = j.integer("hostid", -1);
  a.address = j.text("arrayId", "");  // none: a simulated array's registration
  a.user = j.text("hostUserName", "");
  a.token = j.text("hostPassword", "");
  // Without "engineName", the default from JobArray stays.
  a.engineName = j.text("engineName", a.engineName);
  a.kind = j.text("kind", "");
  a.aliases = j.texts("aliases");
  if (j.has("config")) a.config = readConfig(j.at("config"));
  return a;
}

JobRdm readRdm(const Field& j) {
  JobRdm rdm;
  rdm.given = true;
  j.allowOnly({"esx_host", "trailing_separator", "devices"});
  rdm.esxHost = j.text("esx_host", "");
  rdm.trailingSeparator = j.boolean("trailing_separator", true);
  const Field devices = j.at("devices");
  // "devices" is either one text, kept whole, or a list whose items are texts or {array, name}
  // volume references.
  if (devices.json().is_string()) {
    rdm.text = devices.text();
    return rdm;
  }
  for (const Field& e : devices.items()) {
    JobRdmEntry entry;
    if (e.json().is_string()) {
      entry.text = e.text();
    } else {
      entry.isVolume = true;
      e.allowOnly({"array", "name"});
      entry.volume = {e.at("array").text(), e.at("name").text()};
    }
    rdm.entries.push_back(std::move(entry));
  }
  return rdm;
}

// Page numbers as decimal or hex text ("0", "131", "0x83").
std::map<int, std::string> readInquiry(const Field& j) {
  std::map<int, std::string> pages;
  // Keys are page numbers as text; per the comment above, "131" and "0x83" name the same page.
  for (const auto& [page, text] : j.members()) pages[parseInteger(page, text.path(), 0)] = text.text();
  return pages;
}

JobDevice readDevice(const Field& j) {
  JobDevice d;
  j.allowOnly({"source", "wwn", "inquiry", "rdm", "volume", "device_flags", "client_type",
               "host_identifier", "reference_snap_uuid", "replication_copy"});
  d.source = j.text("source", "");
  // When both are given, "wwn" wins over "source".
  d.source = j.text("wwn", d.source);  // a device given by WWN is named by it
  if (j.has("inquiry")) d.inquiry = readInquiry(j.at("inquiry"));
  if (j.has("rdm")) d.rdm = readRdm(j.at("rdm"));
  if (j.has("volume")) {
    j.at("volume").allowOnly({"array", "name"});
    d.volumeArray = j.at("volume").at("array").text();
    d.volume = j.at("volume").at("name").text();
  }
  d.deviceFlags = j.unsignedNumber("device_flags", 0);
  d.clientType = j.integer("client_type", 0);
  d.hostIdentifier = j.text("host_identifier", "");
  d.referenceSnapUUID = j.text("reference_snap_uuid", "");
  d.replicationCopy = j.boolean("replication_copy", false);
  return d;
}

// A snap configuration option of a kind the host does not keep, or a
// count given as "two", would silently take the default.
void readOptions(const Field& options, Job* job) {
  std::vector<std::string> known;
  for (const SnapOption& o : snapOptions()) known.push_back(o.name);
  options.allowOnly(known);
  for (const auto& [key, value] : options.members()) {
    const json& v = value.json();
    // The search always succeeds, because allowOnly(known) has already rejected any key that is
    // not an option name.
    const bool integer = std::find_if(snapOptions().begin(), snapOptions().end(), [&](const SnapOption& o) {
                           return key == o.name;
                         })->integer;
    // Integer options take integers, or booleans as 1 or 0. A text option given an integer is
    // stored in optionInts, and a fraction or list fails below.
    if (integer && !v.is_number_integer() && !v.is_boolean())
      value.fail("must be an integer (or true or false), not " + v.dump());
    if (v.is_number_integer()) job->optionInts[key] = value.integer();
    else if (v.is_boolean()) job->optionInts[key] = v.get<bool>() ? 1 : 0;
    else if (v.is_string()) job->optionStrings[key] = v.get<std::string>();
    else value.fail("must be an integer, true or false, or a text");
  }
}

// The ESX server and what the host database keeps per array.
void readHostDatabase(const Field& j, Job* job) {
  if (j.has("esx")) {
    const Field e = j.at("esx");
    e.allowOnly({"name", "fc", "iscsi"});
    job->esx.name = e.at("name").text();
    job->esx.initiators.fc = e.texts("fc");
    job->esx.initiators.iscsi = e.texts("iscsi");
  }
  if (j.has("array_config")) {
    for (const auto& [array, config] : j.at("array_config").members()) {
      // Every array-config value must be a text, unlike the "config" of an array, which also takes
      // numbers and booleans.
      for (const auto& [key, value] : config.members()) job->arrayConfig[array][key] = value.text();
    }
  }
  if (j.has("array_names")) {
    for (const auto& [key, name] : j.at("array_names").members()) job->arrayNames[key] = name.text();
  }
}

void readHost(const Field& h, Job* job) {
  h.allowOnly({"name", "fc", "iscsi", "discovery_delay"});
  // The host name keeps the Job's default when "name" is absent.
  job->hostName = h.text("name", job->hostName);
  job->initiators.fc = h.texts("fc");
  job->initiators.iscsi = h.texts("iscsi");
  job->discoveryDelay = h.integer("discovery_delay", 0);
}

void readProxies(const Field& proxies, Job* job) {
  for (const Field& p : proxies.items()) {
    p.allowOnly({"name", "simulator", "registry", "arrays"});
    JobProxy proxy;
    proxy.name = p.at("name").text();
    proxy.simulator = p.text("simulator", "");
    if (p.has("registry"))
      for (const auto& [key, value] : p.at("registry").members()) proxy.registry[key] = value.integer();
    if (p.has("arrays"))
      for (const Field& a : p.at("arrays").items()) proxy.arrays.push_back(readArray(a));
    job->proxies.push_back(std::move(proxy));
  }
}

void readJob(const Field& j, Job* job) {
  j.allowOnly({"simulator", "arrays", "options", "registry", "job_flags", "consistency_group",
               "group_snap_id", "values", "operation_id", "mount_id", "host", "unreachable_arrays",
               "devices", "proxies", "host_faults", "esx", "array_config", "array_names"});
  job->simulator = j.text("simulator", "");
  if (j.has("arrays"))
    for (const Field& a : j.at("arrays").items()) job->arrays.push_back(readArray(a));
  if (j.has("options")) readOptions(j.at("options"), job);
  if (j.has("registry"))
    for (const auto& [key, value] : j.at("registry").members()) job->registry[key] = value.integer();
  job->jobFlags = j.unsignedNumber("job_flags", 0);
  job->consistencyGroup = j.boolean("consistency_group", false);
  job->groupSnapId = j.integer("group_snap_id", 0);
  if (j.has("values")) {
    for (const auto& [key, value] : j.at("values").members())
      job->values[parseInteger(key, value.path())] = value.integer();
  }
  // Without these members, operationId and mountId keep the Job's defaults.
  job->operationId = j.unsignedNumber("operation_id", job->operationId);
  job->mountId = j.integer("mount_id", job->mountId);
  if (j.has("host")) readHost(j.at("host"), job);
  job->unreachableArrays = j.boolean("unreachable_arrays", false);
  if (j.has("devices"))
    for (const Field& d : j.at("devices").items()) job->devices.push_back(readDevice(d));
  readHostDatabase(j, job);
  // Proxies are read before the host faults because a fault's "host" is checked against their
  // names.
  if (j.has("proxies")) readProxies(j.at("proxies"), job);
  if (j.has("host_faults")) {
    std::vector<std::string> proxies;
    for (const JobProxy& p : job->proxies) proxies.push_back(p.name);
    job->hostFaults = readHostFaults(j.at("host_faults"), proxies);
  }
}

}  // namespace

std::string jobPath(const Job& job, const std::string& path) {
  // Empty and absolute paths pass unchanged. A relative path is taken from the job file's folder,
  // so folder "jobs" with "sim.json" gives "jobs/sim.json".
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
    // A path without a slash means the job file lies in the current directory.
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
  // New host ids start above the highest given. For example, job arrays with hostid 1 and 4 leave
  // next at 5, so the simulator's unnumbered arrays get 5, 6 and so on.
  int next = 1;
  for (const JobArray& a : *arrays) next = std::max(next, a.hostId + 1);
  for (const SimArray& s : sim.arrays) {
    auto named = std::find_if(arrays->begin(), arrays->end(),
                              [&](const JobArray& j) { return j.name == s.name; });
    JobArray added;
    // A simulator array whose name matches a job array updates that entry in place and keeps its
    // hostid if one was given; otherwise a new entry is appended.
    JobArray& a = named != arrays->end() ? *named : added;
    a.name = s.name;
    if (a.hostId < 0) a.hostId = next++;
    a.address = s.address;
    a.kind = s.kind;
    // Credentials are replaced only when the simulator lists users, and then from the first user.
    if (!s.users.empty()) {
      a.user = s.users.front().name;
      a.token = s.users.front().apiToken;
    }
    // Any kind other than "flashblade" is given the FlashArray engine name.
    a.engineName = s.kind == "flashblade" ? "Pure Storage FlashBlade" : "Pure Storage FlashArray";
    if (named == arrays->end()) arrays->push_back(std::move(added));
  }
  // caFile may be null when the caller does not need the simulator's CA file.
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
    // Each backslash is doubled, so a\b becomes a\\b and reads back as a\b.
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}
}  // namespace

std::string arrayInfoString(const JobArray& a) {
  // For hostId 3, address "arr1", user "u", token "t" and engine "E" the result is
  // "{hostid:3,arrayId:arr1,hostUserName:u,hostPassword:t,engineName:E}".
  return "{hostid:" + std::to_string(a.hostId) + ",arrayId:" + escapeInfoValue(a.address) +
         ",hostUserName:" + escapeInfoValue(a.user) + ",hostPassword:" + escapeInfoValue(a.token) +
         ",engineName:" + escapeInfoValue(a.engineName) + "}";
}

}  // namespace kxsnap
