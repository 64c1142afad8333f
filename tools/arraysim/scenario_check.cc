/*
 * Checks a parsed scenario for what the type check cannot see: array names that are safe as file
 * names and distinct, volume names and 24-digit serials, 16-digit WWNs, unique host, group, pod
 * and file-system names, unique API tokens, and references to arrays the scenario declares.
 * checkScenario first runs checkScenarioMembers, so every member read below already has its JSON
 * type. It then gathers all array names before checking any array, so a reference may name an
 * array listed later. The first fault throws std::invalid_argument with the member's path built by
 * item.
 */
#include "scenario_check.h"

#include <cctype>
#include <set>
#include <stdexcept>

#include "fa_objects.h"
#include "model.h"
#include "scenario_schema.h"

namespace arraysim {

using nlohmann::json;

namespace {

[[noreturn]] void refuse(const std::string& member, const std::string& what) {
  throw std::invalid_argument("scenario: " + member + ": " + what);
}

// Builds the index part of a member path: item("arrays", 2) gives "arrays[2]", and nested calls
// yield paths such as "arrays[0].hosts[2]".
std::string item(const std::string& list, size_t i) { return list + "[" + std::to_string(i) + "]"; }

// Every member of list (at path at) must be a text; check gets each with
// its member path.
template <typename Check>
void eachText(const json& list, const std::string& at, Check check) {
  // The position k is kept so a fault names the exact entry; a non-text entry is refused before
  // check runs.
  for (size_t k = 0; k < list.size(); ++k) {
    if (!list[k].is_string()) refuse(item(at, k), "must be a text");
    check(list[k].get<std::string>(), item(at, k));
  }
}

// The members of a list member; nothing when absent.
const json& listAt(const json& parent, const char* key, const std::string& path) {
  // A single static empty list stands in for an absent member, so callers loop over it without a
  // special case; a parent that is not an object counts as absent.
  static const json empty = json::array();
  if (!parent.is_object() || !parent.contains(key)) return empty;
  if (!parent[key].is_array()) refuse(path + "." + key, "must be a list");
  return parent[key];
}

// A string member; "" when absent.
std::string textAt(const json& parent, const char* key, const std::string& path) {
  // An absent member and an empty text both yield "", so a caller that must tell them apart tests
  // contains() itself, as checkVolumes does for serial.
  if (!parent.is_object() || !parent.contains(key)) return "";
  if (!parent[key].is_string()) refuse(path + "." + key, "must be a text");
  return parent[key].get<std::string>();
}

bool hexDigits(const std::string& s, size_t count) {
  // The length must match exactly: "0a1b" fails for count 16 even though every character is hex.
  if (s.size() != count) return false;
  for (char c : s) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

void checkWwn(const std::string& wwn, const std::string& member) {
  // The text is normalized before counting, but the message quotes it as written so the scenario
  // entry can be found.
  if (!hexDigits(normalizeWwn(wwn), 16)) {
    refuse(member, "\"" + wwn + "\" is not a WWN of 16 hex digits");
  }
}

// Each non-empty `key` of the list's objects at most once.
void unique(const json& list, const char* key, const std::string& path, const char* what) {
  std::set<std::string> seen;
  for (size_t i = 0; i < list.size(); ++i) {
    std::string name = textAt(list[i], key, item(path, i));
    // Objects without the key, or with an empty value, are skipped; insert's second is false on a
    // repeat, so the later occurrence is the one reported.
    if (!name.empty() && !seen.insert(name).second) {
      refuse(item(path, i) + "." + key, std::string(what) + " " + name + " listed twice");
    }
  }
}

void checkUsers(const json& a, const std::string& path) {
  std::set<std::string> tokens;
  const json& users = listAt(a, "users", path);
  for (size_t i = 0; i < users.size(); ++i) {
    std::string token = textAt(users[i], "api_token", item(path + ".users", i));
    // The duplicate is reported by path only; the token itself never enters the message.
    if (!token.empty() && !tokens.insert(token).second) {
      refuse(item(path + ".users", i) + ".api_token", "the same token as an earlier user");
    }
  }
}

void checkVolumes(const json& a, const std::string& path) {
  const json& volumes = listAt(a, "volumes", path);
  for (size_t i = 0; i < volumes.size(); ++i) {
    std::string at = item(path + ".volumes", i);
    std::string name = textAt(volumes[i], "name", at);
    // A volume name must pass validObjectName and must also hold no dot.
    if (!name.empty() && (!validObjectName(name) || name.find('.') != std::string::npos)) {
      refuse(at + ".name", "\"" + name + "\" is not a valid volume name");
    }
    std::string serial = textAt(volumes[i], "serial", at);
    // The contains() guard allows an absent serial, while a present but empty one fails the
    // 24-digit test.
    if (volumes[i].contains("serial") && !hexDigits(serial, 24)) {
      refuse(at + ".serial", "\"" + serial + "\" is not 24 hex digits");
    }
  }
}

void checkInitiators(const json& a, const std::string& path) {
  const json& ports = listAt(a, "ports", path);
  for (size_t i = 0; i < ports.size(); ++i) {
    std::string at = item(path + ".ports", i);
    // A port's wwn is optional, so ports that give only iqn or portal are not checked here.
    if (ports[i].is_object() && ports[i].contains("wwn")) {
      checkWwn(textAt(ports[i], "wwn", at), at + ".wwn");
    }
  }
  const json& hosts = listAt(a, "hosts", path);
  unique(hosts, "name", path + ".hosts", "host");
  for (size_t i = 0; i < hosts.size(); ++i) {
    const std::string at = item(path + ".hosts", i);
    // checkWwn is passed directly as the callback, so every entry of a host's wwn list gets the
    // same 16-digit test under its own path.
    eachText(listAt(hosts[i], "wwn", at), at + ".wwn", checkWwn);
  }
}

// Protection-group targets and pod members name arrays of the scenario.
void checkReferences(const json& a, const std::string& path, const std::set<std::string>& arrays) {
  // arrays holds every array name of the scenario, the array being checked included, so a self
  // reference passes; "" is never in it because validArrayName refuses empty names.
  auto known = [&](const std::string& name, const std::string& member) {
    if (!arrays.count(name)) refuse(member, "unknown array " + name);
  };
  const json& groups = listAt(a, "pgroups", path);
  unique(groups, "name", path + ".pgroups", "protection group");
  for (size_t i = 0; i < groups.size(); ++i) {
    std::string at = item(path + ".pgroups", i) + ".targets";
    const json& targets = listAt(groups[i], "targets", item(path + ".pgroups", i));
    for (size_t k = 0; k < targets.size(); ++k) {
      // A target without a name reaches known as "" and is refused as an unknown array.
      known(textAt(targets[k], "name", item(at, k)), item(at, k) + ".name");
    }
  }
  const json& pods = listAt(a, "pods", path);
  unique(pods, "name", path + ".pods", "pod");
  for (size_t i = 0; i < pods.size(); ++i) {
    const std::string at = item(path + ".pods", i);
    eachText(listAt(pods[i], "arrays", at), at + ".arrays", known);
  }
  eachText(listAt(a, "replication_targets", path), path + ".replication_targets", known);
}

// Names of every array, each checked to be a safe file name, once.
std::set<std::string> arrayNames(const json& arrays) {
  std::set<std::string> names;
  for (size_t i = 0; i < arrays.size(); ++i) {
    std::string at = item("arrays", i);
    if (!arrays[i].is_object()) refuse(at, "must be an object");
    // A missing name reads as "" and fails validArrayName, so every array must carry one.
    std::string name = textAt(arrays[i], "name", at);
    if (!validArrayName(name)) refuse(at + ".name", "\"" + name + "\" is not a valid array name");
    if (!names.insert(name).second) refuse(at + ".name", "array " + name + " listed twice");
  }
  return names;
}

}  // namespace

bool validArrayName(const std::string& name) {
  // Length 1 to 63 with no leading dot. Example: "fa-1.lab" passes, ".hidden" fails on its first
  // character, "a/b" fails on the slash, and a 64-character name fails on length.
  if (name.empty() || name.size() > 63 || name[0] == '.') return false;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) || c == '-' || c == '_' || c == '.')) return false;
  }
  return true;
}

void checkScenario(const json& scenario) {
  // Spelling and JSON types come first, so the steps below may assume each member present has its
  // declared type.
  checkScenarioMembers(scenario);
  if (!scenario.is_object() || !scenario.contains("arrays") || !scenario["arrays"].is_array() ||
      scenario["arrays"].empty()) {
    refuse("arrays", "must be a non-empty list");
  }
  const json& arrays = scenario["arrays"];
  // All names are gathered before any array is checked so that forward references resolve.
  std::set<std::string> names = arrayNames(arrays);
  for (size_t i = 0; i < arrays.size(); ++i) {
    std::string at = item("arrays", i);
    const json& a = arrays[i];
    checkUsers(a, at);
    checkVolumes(a, at);
    checkInitiators(a, at);
    checkReferences(a, at, names);
    // File systems are checked only for repeated names.
    unique(listAt(a, "file_systems", at), "name", at + ".file_systems", "file system");
  }
}

}  // namespace arraysim
