// Preparation work sent to a remote snapshot proxy: the comparison of one
// array (message 7, when the array's own option names a proxy), the array
// connection (10) and the pod processing (11). The reference host's proxy
// cannot serve these yet, so the model's remote hook plays the proxy.
#include <gtest/gtest.h>

#include "FakeHost.h"
#include "FakeHttp.h"
#include "PureStorUtilsConfig.h"
#include "PureStorUtilsIdentify.h"
#include "PureStorUtilsPods.h"
#include "PureStorUtilsRemote.h"

namespace {

// What the proxy found on the first record when it was asked.
struct Asked {
  std::string messageId;
  std::string request;
};

class ProxyForwarding : public ::testing::Test {
 protected:
  void SetUp() override {
    kxfakehttp::reset();
    for (int i = 0; i < 2; ++i) util_.addRecord().setSourceDevice("/dev/sd" + std::to_string(i));
    kxhost::ArrayEntry far;
    far.id = 5;
    far.name = "far-array";
    far.info = "{hostid:5,arrayId:10.9.8.7,hostUserName:u,hostPassword:p,engineName:e}";
    far.config[kCfgRemoteSnapProxy] = "px1";
    util_.addArray(far);
    // The proxy binds the record it was asked about and reports success.
    util_.setRemoteHook([this](kxhost::ModelOSUtil&, const std::string&) {
      Asked a;
      util_.record(0).getMetadataLargeString(KXSO::SM_MDT_REMOTE_MSG_ID, a.messageId);
      util_.record(0).getMetadataLargeString(KXSO::SM_MDT_REMOTE_JSON, a.request);
      asked_.push_back(a);
      short index = -1, mode = -1;
      std::string array, alias;
      if (getDetailsForMatchArrayRequest(a.request, index, array, alias, mode))
        util_.record(static_cast<size_t>(index)).setArrayIdentity(array.c_str());
      util_.record(0).setMeta(KXSO::SM_MDT_REMOTE_EXEC_MSG, "0");
      return true;
    });
  }

  kxtest::FakeOSUtil util_;
  std::vector<Asked> asked_;
};

TEST_F(ProxyForwarding, AnArrayBehindAProxyIsComparedThere) {
  EXPECT_EQ(matchArrayOp(util_.records(), util_.count(), &util_, 1, "far-array", "524a937011223300",
                         MATCH_BY_PORT, true),
            0);
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(util_.state().remoteCalls, std::vector<std::string>{"px1"});
  EXPECT_EQ(asked_[0].messageId, "7");
  short index = -1, mode = -1;
  std::string array, alias;
  ASSERT_EQ(getDetailsForMatchArrayRequest(asked_[0].request, index, array, alias, mode), 1);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(array, "far-array");
  EXPECT_EQ(alias, "524a937011223300");
  EXPECT_EQ(mode, MATCH_BY_PORT);
  EXPECT_EQ(util_.record(1).state().arrayId, 5);
  EXPECT_TRUE(kxfakehttp::requests().empty());  // nothing was sent from here
  for (short type :
       {KXSO::SM_MDT_REMOTE_MSG_ID, KXSO::SM_MDT_REMOTE_JSON, KXSO::SM_MDT_REMOTE_EXEC_MSG})
    EXPECT_FALSE(util_.record(0).hasMeta(type)) << type;
}

// On the proxy itself the comparison is made directly.
TEST_F(ProxyForwarding, TheProxyComparesDirectly) {
  EXPECT_EQ(matchArrayOp(util_.records(), util_.count(), &util_, 1, "far-array", "524a937011223300",
                         MATCH_BY_PORT, false),
            1);  // the recording client reaches no array
  EXPECT_TRUE(util_.state().remoteCalls.empty());
  ASSERT_FALSE(kxfakehttp::requests().empty());
  EXPECT_EQ(kxfakehttp::requests()[0].url, "https://10.9.8.7/api/1.4/auth/session");
}

TEST_F(ProxyForwarding, ConnectionAndPodProcessingGoToTheJobsProxy) {
  util_.record(0).setConfig(kCfgRemoteSnapProxy, "px9");
  EXPECT_EQ(arrayConnectOpForPreparePhase(util_.records(), util_.count(), &util_, true), 0);
  EXPECT_EQ(ProcessForPOD(util_.records(), util_.count(), &util_, true), 0);
  ASSERT_EQ(asked_.size(), 2u);
  EXPECT_EQ(asked_[0].messageId, "10");
  EXPECT_EQ(asked_[1].messageId, "11");
  EXPECT_EQ(asked_[0].request, "");
  EXPECT_EQ(util_.state().remoteCalls, (std::vector<std::string>{"px9", "px9"}));
  EXPECT_TRUE(kxfakehttp::requests().empty());
  EXPECT_TRUE(util_.copies().empty());
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(util_.record(i).status(), 0);
}

}  // namespace
