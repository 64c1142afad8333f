// The end-to-end families run twice: on the scenarios as written, and, when
// KX_TEST_FA_REST is "2", on FlashArrays that announce REST 2.x only (with
// short pages, so that every listing follows continuation tokens). CTest
// registers both (label rest2 for the second); the tests are the same.
#ifndef KXTEST_RESTFAMILY_H
#define KXTEST_RESTFAMILY_H

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

namespace kxtest {

inline bool rest2Family() {
  const char* v = std::getenv("KX_TEST_FA_REST");
  return v != nullptr && std::string(v) == "2";
}

// 2.0 ... 2.26 without 2.12, as a 2.x-only array announces them.
inline nlohmann::json rest2Versions() {
  nlohmann::json v = nlohmann::json::array();
  for (int i = 0; i <= 26; ++i) {
    if (i != 12) v.push_back("2." + std::to_string(i));
  }
  return v;
}

inline nlohmann::json rest1Versions() {
  nlohmann::json v = nlohmann::json::array();
  for (int i = 0; i <= 19; ++i) v.push_back("1." + std::to_string(i));
  return v;
}

// A FlashArray of a scenario made 2.x-only or 1.x-only.
inline void announceOnly(nlohmann::json& array, int major) {
  array["api_versions"] = major == 2 ? rest2Versions() : rest1Versions();
  if (major == 2) array["page_size"] = 2;
}

// Every FlashArray of the scenario ({"arrays": [...]}, or the list itself)
// made 2.x-only in the rest2 family; unchanged otherwise.
inline void applyRestFamily(nlohmann::json& scenario) {
  if (!rest2Family()) return;
  nlohmann::json& arrays = scenario.is_array() ? scenario : scenario["arrays"];
  for (auto& a : arrays) {
    if (a.value("kind", "") == "flasharray") announceOnly(a, 2);
  }
}

// A request as the array's log shows it in the running family: its method
// and a regular expression on its target. Names in them are given as
// regular expressions (a literal "." as "\\.").
struct Wire {
  std::string method, path;
};
inline Wire onWire(Wire rest1, Wire rest2) { return rest2Family() ? rest2 : rest1; }

// Per-volume snapshots taken in one request.
inline Wire snapshotCreate() {
  return onWire({"POST", "^/api/1\\.4/volume$"},
                {"POST", "^/api/2\\.26/volume-snapshots\\?source_names="});
}
inline Wire groupSnapshotCreate() {
  return onWire({"POST", "^/api/1\\.4/pgroup$"},
                {"POST", "^/api/2\\.26/protection-group-snapshots\\?source_names="});
}
// One snapshot asked for by name (its serial).
inline Wire snapshotByName(const std::string& name) {
  return onWire({"GET", "^/api/1\\.4/volume/" + name + "\\?snap=true$"},
                {"GET", "^/api/2\\.26/volume-snapshots\\?names=" + name + "$"});
}
// The snapshots of a volume.
inline Wire snapshotsOf(const std::string& volume) {
  return onWire({"GET", "^/api/1\\.4/volume/" + volume + "\\?snap=true$"},
                {"GET", "^/api/2\\.26/volume-snapshots\\?destroyed=false&source_names=" + volume +
                            "$"});
}
inline Wire groupSnapshotDestroy(const std::string& name) {
  return onWire({"DELETE", "^/api/1\\.4/pgroup/" + name + "$"},
                {"PATCH", "^/api/2\\.26/protection-group-snapshots\\?names=" + name + "$"});
}
// A volume made or refreshed from a snapshot.
inline Wire volumeCopy(const std::string& volume) {
  return onWire({"POST", "^/api/1\\.4/volume/" + volume + "$"},
                {"POST", "^/api/2\\.26/volumes\\?names=" + volume + "(&|$)"});
}
// A group's volumes changed (2.x: the added ones).
inline Wire groupVolumesChange(const std::string& group) {
  return onWire({"PUT", "^/api/1\\.4/pgroup/" + group + "$"},
                {"POST", "^/api/2\\.26/protection-groups/volumes\\?group_names=" + group + "&"});
}
// Replication into SOURCE:GROUP allowed on the target.
inline Wire groupAllow(const std::string& replica) {
  return onWire({"PUT", "^/api/1\\.4/pgroup/" + replica + "$"},
                {"PATCH", "^/api/2\\.26/protection-groups/targets\\?group_names=" + replica + "$"});
}
// The login.
inline Wire login() {
  return onWire({"POST", "auth/session"}, {"POST", "^/api/2\\.26/login$"});
}

}  // namespace kxtest

#endif  // KXTEST_RESTFAMILY_H
