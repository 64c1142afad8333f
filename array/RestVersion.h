// Which FlashArray REST protocol and version serve an array, chosen once per
// connection from the array's version list (GET /api/api_version).
//
// Versions compare numerically part by part ("2.10" is above "2.9"); the
// list may have gaps and be in any order; entries that are not MAJOR.MINOR
// are ignored. The rules, in order:
//   1. the registry value ~Ferrowin/nPureStorRestProtocol (kRegRestProtocol)
//      set to 1 forces REST 1.x, set to 2 forces REST 2.x; other values, or
//      none, choose by the list;
//   2. REST 1.x (standing version 1.4) when the list offers 1.4;
//   3. otherwise the highest offered 2.x from kRest2Floor to kRest2Highest
//      (the versions the plug-in is tested with);
//   4. otherwise no protocol: the connection fails with a text naming the
//      offered versions and the needed ones.
// Forcing 1.x uses 1.4 whatever the list says (the list is not even read);
// forcing 2.x still needs an offered version in the tested range.
#ifndef PURESTOR_RESTVERSION_H
#define PURESTOR_RESTVERSION_H

#include <string>
#include <vector>

enum class RestProtocol { kNone = 0, kRest1 = 1, kRest2 = 2 };

// The registry value's name (section "~Ferrowin") and its meanings.
extern const char kRegRestProtocol[];
enum class RestPreference { kAuto = 0, kForce1 = 1, kForce2 = 2 };

// 1.x standing version; 2.x range the plug-in is tested with.
extern const char kRest1Version[];
constexpr int kRest2Floor = 4;     // 2.4: first with replicate_now
constexpr int kRest2Highest = 26;  // highest 2.x tested

struct RestChoice {
  RestProtocol protocol = RestProtocol::kNone;
  std::string version;  // "1.4", "2.26"; empty with kNone
  std::string error;    // with kNone: why, naming offered and needed versions
};

// MAJOR.MINOR as two numbers; false for any other text.
bool parseRestVersion(const std::string& text, int* major, int* minor);

// The choice for an array offering `offered` (its address names it in the
// error text).
RestChoice chooseRestVersion(const std::vector<std::string>& offered, RestPreference preference,
                             const std::string& server);

// The registry setting: kAuto unless ~Ferrowin/nPureStorRestProtocol is 1 or 2.
RestPreference restPreferenceFromRegistry();

// "1.0, 1.1, 2.0" (as offered), or "none".
std::string joinVersions(const std::vector<std::string>& versions);

#endif  // PURESTOR_RESTVERSION_H
