// The proxy's handler of an NFS map request (message 12): the request is
// the index of the record to check, and a request that names no record
// must leave every record as it was.
#include <gtest/gtest.h>

#include "FakeHost.h"
#include "KXSOCodes.h"
#include "PureStorUtilsConfig.h"
#include "PureStorUtilsNFS.h"

namespace {

class NfsHandler : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      kxtest::FakeSnapInfo& r = util_.addRecord();
      r.setSourceDevice("type:nfs,lunuuid:fs" + std::to_string(i) + ",targethostname:10.0.0.5");
      r.setMeta(KXSO::SM_MDT_SNAP_UUID, "fs" + std::to_string(i) + "|||");
      r.state().snapUUID = "fs" + std::to_string(i) + ".SP-2-7-1700000000";
      r.state().status = 5;
    }
    // The proxy option travels with the records; the handler never uses it.
    util_.record(0).setConfig(kCfgRemoteSnapProxy, "px1");
  }
  void request(const std::string& text) { util_.record(0).setMeta(KXSO::SM_MDT_REMOTE_JSON, text); }
  std::vector<kxhost::RecordState> snapshot() {
    std::vector<kxhost::RecordState> out;
    for (int i = 0; i < 3; ++i) out.push_back(util_.record(i).state());
    return out;
  }
  static void expectUnchanged(const kxhost::RecordState& before, const kxhost::RecordState& after) {
    EXPECT_EQ(after.status, before.status);
    EXPECT_EQ(after.errorCode, before.errorCode);
    EXPECT_EQ(after.errorMessage, before.errorMessage);
    EXPECT_EQ(after.metadata, before.metadata);
    EXPECT_EQ(after.snapDeviceName, before.snapDeviceName);
  }

  kxtest::FakeOSUtil util_;
};

TEST_F(NfsHandler, ARequestThatNamesNoRecordFailsAndChangesNothing) {
  for (const char* text : {"", "abc", "-1", "3", "1x", "1.5", "99999999999999999999"}) {
    SCOPED_TRACE(text);
    request(text);
    std::vector<kxhost::RecordState> before = snapshot();
    EXPECT_EQ(HandleRemoteNFSMap(util_.records(), util_.count(), &util_), 1);
    std::vector<kxhost::RecordState> after = snapshot();
    for (int i = 0; i < 3; ++i) expectUnchanged(before[i], after[i]);
  }
  EXPECT_TRUE(util_.state().remoteCalls.empty());
}

TEST_F(NfsHandler, AMissingRequestFails) {
  EXPECT_EQ(HandleRemoteNFSMap(util_.records(), util_.count(), &util_), 1);
  EXPECT_TRUE(util_.record(0).hasLog("Failed to get the request metadata of type [91]"));
}

// The record named is checked here, not forwarded again: without an array
// to reach, that record alone fails on its client.
TEST_F(NfsHandler, TheNamedRecordIsCheckedLocally) {
  request("1");
  std::vector<kxhost::RecordState> before = snapshot();
  EXPECT_EQ(HandleRemoteNFSMap(util_.records(), util_.count(), &util_), 1);
  EXPECT_TRUE(util_.state().remoteCalls.empty());
  EXPECT_EQ(util_.record(1).status(), KXSO::MAP_FAILED);
  EXPECT_EQ(util_.record(1).errorCode(), KXSO::ERR_MAP_PREPARATION);
  EXPECT_EQ(util_.record(1).errorMessage().rfind("Error in initializing Pure Stor API.", 0), 0u);
  expectUnchanged(before[2], util_.record(2).state());
  EXPECT_EQ(util_.record(0).status(), before[0].status);
}

}  // namespace
