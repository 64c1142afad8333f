/*
 * Tests the caller's side of the proxy exchange: the JSON texts for map and match-array requests,
 * the id-to-name table, and executeOnRemotePX. executeOnRemotePX writes the message id and an
 * optional request onto record 0 and calls the host's remote hook. It then reads back the return
 * code and the response from the same record and removes all three metadata entries. The fake
 * host's hook plays the proxy: it reads what was written and answers on record 0, so each test
 * sets the answer it wants before calling run.
 */
#include "PureStorUtilsRemote.h"

#include <gtest/gtest.h>

#include "FakeHost.h"
#include "KXSOCodes.h"

namespace {

using kxtest::FakeOSUtil;

// All six keys are written in sorted order even though four lists are empty, and the earlier text
// "old" is replaced.
TEST(MapRequest, WritesAllSixListsWithSortedKeysAndReadsThemBack) {
  PS_HBAs hbas;
  hbas.LocalWwpn = {"21000024ff4c0a1b", "21000024ff4c0a1c"};
  hbas.LocalIqn = {"iqn.1994-05.com.redhat:h1"};
  std::string text = "old";
  ASSERT_EQ(populateJsonForArrayMapRequest(hbas, text), 1);
  const char* order[] = {"\"ESXHBA_R\"", "\"ESXIqn\"", "\"ESXWwpn\"", "\"LocalHBA_R\"",
                         "\"LocalIqn\"", "\"LocalWwpn\""};
  size_t at = 0;
  for (const char* key : order) {
    size_t next = text.find(key);
    ASSERT_NE(next, std::string::npos) << key << " missing in " << text;
    // Each key's position must not fall below the previous one, which makes the keys alphabetical.
    EXPECT_GE(next, at) << key << " out of order in " << text;
    at = next;
  }

  PS_HBAs back;
  back.LocalWwpn = {"kept"};
  // Reading appends to the vectors already there, so "kept" stays first and the two WWPNs follow
  // it.
  ASSERT_EQ(getDetailsForArrayMapRequest(text, back), 1);
  EXPECT_EQ(back.LocalWwpn,
            (std::vector<std::string>{"kept", "21000024ff4c0a1b", "21000024ff4c0a1c"}));
  EXPECT_EQ(back.LocalIqn, hbas.LocalIqn);
  EXPECT_TRUE(back.ESXWwpn.empty() && back.ESXIqn.empty() && back.LocalHBA_R.empty() &&
              back.ESXHBA_R.empty());
}

// The proxy's answer holds only result lists. Its LocalWwpn is written as an empty list, and
// reading appends, so the caller's own WWPN survives while LocalHBA_R and ESXHBA_R are added.
TEST(MapRequest, ResponseAddsResultListsAndKeepsTheRequestersInitiators) {
  PS_HBAs proxySide;
  proxySide.LocalHBA_R = {"21000024ff4c0a1b"};
  proxySide.ESXHBA_R = {"iqn.esx"};
  std::string response;
  populateJsonForArrayMapRequest(proxySide, response);

  PS_HBAs requester;
  requester.LocalWwpn = {"21000024ff4c0a1b"};
  ASSERT_EQ(getDetailsForArrayMapRequest(response, requester), 1);
  EXPECT_EQ(requester.LocalWwpn, std::vector<std::string>{"21000024ff4c0a1b"});
  EXPECT_EQ(requester.LocalHBA_R, std::vector<std::string>{"21000024ff4c0a1b"});
  EXPECT_EQ(requester.ESXHBA_R, std::vector<std::string>{"iqn.esx"});
}

TEST(MapRequest, EmptyOrBrokenTextsAppendNothing) {
  // A return of 0 means no list was read: an empty object, empty text, non-JSON and a top-level
  // array all give it.
  for (const char* text : {"{}", "", "not json", "[1,2]"}) {
    PS_HBAs hbas;
    EXPECT_EQ(getDetailsForArrayMapRequest(text, hbas), 0) << text;
    EXPECT_TRUE(hbas.LocalWwpn.empty());
  }
  PS_HBAs hbas;  // members of the wrong kind are skipped, not fatal
  // A string where a list belongs is skipped whole, and non-string items inside a list are
  // dropped, leaving iqn.a; one usable member is enough to return 1.
  EXPECT_EQ(getDetailsForArrayMapRequest(R"({"LocalWwpn": "x", "LocalIqn": [1, "iqn.a"]})", hbas),
            1);
  EXPECT_TRUE(hbas.LocalWwpn.empty());
  EXPECT_EQ(hbas.LocalIqn, std::vector<std::string>{"iqn.a"});
}

TEST(MatchArrayRequest, RoundTripsAndRefusesWhatCannotBeMatched) {
  std::string text = "untouched";
  // Writing refuses a negative index, an empty array or an empty alias, returning 0 and leaving
  // the text as it was.
  EXPECT_EQ(populateJsonForMatchArrayRequest(-1, "fa1", "p1", 1, text), 0);
  EXPECT_EQ(populateJsonForMatchArrayRequest(0, "", "p1", 1, text), 0);
  EXPECT_EQ(populateJsonForMatchArrayRequest(0, "fa1", "", 1, text), 0);
  EXPECT_EQ(text, "untouched");

  // An alias containing a pipe survives the round trip, and index 3 and mode 4 come back
  // unchanged.
  ASSERT_EQ(populateJsonForMatchArrayRequest(3, "fa1", "10.0.0.5|fs1", 4, text), 1);
  short index = 0, mode = 0;
  std::string array, alias;
  ASSERT_EQ(getDetailsForMatchArrayRequest(text, index, array, alias, mode), 1);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(array, "fa1");
  EXPECT_EQ(alias, "10.0.0.5|fs1");
  EXPECT_EQ(mode, 4);
}

TEST(MatchArrayRequest, IncompleteRequests) {
  short index = 9, mode = 9;
  std::string array = "a", alias = "b";
  EXPECT_EQ(getDetailsForMatchArrayRequest("", index, array, alias, mode), 0);
  EXPECT_EQ(index, 9);  // an empty text leaves the outputs alone
  EXPECT_EQ(array, "a");

  // A failed read can still change outputs. Without MatchArrayMode, index becomes 1 and mode -1
  // before 0 is returned.
  EXPECT_EQ(getDetailsForMatchArrayRequest(R"({"DeviceIdx":1,"Array":"fa1","Alias":"p"})", index,
                                           array, alias, mode),
            0);
  EXPECT_EQ(mode, -1);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(getDetailsForMatchArrayRequest(
                R"({"DeviceIdx":70000,"Array":"fa1","Alias":"p","MatchArrayMode":1})", index,
                array, alias, mode),
            0);
  // 70000 does not fit a short, so the index is reported as -1.
  EXPECT_EQ(index, -1);
  EXPECT_EQ(getDetailsForMatchArrayRequest("{}", index, array, alias, mode), 0);
}

TEST(RemoteOpNames, KnownIdsAndUnknown) {
  EXPECT_EQ(getRemoteOpNameUsingId(1), "Recon");
  EXPECT_EQ(getRemoteOpNameUsingId(7), "Match-Array");
  EXPECT_EQ(getRemoteOpNameUsingId(10), "Connect-Array-PreparePhase");
  EXPECT_EQ(getRemoteOpNameUsingId(11), "Process-Pod");
  // Names cover ids 1 to 11; 12 is outside the table and reads Unknown.
  for (short id : {0, 12, 13, -1}) EXPECT_EQ(getRemoteOpNameUsingId(id), "Unknown") << id;
}

// A proxy host that answers with a return code (absent when null) and a
// response text, as the host brings them back onto the first record.
class Exchange : public ::testing::Test {
 protected:
  void SetUp() override {
    util_.addRecord();
    util_.addRecord();
    // The hook records what the exchange wrote, then answers. A null code_ leaves no return code,
    // the response is always RESPONSE, and answered_ is what the host call reports.
    util_.setRemoteHook([this](kxhost::ModelOSUtil& u, const std::string&) {
      auto& first = static_cast<kxtest::FakeOSUtil&>(u).record(0);
      seenId_ = first.meta(KXSO::SM_MDT_REMOTE_MSG_ID);
      seenRequest_ = first.meta(KXSO::SM_MDT_REMOTE_JSON);
      if (code_ != nullptr) first.setMeta(KXSO::SM_MDT_REMOTE_EXEC_MSG, code_);
      first.setMeta(KXSO::SM_MDT_REMOTE_JSON, "RESPONSE");
      return answered_;
    });
  }
  // Sends message 8 to px1; with an empty request, no request is written.
  int run(const std::string& request = std::string()) {
    return executeOnRemotePX(util_.records(), util_.count(), &util_, "px1", 8, request,
                             response_);
  }
  kxtest::FakeSnapInfo& first() { return util_.record(0); }

  FakeOSUtil util_;
  const char* code_ = "0";
  bool answered_ = true;
  std::string seenId_, seenRequest_, response_;
};

TEST_F(Exchange, ReturnCodes) {
  // Only the exact texts 0 and 1 are valid: 0 succeeds and 1 is a reported failure. Negative,
  // oversized, blank, partly numeric or non-numeric texts are invalid. An empty code falls to the
  // generic failure line, and a missing one to the read error.
  struct Case {
    const char* code;
    int result;
    const char* log;
  } cases[] = {{"0", 0, "Remote Op succeeded on PX[px1]. MsgId[8][Map]"},
               {"1", 1, "Remote execution failed."},
               {"2", 1, "Invalid Remote execution return code."},
               {"-1", 1, "Invalid Remote execution return code."},
               {"65536", 1, "Invalid Remote execution return code."},
               {"abc", 1, "Invalid Remote execution return code."},
               {" ", 1, "Invalid Remote execution return code."},
               {"ok", 1, "Invalid Remote execution return code."},
               {"0abc", 1, "Invalid Remote execution return code."},
               {"-", 1, "Invalid Remote execution return code."},
               {"", 1, "Remote Op failed on PX[px1]. MsgId[8][Map]"},
               {nullptr, 1, "Failed to get the metadata SM_MDT_REMOTE_EXEC_MSG containing return code"}};
  for (const Case& c : cases) {
    code_ = c.code;
    // The log is cleared for each case so an earlier line cannot satisfy this one.
    first().state().log.clear();
    EXPECT_EQ(run(), c.result) << (c.code ? c.code : "(none)");
    EXPECT_TRUE(first().hasLog(c.log)) << (c.code ? c.code : "(none)") << "\n" << first().logText();
  }
}

// Id 8 is written as text and the request is passed as given. The response is what the proxy left
// under SM_MDT_REMOTE_JSON, and afterwards none of the three entries remains on record 0.
TEST_F(Exchange, CarriesIdAndRequestAndLeavesNoMailbox) {
  ASSERT_EQ(run("{\"req\":1}"), 0);
  EXPECT_EQ(seenId_, "8");
  EXPECT_EQ(seenRequest_, "{\"req\":1}");
  EXPECT_EQ(response_, "RESPONSE");
  EXPECT_EQ(util_.state().remoteCalls, std::vector<std::string>{"px1"});
  for (short type : {KXSO::SM_MDT_REMOTE_MSG_ID, KXSO::SM_MDT_REMOTE_EXEC_MSG,
                     KXSO::SM_MDT_REMOTE_JSON})
    EXPECT_FALSE(first().hasMeta(type)) << type;
}

// When the host call fails the result is 1, yet the response is still read back before the entries
// are removed.
TEST_F(Exchange, WithoutRequestNoRequestIsWrittenAndAFailedHostStillGivesTheResponse) {
  answered_ = false;
  EXPECT_EQ(run(), 1);
  // An empty request writes nothing, so the hook read an empty value.
  EXPECT_EQ(seenRequest_, "");
  EXPECT_EQ(response_, "RESPONSE");
  EXPECT_TRUE(first().hasLog("executeOnRemotePX failed"));
  EXPECT_FALSE(first().hasMeta(KXSO::SM_MDT_REMOTE_JSON));
}

}  // namespace
