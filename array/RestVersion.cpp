/*
 * Chooses the REST protocol and version from the versions an array offers and the registry
 * preference. parseRestVersion is the one parser used by both list checks. chooseRestVersion tries
 * 1.x first (when forced, or in auto mode when the standing version is offered), then the highest
 * tested 2.x, and otherwise returns a choice whose only content is the error text.
 */
#include "RestVersion.h"

#include <cctype>

#include "KXPlatformInfo.h"

const char kRegRestProtocol[] = "nPureStorRestProtocol";
const char kRest1Version[] = "1.4";

namespace {

bool parseNumber(const std::string& text, int* out) {
  // At most six digits keep n below 1,000,000, so the int cannot overflow; signs and blanks fail
  // the digit test.
  if (text.empty() || text.size() > 6) return false;
  int n = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    n = n * 10 + (c - '0');
  }
  *out = n;
  return true;
}

// The highest offered 2.x in the tested range, or -1.
int highestUsable2x(const std::vector<std::string>& offered) {
  int best = -1;
  for (const std::string& v : offered) {
    int major = 0, minor = 0;
    // Minors compare as numbers, so "2.10" (10) beats "2.9" (9); entries such as "2" or "2.x" are
    // skipped.
    if (!parseRestVersion(v, &major, &minor) || major != 2) continue;
    if (minor >= kRest2Floor && minor <= kRest2Highest && minor > best) best = minor;
  }
  return best;
}

bool offers1x(const std::vector<std::string>& offered) {
  int wantMajor = 0, wantMinor = 0;
  // The result is not checked because kRest1Version is a fixed constant that parses.
  parseRestVersion(kRest1Version, &wantMajor, &wantMinor);
  for (const std::string& v : offered) {
    int major = 0, minor = 0;
    if (parseRestVersion(v, &major, &minor) && major == wantMajor && minor == wantMinor) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool parseRestVersion(const std::string& text, int* major, int* minor) {
  size_t dot = text.find('.');
  if (dot == std::string::npos) return false;
  // Only the first dot splits the text, so "2.10.1" fails: its minor part "10.1" holds a
  // non-digit.
  return parseNumber(text.substr(0, dot), major) && parseNumber(text.substr(dot + 1), minor);
}

std::string joinVersions(const std::vector<std::string>& versions) {
  if (versions.empty()) return "none";
  std::string out;
  for (const std::string& v : versions) out += (out.empty() ? "" : ", ") + v;
  return out;
}

RestChoice chooseRestVersion(const std::vector<std::string>& offered, RestPreference preference,
                             const std::string& server) {
  RestChoice choice;
  // In auto mode 1.x wins even when a usable 2.x is also offered; kForce2 skips this check
  // entirely.
  if (preference == RestPreference::kForce1 ||
      (preference == RestPreference::kAuto && offers1x(offered))) {
    choice.protocol = RestProtocol::kRest1;
    choice.version = kRest1Version;
    return choice;
  }
  int minor = highestUsable2x(offered);
  // Example in auto mode with {"1.2", "2.3", "2.17", "2.30"}: 1.4 is not offered, 2.3 is below the
  // floor and 2.30 is above the highest, so the choice is "2.17".
  if (minor >= 0) {
    choice.protocol = RestProtocol::kRest2;
    choice.version = "2." + std::to_string(minor);
    return choice;
  }
  const std::string needed =
      preference == RestPreference::kForce2
          ? "a REST version from 2." + std::to_string(kRest2Floor) + " to 2." +
                std::to_string(kRest2Highest) + " (REST 2.x forced by the registry value " +
                kRegRestProtocol + ")"
          : std::string("REST ") + kRest1Version + " or a REST version from 2." +
                std::to_string(kRest2Floor) + " to 2." + std::to_string(kRest2Highest);
  choice.error = "Array [" + server + "] offers REST API versions [" + joinVersions(offered) +
                 "]; the plug-in needs " + needed + ".";
  return choice;
}

RestPreference restPreferenceFromRegistry() {
  int value = 0;
  // An unreadable value means auto, and so does any value other than 1 or 2.
  if (!KXPlatformInfo::getRegInt("~Ferrowin", kRegRestProtocol, &value)) {
    return RestPreference::kAuto;
  }
  if (value == 1) return RestPreference::kForce1;
  if (value == 2) return RestPreference::kForce2;
  return RestPreference::kAuto;
}
