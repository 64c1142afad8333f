// The opening every lifecycle driver shares, and its failed-end sweep.
#include "KXSODriver.h"

#include <gtest/gtest.h>

#include "FakeHost.h"
#include "KXSOCodes.h"
#include "KXSOPureStor.h"
#include "PureStorUtilsConfig.h"

namespace {

// Fixture for openDriver, the start shared by the drivers: two records at status 1, host operation
// id 42, and a proxy hook that answers with return code 1.
class Opening : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 2; ++i) util_.addRecord().state().status = 1;
    util_.state().operationId = 42;
    util_.setRemoteHook([this](kxhost::ModelOSUtil&, const std::string&) {
      util_.record(0).setMeta(KXSO::SM_MDT_REMOTE_EXEC_MSG, "1");
      return true;
    });
  }
  // Builds a create-type DriverCall and opens it. When openDriver returns true the caller goes on
  // and result is left alone; when it returns false, result holds the answer.
  bool open(bool localMode, int* result) {
    call_ = std::make_unique<kxso::DriverCall>(kxso::kOpCreate, util_.records(), util_.count(),
                                               &util_, localMode);
    return kxso::openDriver(*call_, KXSO::REMOTE_OP_SNAP, "Num of devs to be snapped-[%d]",
                            result);
  }
  kxtest::FakeOSUtil util_;
  std::unique_ptr<kxso::DriverCall> call_;
};

TEST_F(Opening, LocalCallWithoutProxyGoesOnAndLogsItsLines) {
  int result = -1;
  ASSERT_TRUE(open(true, &result));
  // Going on leaves result at -1, and the host's operation id is copied into the call.
  EXPECT_EQ(result, -1);
  EXPECT_EQ(call_->operationId, 42u);
  const auto& lines = util_.record(0).logLines();
  // Exactly two lines: the Beginning line, with the driver's name as context, then the count line
  // with %d filled by the record count 2.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].context, "Pure Storage FlashArray-CREATE");
  EXPECT_EQ(lines[0].text, "Beginning [Pure Storage FlashArray-CREATE] Mode[Local]");
  EXPECT_EQ(lines[1].text, "Num of devs to be snapped-[2]");
  EXPECT_TRUE(util_.state().remoteCalls.empty());
}

TEST_F(Opening, LocalCallWithProxyReturnsTheProxysResultAndDoesNothingLocally) {
  util_.record(0).setConfig(kCfgRemoteSnapProxy, "px9");
  int result = -1;
  EXPECT_FALSE(open(true, &result));
  EXPECT_EQ(result, 1);  // the proxy reported 1
  EXPECT_EQ(util_.state().remoteCalls, std::vector<std::string>{"px9"});
  EXPECT_TRUE(util_.record(0).hasLog("Sending request to Remote Snap PX:[px9]"));
  // Forwarding happens before the operation id is fetched, so getOperationId is never called.
  EXPECT_EQ(util_.state().calls["getOperationId"], 0);
  // The proxy's code is returned, but no record status is marked locally.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(util_.record(i).status(), 1);
}

TEST_F(Opening, RemoteCallNeverForwardsAgain) {
  util_.record(0).setConfig(kCfgRemoteSnapProxy, "px9");
  int result = -1;
  // With localMode false, the proxy option on record 0 is ignored and the log reads Remote.
  ASSERT_TRUE(open(false, &result));
  EXPECT_TRUE(util_.state().remoteCalls.empty());
  EXPECT_TRUE(util_.record(0).hasLog("Mode[Remote]"));
}

TEST_F(Opening, InvalidArgumentsReturnOneAndTouchNothing) {
  // A count of 0 is refused before anything is logged.
  kxso::DriverCall call(kxso::kOpCreate, util_.records(), 0, &util_, true);
  int result = -1;
  EXPECT_FALSE(kxso::openDriver(call, KXSO::REMOTE_OP_SNAP, "n-[%d]", &result));
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(util_.record(0).logLines().empty());
}

// resultByStatus gives 0 when every record has the status, 1 when none has it, and 2 when they are
// mixed: {5,0,6,5} against 5 gives 2.
TEST(FailedEnd, MarksOnlyUnfinishedRecordsAndSummarises) {
  kxtest::FakeOSUtil util;
  const int before[] = {5, 0, 6, 5};
  for (int s : before) util.addRecord().state().status = s;
  EXPECT_EQ(kxso::resultByStatus(util.records(), util.count(), 5), 2);
  // Every record not already at 5 is set to 6, so the 0 becomes 6 and the existing 6 stays.
  kxso::markUnfinished(util.records(), util.count(), 5, 6);
  const int after[] = {5, 6, 6, 5};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(util.record(i).status(), after[i]) << i;
  EXPECT_EQ(kxso::resultByStatus(util.records(), 2, 6), 2);
  EXPECT_EQ(kxso::resultByStatus(util.records() + 1, 2, 6), 0);
  EXPECT_EQ(kxso::resultByStatus(util.records() + 1, 2, 7), 1);
}

}  // namespace
