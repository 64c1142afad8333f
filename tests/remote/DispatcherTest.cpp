// The proxy's dispatcher: every message id reaches its handler, which runs
// with the local-call flag false even where a proxy is configured, and the
// result comes back as the exchange's return code.
#include <gtest/gtest.h>

#include "FakeHost.h"
#include "KXSOCodes.h"
#include "KXSOEntryPoints.h"
#include "PureStorUtilsConfig.h"
#include "PureStorUtilsRemote.h"

namespace {

// One dispatcher case: the id written under SM_MDT_REMOTE_MSG_ID, an optional request, and a log
// line that only the matching handler writes, in remote mode.
struct IdCase {
  int id;
  const char* request;  // type 91, when the handler reads one
  const char* opening;  // the handler's first line
};

// Ids 1 to 12, one per handler. Id 7 names record 1 so matchArrayOp has a record to log on. Id 8
// carries one initiator list, and id 12 carries a bare record index. Every opening reads
// Mode[Remote] or Call Mode[Remote], which shows the dispatcher passed the local-call flag as
// false.
const IdCase kIds[] = {
    {1, nullptr, "Beginning [Pure Storage FlashArray-RECON] Mode[Remote]"},
    {2, nullptr, "Beginning [Pure Storage FlashArray-PREPARE-REMOTE] Mode[Remote]"},
    {3, nullptr, "Beginning [Pure Storage FlashArray-CREATE] Mode[Remote]"},
    {4, nullptr, "Beginning [Pure Storage FlashArray-POST-SNAP] Mode[Remote]"},
    {5, nullptr, "Beginning [Pure Storage FlashArray-DELETE] Mode[Remote]"},
    {6, nullptr, "Beginning [Pure Storage FlashArray-REVERT] Mode[Remote]"},
    {7, R"({"DeviceIdx":1,"Array":"fa1","Alias":"p1","MatchArrayMode":1})",
     "Beginning [matchArrayOp] MatchMode[1] Call Mode[Remote]"},
    {8, R"({"LocalWwpn":["21000024ff4c0a1b"]})", "Beginning [arrayMapOp] Mode[Remote]"},
    {9, nullptr, "Beginning [arrayUnMapOp] Mode[Remote]"},
    {10, nullptr, "Beginning [arrayConnectOpForPreparePhase] Mode[Remote]"},
    {11, nullptr, "Beginning [ProcessForPOD] Mode[Remote]"},
    {12, "1", "Beginning [ArrayMapOPForNFS] Mode[Remote]"},
};

// Two records configured to forward everywhere; no array answers.
class Dispatcher : public ::testing::Test {
 protected:
  // Both records and the array name the proxy px-again, so a handler that honoured the option
  // would forward and show up in remoteCalls; status 3 is the untouched value later tests check.
  void SetUp() override {
    for (int i = 0; i < 2; ++i) {
      kxtest::FakeSnapInfo& r = util_.addRecord();
      // Record 0 names a device path and record 1 an nfs-style source, so both device shapes are
      // present.
      r.setSourceDevice(i == 0 ? "/dev/kx-none" : "{type:nfs,targethostname:h,lunuuid:fs1,}");
      r.setConfig(kCfgRemoteSnapProxy, "px-again");
      r.setMeta(KXSO::SM_MDT_SNAP_UUID, "vol|0123");
      r.state().status = 3;
    }
    // The arrayId points at a local port where no array answers, so handlers that reach out fail
    // rather than succeed.
    util_.addArray("fa1", "{hostid:1,arrayId:127.0.0.1:1,hostUserName:u,hostPassword:"
                          "T,engineName:e}");
    util_.arrays().arrays.back().config[kCfgRemoteSnapProxy] = "px-again";
  }
  // The dispatcher reads the id and the request from record 0 and writes the return code back
  // there.
  kxtest::FakeSnapInfo& first() { return util_.record(0); }
  int exec() { return kxso_execSnapEngineOp(util_.records(), util_.count(), &util_); }

  kxtest::FakeOSUtil util_;
};

TEST_F(Dispatcher, EveryIdReachesItsHandlerLocallyAndAnswersInType60) {
  // Logs and the previous return code are cleared for each id, so a line or code left over from an
  // earlier id cannot satisfy this pass.
  for (const IdCase& c : kIds) {
    SCOPED_TRACE(c.id);
    for (int i = 0; i < 2; ++i) util_.record(i).state().log.clear();
    first().state().metadata.erase(KXSO::SM_MDT_REMOTE_EXEC_MSG);
    first().setMeta(KXSO::SM_MDT_REMOTE_MSG_ID, std::to_string(c.id));
    if (c.request != nullptr) first().setMeta(KXSO::SM_MDT_REMOTE_JSON, c.request);
    const int result = exec();
    // matchArrayOp logs on the record it identifies.
    kxtest::FakeSnapInfo& logged = c.id == 7 ? util_.record(1) : first();
    EXPECT_TRUE(logged.hasLog(c.opening)) << logged.logText();
    // Record 0 logs the id with its name from getRemoteOpNameUsingId, e.g. "Remote PX Msg-Id
    // [7][Match-Array]"; id 12 still reaches its handler although its name reads Unknown.
    EXPECT_TRUE(first().hasLog("Remote PX Msg-Id [" + std::to_string(c.id) + "][" +
                               getRemoteOpNameUsingId(static_cast<short>(c.id)) + "]"));
    // The handler's result is stored as decimal text in SM_MDT_REMOTE_EXEC_MSG, the entry the
    // caller reads back as the return code.
    EXPECT_EQ(first().meta(KXSO::SM_MDT_REMOTE_EXEC_MSG), std::to_string(result));
  }
  EXPECT_TRUE(util_.state().remoteCalls.empty()) << "a request travelled on";
}

TEST_F(Dispatcher, UnknownOrUnreadableIdsReturnOneAndWriteNoReturnCode) {
  // 0 and 13 lie outside the handled range, -2 is negative and abc is not a number; each returns 1
  // and leaves no return code, so the caller sees none.
  for (const char* id : {"0", "13", "-2", "abc"}) {
    first().setMeta(KXSO::SM_MDT_REMOTE_MSG_ID, id);
    EXPECT_EQ(exec(), 1) << id;
    EXPECT_FALSE(first().hasMeta(KXSO::SM_MDT_REMOTE_EXEC_MSG)) << id;
  }
  EXPECT_TRUE(first().hasLog("Unknown Remote PX Msg-Id [13]"));
  // Without any id the dispatcher fails earlier, while reading it.
  first().state().metadata.erase(KXSO::SM_MDT_REMOTE_MSG_ID);
  EXPECT_EQ(exec(), 1);
  EXPECT_TRUE(first().hasLog("Failed to get Remote Request Message Id"));
  // No failure path touches record status; both records keep the value 3 from SetUp.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(util_.record(i).status(), 3);
}

TEST_F(Dispatcher, AReturnCodeThatCannotBeWrittenStillReturnsTheResult) {
  first().setMeta(KXSO::SM_MDT_REMOTE_MSG_ID, "9");
  // Storing metadata type 60, the return-code entry, is made to fail.
  first().failOn("setMetadataLarge:60");
  const int result = exec();
  EXPECT_TRUE(first().hasLog("Error setting Metadata SM_MDT_REMOTE_EXEC_MSG containing return code."));
  EXPECT_EQ(result, 0);  // unmap reports through the records
}

TEST_F(Dispatcher, RequestsThatNameNoRecordTouchNoRecord) {
  // Index 2 is past the two records, and the index-0 request lacks MatchArrayMode. 2, -1 and x
  // give id 12 no usable record, and id 8 without a request has nothing to map.
  struct Case {
    const char* id;
    const char* request;
  } cases[] = {
      {"7", R"({"DeviceIdx":2,"Array":"fa1","Alias":"p1","MatchArrayMode":1})"},
      {"7", R"({"DeviceIdx":0,"Array":"fa1","Alias":"p1"})"},
      {"12", "2"},
      {"12", "-1"},
      {"12", "x"},
      {"8", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + (c.request ? c.request : "(no request)"));
    // The previous case's request is erased first so that the id 8 case really has none.
    first().state().metadata.erase(KXSO::SM_MDT_REMOTE_JSON);
    first().setMeta(KXSO::SM_MDT_REMOTE_MSG_ID, c.id);
    if (c.request != nullptr) first().setMeta(KXSO::SM_MDT_REMOTE_JSON, c.request);
    EXPECT_EQ(exec(), 1);
    // Status 3, error code 0 and array id -1 are the untouched values, so a handler that reached
    // any record would change one of them.
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(util_.record(i).status(), 3);
      EXPECT_EQ(util_.record(i).errorCode(), 0);
      EXPECT_EQ(util_.record(i).state().arrayId, -1);
    }
  }
  // getArrayDetails is never called, so every case gave up before looking up an array.
  EXPECT_EQ(util_.state().calls["getArrayDetails"], 0);
}

}  // namespace
