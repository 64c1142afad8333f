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

}  // namespace kxtest

#endif  // KXTEST_RESTFAMILY_H
