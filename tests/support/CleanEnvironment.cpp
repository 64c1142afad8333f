// Linked into every test program: it starts without the KX_ settings (and
// the kxsnap and test switches, KXSNAP_ and KXTEST_) of whoever runs it.
// The platform reads them on first use and every program a test starts
// (kxsnap, its proxy children, arraysim) inherits them, so an exported
// KX_HOSTLOG_LEVEL=-1 would silence the log lines tests look for. A test
// that needs a setting sets it itself.
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

bool isTestedSetting(const std::string& name) {
  for (const char* prefix : {"KX_", "KXSNAP_", "KXTEST_"})
    if (name.rfind(prefix, 0) == 0) return true;
  return false;
}

struct CleanEnvironment {
  CleanEnvironment() {
    std::vector<std::string> names;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
      const std::string text = *entry;
      const std::string name = text.substr(0, text.find('='));
      if (isTestedSetting(name)) names.push_back(name);
    }
    for (const std::string& name : names) unsetenv(name.c_str());
  }
} cleanEnvironment;

}  // namespace
