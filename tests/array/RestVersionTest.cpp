// The choice of protocol and version from an array's version list.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "KXPlatformConfig.h"
#include "RestVersion.h"

namespace {

// Builds "major.from" to "major.to" inclusive; range(2, 0, 3) gives 2.0, 2.1, 2.2 and 2.3.
std::vector<std::string> range(int major, int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i <= to; ++i) out.push_back(std::to_string(major) + "." + std::to_string(i));
  return out;
}

// a is taken by value, so appending b never changes the caller's vector.
std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One row of a choice table: what is offered and preferred, what is chosen.
struct ChoiceCase {
  // Printed with every failed expectation so the row can be found.
  const char* what;
  std::vector<std::string> offered;
  RestPreference preference;
  RestProtocol protocol;
  std::string version;
};

TEST(RestVersion, ChoiceTable) {
  using P = RestPreference;
  // The rows show the rules. In auto mode 1.4 wins whenever it is offered. Otherwise the highest
  // 2.x from 2.4 to 2.26 is taken, compared as numbers. Entries not of the form digits.digits are
  // ignored. kForce1 yields 1.4 even when it is not offered. kForce2 takes the highest usable 2.x
  // even beside 1.4. Anything else gives kNone.
  const ChoiceCase cases[] = {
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
  for (const ChoiceCase& c : cases) {
    // "fa9" is only the array name quoted in the error text.
    RestChoice choice = chooseRestVersion(c.offered, c.preference, "fa9");
    EXPECT_EQ(choice.protocol, c.protocol) << c.what;
    EXPECT_EQ(choice.version, c.version) << c.what;
    // A failed choice must quote the offered list as joinVersions prints it, plus the accepted 2.x
    // range. A successful one must leave error empty.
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

// The exact wording: an empty list prints as "none", and a failure under kForce2 names the
// registry value that forced it.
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

// FlashBlades: 1.5 when offered, else 2.0 and up; three-part entries such
// as 1.8.1 count for nothing.
TEST(RestVersion, FlashBladeChoiceTable) {
  using P = RestPreference;
  // Same shape as the table above, but the fourth argument changes the limits: 1.5 replaces 1.4
  // and the 2.x floor drops to 2.0, while the ceiling stays 2.26.
  const ChoiceCase cases[] = {
      {"1.x and 2.x", join(join(range(1, 0, 8), {"1.8.1"}), range(2, 0, 8)), P::kAuto,
       RestProtocol::kRest1, "1.5"},
      {"2.x only", range(2, 0, 8), P::kAuto, RestProtocol::kRest2, "2.8"},
      {"the floor alone", {"2.0"}, P::kAuto, RestProtocol::kRest2, "2.0"},
      {"above the tested ones skipped", {"2.3", "2.27"}, P::kAuto, RestProtocol::kRest2, "2.3"},
      {"1.x without 1.5", {"1.0", "1.4", "1.8.1"}, P::kAuto, RestProtocol::kNone, ""},
      {"2.x forced on a blade offering both", join(range(1, 0, 12), range(2, 0, 26)),
       P::kForce2, RestProtocol::kRest2, "2.26"},
      {"1.x forced on a 2.x-only blade", range(2, 0, 26), P::kForce1, RestProtocol::kRest1,
       "1.5"},
  };
  for (const ChoiceCase& c : cases) {
    RestChoice choice = chooseRestVersion(c.offered, c.preference, "fb9", kFlashBladeRest);
    EXPECT_EQ(choice.protocol, c.protocol) << c.what;
    EXPECT_EQ(choice.version, c.version) << c.what;
  }
  EXPECT_EQ(chooseRestVersion({"1.0", "1.4"}, P::kAuto, "fb9", kFlashBladeRest).error,
            "Array [fb9] offers REST API versions [1.0, 1.4]; the plug-in needs REST 1.5 or a "
            "REST version from 2.0 to 2.26.");
}

// chooseAtConnect gets the list through a reader callback that fills the vector and returns false
// when it cannot. unread reports whether that happened.
TEST(RestVersion, AListThatCannotBeReadIsOneXUnlessTwoIsForced) {
  auto unreadable = [](std::vector<std::string>&) { return false; };
  int reads = 0;
  auto counted = [&](std::vector<std::string>& v) {
    ++reads;
    v = {"2.0", "2.5"};
    return true;
  };
  bool unread = false;
  // With auto and no list, the result falls back to the 1.x version of the table passed in, here
  // 1.5.
  RestChoice c = chooseAtConnect(RestPreference::kAuto, unreadable, "fb9", kFlashBladeRest, &unread);
  EXPECT_TRUE(unread);
  EXPECT_EQ(c.version, "1.5");
  c = chooseAtConnect(RestPreference::kForce2, unreadable, "fb9", kFlashBladeRest, &unread);
  EXPECT_EQ(c.protocol, RestProtocol::kNone);
  EXPECT_EQ(c.error, "Could not read the REST API versions of array [fb9]; REST 2.x is forced by "
                     "the registry value nPureStorRestProtocol.");
  // kForce1 needs no list: the reader is never called, and unread is cleared from the earlier
  // true.
  c = chooseAtConnect(RestPreference::kForce1, counted, "fb9", kFlashBladeRest, &unread);
  EXPECT_EQ(reads, 0);
  EXPECT_FALSE(unread);
  // Auto reads the list exactly once and picks 2.5, the highest within 2.0 to 2.26.
  c = chooseAtConnect(RestPreference::kAuto, counted, "fb9", kFlashBladeRest, &unread);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(c.version, "2.5");
}

TEST(RestVersion, RegistryValueForcesAProtocol) {
  // mkstemp replaces the X's and creates a unique file; only the name is needed, so the descriptor
  // is closed at once.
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
    // Each row truncates and rewrites the file before reading. Only the ~Ferrowin key with value 1
    // or 2 forces a protocol; 0, 3, another prefix or an empty file give kAuto.
    std::ofstream(name, std::ios::trunc) << c.text;
    EXPECT_EQ(restPreferenceFromRegistry(), c.expected) << c.text;
  }
  // Clears the registry path before the temporary file is removed.
  kxplatform::setRegistryFile("");
  unlink(name);
}

}  // namespace
