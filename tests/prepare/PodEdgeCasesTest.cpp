// Pod preparation where the host or the pod layout is unusual, which the
// reference host cannot be made to play: records whose name or metadata
// the host cannot give, pods whose member lists differ, three arrays. An
// in-process simulator serves three FlashArrays; the host is the model.
#include <gtest/gtest.h>

#include "FakeHost.h"
#include "KXPlatformConfig.h"
#include "PureStorUtilsPods.h"
#include "SimClient.h"

namespace {

using nlohmann::json;

json threeArrays() {
  json arrays = json::array();
  for (int i = 1; i <= 3; ++i) {
    const std::string name = "fa-" + std::to_string(i);
    json pods = {{{"name", "trio"}, {"arrays", {"fa-1", "fa-2", "fa-3"}}}};
    if (i < 3) pods.push_back({{"name", "duo"}, {"arrays", {"fa-1", "fa-2"}}});
    json a = {{"name", name},
              {"kind", "flasharray"},
              {"id", std::to_string(i) + "0000000-aaaa-bbbb-cccc-dddddddddddd"},
              {"users", {{{"name", "pureuser"}, {"api_token", "tok-" + name}}}},
              {"pods", pods}};
    if (i == 1) a["volumes"] = {{{"name", "duo::v1"}}, {{"name", "trio::v2"}}};
    arrays.push_back(a);
  }
  return {{"arrays", arrays}};
}

class PodEdgeCases : public ::testing::Test {
 protected:
  void SetUp() override {
    kxplatform::setHttpCaFile(sim_.ca());
    for (int i = 1; i <= 3; ++i) {
      const std::string name = "fa-" + std::to_string(i);
      util_.addArray(name, "{hostid:" + std::to_string(i) +
                               ",arrayId:127.0.0.1:" + std::to_string(sim_.port(name)) +
                               ",hostUserName:pureuser,hostPassword:tok-" + name +
                               ",engineName:Pure Storage FlashArray}");
    }
  }
  void TearDown() override {
    for (int i = 1; i <= 3; ++i)
      EXPECT_EQ(sim_.sim().fleet().find("fa-" + std::to_string(i))->sessions.count(), 0u);
  }
  // A record of fa-1 whose metadata names the volume.
  kxtest::FakeSnapInfo& deviceOn(const std::string& volume) {
    kxtest::FakeSnapInfo& r = util_.addRecord();
    r.setSourceDevice("/dev/pod" + std::to_string(util_.count()));
    r.setMeta(KXSO::SM_MDT_SNAP_UUID, volume + "|AAAA");
    r.state().status = KXSO::DEVICE_PREPARED;
    EXPECT_EQ(r.setArrayIdentity("fa-1"), 0);
    return r;
  }

  simtest::SimFixture sim_{threeArrays()};
  kxtest::FakeOSUtil util_;
};

// The last record's pod has three members, so two copy lists are made; the
// first record's pod has only one further member for them.
TEST_F(PodEdgeCases, NoMemberArrayLeftFailsOnThatRecordAndBindsNothingToIt) {
  kxtest::FakeSnapInfo& duo = deviceOn("duo::v1");
  kxtest::FakeSnapInfo& trio = deviceOn("trio::v2");
  EXPECT_EQ(ProcessForPOD(util_.records(), util_.count(), &util_, true), 1);
  ASSERT_EQ(util_.copies().size(), 2u);
  EXPECT_EQ(duo.errorMessage(),
            "Pod processing failed - no array of the Pod is left for the clone snap device of "
            "volume [duo::v1]");
  EXPECT_EQ(trio.errorCode(), 0);
  auto* stranded = static_cast<kxtest::FakeSnapInfo*>(util_.copies()[1][0]);
  EXPECT_EQ(stranded->status(), KXSO::PREPARE_FAILED);
  EXPECT_EQ(stranded->state().deviceFlags & KXSO::DEV_FLAG_SECONDARY_ARRAY_BOUND, 0u);
  auto* bound = static_cast<kxtest::FakeSnapInfo*>(util_.copies()[0][0]);
  EXPECT_EQ(bound->status(), KXSO::DEVICE_PREPARED);
  EXPECT_EQ(bound->state().arrayId, 2);
}

TEST_F(PodEdgeCases, NoRecordSurveyedMakesNoCopies) {
  for (int i = 0; i < 2; ++i) deviceOn("trio::v2").failOn("getSourceDeviceName");
  EXPECT_EQ(ProcessForPOD(util_.records(), util_.count(), &util_, true), 1);
  EXPECT_TRUE(util_.copies().empty());
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(util_.record(i).errorCode(), KXSO::ERR_SOURCE_DEVICE_NAME);
    EXPECT_EQ(util_.record(i).status(), KXSO::DEVICE_PREPARED);
  }
  EXPECT_TRUE(util_.record(0).hasLog("Pod processing failed - no device could be surveyed"));
}

}  // namespace
