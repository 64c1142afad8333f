/*
 * Validates a scenario's shape against fixed tables: each Member list names the keys an object may
 * hold and the JSON type of each, and kObjects entries point to the table for their list items,
 * from kTop down through kArray. checkObject walks the keys the object actually has, so missing
 * members are allowed and only unknown or mistyped ones are refused. checkValue tests one value
 * and recurses into lists of objects. The first fault throws std::invalid_argument with the dotted
 * and indexed path of the member.
 */
#include "scenario_schema.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "NearestName.h"

namespace arraysim {

using nlohmann::json;

namespace {

enum class Type { kText, kInteger, kBool, kTexts, kObjects };

// items must be set on every kObjects entry, since checkValue dereferences it for them without a
// test.
struct Member {
  const char* name;
  Type type;
  const std::vector<Member>* items = nullptr;  // kObjects: the members of each item
};

const std::vector<Member> kUser{{"name", Type::kText}, {"api_token", Type::kText},
                                {"role", Type::kText}};
const std::vector<Member> kPort{{"name", Type::kText}, {"wwn", Type::kText}, {"iqn", Type::kText},
                                {"portal", Type::kText}};
const std::vector<Member> kVolume{{"name", Type::kText}, {"size", Type::kInteger}, {"serial", Type::kText}};
const std::vector<Member> kHost{{"name", Type::kText}, {"wwn", Type::kTexts}, {"iqn", Type::kTexts},
                                {"hgroup", Type::kText}, {"volumes", Type::kTexts}};
const std::vector<Member> kTarget{{"name", Type::kText}, {"allowed", Type::kBool}};
const std::vector<Member> kPGroup{{"name", Type::kText}, {"volumes", Type::kTexts},
                                  {"targets", Type::kObjects, &kTarget}};
const std::vector<Member> kPod{{"name", Type::kText}, {"arrays", Type::kTexts}};
const std::vector<Member> kFileSystem{{"name", Type::kText}, {"nfs", Type::kBool}, {"nfs_v4_1", Type::kBool},
                                      {"provisioned", Type::kInteger}};
const std::vector<Member> kNetIf{{"name", Type::kText}, {"address", Type::kText},
                                 {"services", Type::kTexts}};
const std::vector<Member> kArray{
    {"name", Type::kText},          {"kind", Type::kText},
    {"port", Type::kInteger},       {"id", Type::kText},
    {"version", Type::kText},       {"api_versions", Type::kTexts},
    {"page_size", Type::kInteger},  {"users", Type::kObjects, &kUser},
    {"safemode", Type::kBool},      {"replication_targets", Type::kTexts},
    {"ports", Type::kObjects, &kPort}, {"volumes", Type::kObjects, &kVolume},
    {"hosts", Type::kObjects, &kHost}, {"pgroups", Type::kObjects, &kPGroup},
    {"pods", Type::kObjects, &kPod},   {"file_systems", Type::kObjects, &kFileSystem},
    {"network_interfaces", Type::kObjects, &kNetIf}, {"certificate_names", Type::kText}};
const std::vector<Member> kTop{{"arrays", Type::kObjects, &kArray}};

[[noreturn]] void refuse(const std::string& member, const std::string& what) {
  throw std::invalid_argument("scenario: " + member + ": " + what);
}

// A linear search; the largest table, kArray, holds eighteen members.
const Member* find(const std::vector<Member>& known, const std::string& name) {
  for (const Member& m : known)
    if (name == m.name) return &m;
  return nullptr;
}

// The suggestion comes from the same table the key was looked up in, so it names a member valid at
// that depth.
std::string nearest(const std::vector<Member>& known, const std::string& name) {
  std::vector<std::string> names;
  for (const Member& m : known) names.push_back(m.name);
  return kxtools::nearestName(name, names);
}

// Declared ahead because checkValue and checkObject call each other for nested lists of objects.
void checkObject(const json& j, const std::vector<Member>& known, const std::string& path);

void checkValue(const json& v, const Member& m, const std::string& path) {
  switch (m.type) {
    case Type::kText:
      if (!v.is_string()) refuse(path, "must be a text, not " + v.dump());
      return;
    case Type::kInteger:
      // is_number_integer accepts signed and unsigned JSON integers but not 2.5, and a quoted "10"
      // is a string, so both are refused.
      if (!v.is_number_integer()) refuse(path, "must be an integer, not " + v.dump());
      return;
    case Type::kBool:
      if (!v.is_boolean()) refuse(path, "must be true or false, not " + v.dump());
      return;
    case Type::kTexts:
    case Type::kObjects:
      if (!v.is_array()) refuse(path, "must be a list");
      for (size_t i = 0; i < v.size(); ++i) {
        const std::string at = path + "[" + std::to_string(i) + "]";
        // Each item is checked under its own index, e.g. "arrays[0].volumes[3]", and object items
        // recurse into their table.
        if (m.type == Type::kTexts && !v[i].is_string()) refuse(at, "must be a text");
        if (m.type == Type::kObjects) checkObject(v[i], *m.items, at);
      }
      return;
  }
}

void checkObject(const json& j, const std::vector<Member>& known, const std::string& path) {
  // The root has an empty path, so a root that is not an object is reported as "(top)".
  if (!j.is_object()) refuse(path.empty() ? "(top)" : path, "must be an object");
  for (auto it = j.begin(); it != j.end(); ++it) {
    // Top-level keys take no leading dot, giving "arrays" and then "arrays[0].name".
    // nlohmann::json keeps object keys sorted by default, so when several faults exist the one
    // reported is the first in key order.
    const std::string at = path.empty() ? it.key() : path + "." + it.key();
    const Member* m = find(known, it.key());
    if (m == nullptr) refuse(at, "unknown member (nearest known: \"" + nearest(known, it.key()) + "\")");
    checkValue(it.value(), *m, at);
  }
}

}  // namespace

// The root is checked as an object whose only allowed member is the arrays list.
void checkScenarioMembers(const json& scenario) { checkObject(scenario, kTop, ""); }

}  // namespace arraysim
