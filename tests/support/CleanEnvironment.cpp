// Linked into every test program: it starts without the KX_ settings (and
// the kxsnap and test switches, KXSNAP_ and KXTEST_) of whoever runs it.
// The platform reads them on first use and every program a test starts
// (kxsnap, its proxy children, arraysim) inherits them, so an exported
// KX_HOSTLOG_LEVEL=-1 would silence the log lines tests look for. A test
// that needs a setting sets it itself. The family switches (KX_TEST_FA_REST,
// KX_TEST_FB_REST, tests/support/RestFamily.h) stay: CTest sets them to run
// the same tests once more, and only the test program reads them; so does
// KX_TEST_KXSNAP (kxsnapProgram in tests/support/EndToEnd.h), the cross stages' kxsnap.
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

bool isTestedSetting(const std::string& name) {
  if (name == "KX_TEST_FA_REST" || name == "KX_TEST_FB_REST" || name == "KX_TEST_KXSNAP") return false;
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
