// The choice of protocol and version from an array's version list.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "KXPlatformConfig.h"
#include "RestVersion.h"

namespace {

std::vector<std::string> range(int major, int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back(std::to_string(major) + "." + std::to_string(i));
  return out;
}

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(RestVersion, ChoiceTable) {
  using P = RestPreference;
  struct Case {
    const char* what;
    std::vector<std::string> offered;
    P preference;
    RestProtocol protocol;
    std::string version;
  } cases[] = {
      {"1.x and 2.x: 1.x as before", join(range(1, 0, 19), range(2, 0, 26)), P::kAuto,
       RestProtocol::kRest1, "1.4"},
      {"2.x only, with a gap", join(range(2, 0, 11), range(2, 13, 15)), P::kAuto,
       RestProtocol::kRest2, "2.15"},
      {"numeric, not text order", {"2.9", "2.10"}, P::kAuto, RestProtocol::kRest2, "2.10"},
      {"any order", {"2.26", "2.5", "2.11"}, P::kAuto, RestProtocol::kRest2, "2.26"},
      {"above the tested ones skipped", {"2.4", "2.27", "2.40"}, P::kAuto, RestProtocol::kRest2,
       "2.4"},
      {"malformed entries ignored", {"two", "2.", ".5", "2.5x", "2.6"}, P::kAuto,
       RestProtocol::kRest2, "2.6"},
      {"1.x without 1.4, no usable 2.x", {"1.19", "2.3"}, P::kAuto, RestProtocol::kNone, ""},
      {"2.x below the floor", range(2, 0, 3), P::kAuto, RestProtocol::kNone, ""},
      {"only newer than tested", {"2.27", "2.30"}, P::kAuto, RestProtocol::kNone, ""},
      {"nothing offered", {}, P::kAuto, RestProtocol::kNone, ""},
      {"1.x forced on a 2.x-only array", range(2, 0, 26), P::kForce1, RestProtocol::kRest1,
       "1.4"},
      {"2.x forced on a 1.x and 2.x array", join(range(1, 0, 19), range(2, 0, 12)), P::kForce2,
       RestProtocol::kRest2, "2.12"},
      {"2.x forced on a 1.x-only array", range(1, 0, 19), P::kForce2, RestProtocol::kNone, ""},
  };
  for (const Case& c : cases) {
    RestChoice choice = chooseRestVersion(c.offered, c.preference, "fa9");
    EXPECT_EQ(choice.protocol, c.protocol) << c.what;
    EXPECT_EQ(choice.version, c.version) << c.what;
    if (c.protocol == RestProtocol::kNone) {
      EXPECT_NE(choice.error.find("Array [fa9] offers REST API versions [" +
                                  joinVersions(c.offered) + "]"),
                std::string::npos)
          << choice.error;
      EXPECT_NE(choice.error.find("from 2.4 to 2.26"), std::string::npos) << choice.error;
    } else {
      EXPECT_EQ(choice.error, "") << c.what;
    }
  }
}

TEST(RestVersion, ErrorNamesWhatIsNeeded) {
  EXPECT_EQ(chooseRestVersion({"2.0", "2.3"}, RestPreference::kAuto, "a").error,
            "Array [a] offers REST API versions [2.0, 2.3]; the plug-in needs REST 1.4 or a REST "
            "version from 2.4 to 2.26.");
  EXPECT_EQ(chooseRestVersion({}, RestPreference::kAuto, "a").error,
            "Array [a] offers REST API versions [none]; the plug-in needs REST 1.4 or a REST "
            "version from 2.4 to 2.26.");
  EXPECT_NE(chooseRestVersion({"1.4"}, RestPreference::kForce2, "a")
                .error.find("forced by the registry value nPureStorRestProtocol"),
            std::string::npos);
}

TEST(RestVersion, RegistryValueForcesAProtocol) {
  char name[] = "/tmp/kxtest-restreg-XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  kxplatform::setRegistryFile(name);
  struct Case {
    const char* text;
    RestPreference expected;
  } cases[] = {
      {"", RestPreference::kAuto},
      {"~Ferrowin/nPureStorRestProtocol = 1\n", RestPreference::kForce1},
      {"~Ferrowin/nPureStorRestProtocol = 2\n", RestPreference::kForce2},
      {"~Ferrowin/nPureStorRestProtocol = 0\n", RestPreference::kAuto},
      {"~Ferrowin/nPureStorRestProtocol = 3\n", RestPreference::kAuto},
      {"~Other/nPureStorRestProtocol = 2\n", RestPreference::kAuto},
  };
  for (const Case& c : cases) {
    std::ofstream(name, std::ios::trunc) << c.text;
    EXPECT_EQ(restPreferenceFromRegistry(), c.expected) << c.text;
  }
  kxplatform::setRegistryFile("");
  unlink(name);
}

}  // namespace
