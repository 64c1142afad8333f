/*
 * Tests the volume-snapshot calls of PureStorageAPI against queued fake replies on a logged-in
 * client. createSnap sends a body built from PS_SnapInfo records and fills the records' names and
 * serials from the reply's elements. Existence checks, destroy, eradicate, rename and serial
 * lookups read single replies. getSnapSerialNums batches many names into GET requests whose
 * replies are joined into one map. Assertions use the last request's method and URL, the error
 * string and the records' fields.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "ClientTestSupport.h"
#include "PUREStorageAPI.h"

namespace {

using kxtest::lastRequest;
using kxtest::queue;
using kxtest::requestCount;

class FlashArraySnapshots : public kxtest::ClientTest<PureStorageAPI> {
 protected:
  void SetUp() override {
    ClientTest::SetUp();
    ASSERT_TRUE(connectWith("{\"username\":\"pureuser\"}"));
  }
  // Builds createSnap input: records with only the volume name set, in the given order.
  static std::vector<PS_SnapInfo> volumes(std::initializer_list<const char*> names) {
    std::vector<PS_SnapInfo> out;
    for (const char* n : names) {
      PS_SnapInfo s;
      s.volName = n;
      out.push_back(s);
    }
    return out;
  }
  // Builds a record of an existing snapshot. Existence checks compare the reply against its
  // volume, name and serial.
  static PS_SnapInfo snap(const char* vol, const char* name, const char* serial) {
    PS_SnapInfo s;
    s.volName = vol;
    s.snapName = name;
    s.snapSerial = serial;
    return s;
  }
};

TEST_F(FlashArraySnapshots, CreateBodyListsTheVolumesInRecordOrder) {
  // The body lists the volume names in record order, and an empty list gives "[]" with no inner
  // space. The last row shows a double quote and a backslash in a name are escaped as \" and \\.
  struct Case {
    std::vector<PS_SnapInfo> snaps;
    std::string body;
  } cases[] = {
      {volumes({"a", "b", "c"}),
       "{ \"snap\" : true, \"source\": [\"a\", \"b\", \"c\" ], \"suffix\" : \"SP-2-7-99\" }"},
      {volumes({"a"}), "{ \"snap\" : true, \"source\": [\"a\" ], \"suffix\" : \"SP-2-7-99\" }"},
      {{}, "{ \"snap\" : true, \"source\": [], \"suffix\" : \"SP-2-7-99\" }"},
      {volumes({"q\"x", "b\\s"}),
       "{ \"snap\" : true, \"source\": [\"q\\\"x\", \"b\\\\s\" ], \"suffix\" : \"SP-2-7-99\" }"},
  };
  for (const Case& c : cases) {
    std::string body;
    buildJSONBodyForSnapCreate(c.snaps, "SP-2-7-99", body);
    EXPECT_EQ(body, c.body);
  }
}

TEST_F(FlashArraySnapshots, CreateFillsEachRecordFromItsSourceElement) {
  auto snaps = volumes({"a", "b", "c"});
  // The reply lists c, a, b, but each record must be filled from the element whose "source"
  // matches its volume, not from the element at its position.
  queue(true,
        "[{\"name\":\"c.S\",\"serial\":\"C1\",\"source\":\"c\"},"
        "{\"name\":\"a.S\",\"serial\":\"A1\",\"source\":\"a\"},"
        "{\"name\":\"b.S\",\"serial\":\"B1\",\"source\":\"b\"}]");
  ASSERT_TRUE(client_->createSnap(snaps, "S"));
  EXPECT_EQ(lastRequest().type, HTTP_REQ_POST);
  EXPECT_EQ(lastRequest().url, "https://array1/api/1.4/volume");
  EXPECT_EQ(snaps[0].snapName, "a.S");
  EXPECT_EQ(snaps[1].snapSerial, "B1");
  EXPECT_EQ(snaps[2].snapName, "c.S");
}

TEST_F(FlashArraySnapshots, CreateWithUnknownOrRepeatedSources) {
  auto snaps = volumes({"a", "b"});
  // The source a appears twice and the later element wins (a.2, A2). The unknown source x fails
  // the call, yet b, listed after x, is still filled.
  queue(true,
        "[{\"name\":\"a.1\",\"serial\":\"A1\",\"source\":\"a\"},"
        "{\"name\":\"x.S\",\"serial\":\"X1\",\"source\":\"x\"},"
        "{\"name\":\"a.2\",\"serial\":\"A2\",\"source\":\"a\"},"
        "{\"name\":\"b.S\",\"serial\":\"B1\",\"source\":\"b\"}]");
  EXPECT_FALSE(client_->createSnap(snaps, "S"));
  EXPECT_EQ(client_->getErrorStr(), "Source volume[x] not found in the passed-in list");
  EXPECT_EQ(snaps[0].snapName, "a.2");
  EXPECT_EQ(snaps[0].snapSerial, "A2");
  EXPECT_EQ(snaps[1].snapName, "b.S");
}

TEST_F(FlashArraySnapshots, CreateRejectsIncompleteAnswers) {
  // Every row must fail and leave the record's snapName empty. Rows cover a failed status, an
  // empty array or a non-array, each missing field (name, serial, source), and an empty name or
  // source.
  struct Case {
    bool ok;
    std::string answer, error;
  } cases[] = {
      {false, "[{\"msg\":\"x\"}]", "Error in creating snaps in array-array1"},
      {true, "[]", "Snap Creation failed. No snaps returned for array1"},
      {true, "{\"name\":\"a\"}", "Snap Creation failed. No snaps returned for array1"},
      {true, "[{\"serial\":\"1\",\"source\":\"a\"}]",
       "Name not found in snap create response[[{\"serial\":\"1\",\"source\":\"a\"}]] for array1"},
      {true, "[{\"name\":\"a.S\",\"source\":\"a\"}]",
       "Serial not found in snap create response[[{\"name\":\"a.S\",\"source\":\"a\"}]] for array1"},
      {true, "[{\"name\":\"a.S\",\"serial\":\"1\"}]",
       "Source not found in snap create response[[{\"name\":\"a.S\",\"serial\":\"1\"}]] for array1"},
      {true, "[{\"name\":\"\",\"serial\":\"\",\"source\":\"a\"}]",
       "Name is empty in snap create response[[{\"name\":\"\",\"serial\":\"\",\"source\":\"a\"}]] "
       "for array1"},
      {true, "[{\"name\":\"a.S\",\"serial\":\"1\",\"source\":\"\"}]",
       "Source is empty in snap create response[[{\"name\":\"a.S\",\"serial\":\"1\",\"source\":\"\"}]] "
       "for array1"},
  };
  for (const Case& c : cases) {
    auto snaps = volumes({"a"});
    queue(c.ok, c.answer);
    EXPECT_FALSE(client_->createSnap(snaps, "S")) << c.answer;
    EXPECT_EQ(client_->getErrorStr(), c.error);
    EXPECT_EQ(snaps[0].snapName, "");
  }
}

TEST_F(FlashArraySnapshots, CreateIsAllOrNothing) {
  // The array answered for a and c only: b has no snapshot, so nothing may
  // be recorded as taken.
  auto snaps = volumes({"a", "b", "c"});
  // Values from an earlier run are placed on b; a partial answer must clear them rather than leave
  // them looking current.
  snaps[1].snapName = "stale.S";
  snaps[1].snapSerial = "OLD";
  queue(true,
        "[{\"name\":\"a.S\",\"serial\":\"A1\",\"source\":\"a\"},"
        "{\"name\":\"c.S\",\"serial\":\"C1\",\"source\":\"c\"}]");
  EXPECT_FALSE(client_->createSnap(snaps, "S"));
  // rfind with start position 0 matches only at the front, so this checks that the error begins
  // with the text.
  EXPECT_EQ(client_->getErrorStr().rfind("Snap Creation failed. No snap returned for volume[b] in [", 0),
            0u)
      << client_->getErrorStr();
  EXPECT_EQ(snaps[1].snapName, "");
  EXPECT_EQ(snaps[1].snapSerial, "");
}

TEST_F(FlashArraySnapshots, ElementThatIsNotAnObjectFailsWithoutEndingTheProcess) {
  auto snaps = volumes({"a"});
  // A string where an object belongs must give an error, not an exception or abort.
  queue(true, "[\"a.S\"]");
  EXPECT_FALSE(client_->createSnap(snaps, "S"));
  EXPECT_NE(client_->getErrorStr().find("unexpected content in response [[\"a.S\"]]"),
            std::string::npos)
      << client_->getErrorStr();
}

TEST_F(FlashArraySnapshots, ExistenceCheckAnswers) {
  const std::string one = "[{\"name\":\"v.S\",\"source\":\"v\",\"serial\":\"S1\"}]";
  // Each row gives the reply, the call result, the expected exists and the error. A different
  // serial means "not there". "one.substr(1)" drops the leading '[' so the matching entry follows
  // a v.T entry. Only the two not-exist messages with their trailing period count as "not there",
  // while the same text without the period is an error. "[]" succeeds with exists false but still
  // sets a message. A reply without a source still succeeds.
  struct Case {
    bool ok;
    std::string answer;
    bool result, exists;
    std::string error;
  } cases[] = {
      {true, one, true, true, ""},
      {true, "[{\"name\":\"v.S\",\"source\":\"v\",\"serial\":\"OTHER\"}]", true, false, ""},
      {true, "[{\"name\":\"v.T\",\"source\":\"v\",\"serial\":\"S2\"}," + one.substr(1), true, true, ""},
      {false, "[{\"msg\":\"Volume does not exist.\"}]", true, false, ""},
      {false, "[{\"msg\":\"No such volume or snapshot.\"}]", true, false, ""},
      {false, "[{\"msg\":\"Volume does not exist\"}]", false, true,
       "PureStorageAPI::checkIfSnapExistsOrNot: error msg [Volume does not exist] for volume[v] in "
       "array array1"},
      {false, "<html>", false, true,
       "PureStorageAPI::checkIfSnapExistsOrNot: error in parsing response [<html>] for volume[v] "
       "in array array1"},
      {true, "[]", true, false,
       "PureStorageAPI::checkIfSnapExistsOrNot:No snaps exist for volume [ v] in array array1"},
      // A success status with a body nobody can read is no answer.
      {true, "<html>", false, true,
       "PureStorageAPI::checkIfSnapExistsOrNot: error in parsing response [<html>] for volume[v] "
       "in array array1"},
      {true, "", false, true,
       "PureStorageAPI::checkIfSnapExistsOrNot: error in parsing response [] for volume[v] in "
       "array array1"},
      {true, "[{\"name\":\"v.S\",\"sou", false, true,
       "PureStorageAPI::checkIfSnapExistsOrNot: error in parsing response [[{\"name\":\"v.S\","
       "\"sou] for volume[v] in array array1"},
      {true, "[{\"name\":\"v.S\",\"serial\":\"S1\"}]", true, true,
       "PureStorageAPI::checkIfSnapExistsOrNot:Snap Source Volume Name not found in response "
       "[[{\"name\":\"v.S\",\"serial\":\"S1\"}]] for volume v in array array1"},
  };
  for (const Case& c : cases) {
    PS_SnapInfo s = snap("v", "v.S", "S1");
    queue(c.ok, c.answer);
    // exists starts opposite to the expected value, so a call that never writes it fails the
    // check.
    bool exists = !c.exists;
    EXPECT_EQ(client_->checkIfSnapExistsOrNot(s, exists), c.result) << c.answer;
    EXPECT_EQ(exists, c.exists) << c.answer;
    EXPECT_EQ(client_->getErrorStr(), c.error);
    EXPECT_EQ(lastRequest().url, "https://array1/api/1.4/volume/v?snap=true");
  }
}

TEST_F(FlashArraySnapshots, NamesArePercentEncodedInPaths) {
  // The space, '&' and '=' are sent as %20, %26 and %3D, so a volume name cannot add query
  // parameters to the URL.
  PS_SnapInfo s = snap("db 1&names=x", "db 1&names=x.S", "S1");
  queue(true, "[]");
  bool exists = false;
  ASSERT_TRUE(client_->checkIfSnapExistsOrNot(s, exists));
  EXPECT_EQ(lastRequest().url, "https://array1/api/1.4/volume/db%201%26names%3Dx?snap=true");
  queue(true, "{\"name\":\"db 1&names=x.S\"}");
  ASSERT_TRUE(client_->eradicateSnap(s, exists));
  EXPECT_EQ(lastRequest().url,
            "https://array1/api/1.4/volume/db%201%26names%3Dx.S?eradicate=true");
}

TEST_F(FlashArraySnapshots, DestroyChecksExistenceFirst) {
  PS_SnapInfo s = snap("v", "v.S", "S1");
  // A serial mismatch stops destroySnap after the GET, and no DELETE is sent.
  queue(true, "[{\"name\":\"v.S\",\"source\":\"v\",\"serial\":\"OTHER\"}]");
  EXPECT_FALSE(client_->destroySnap(s));
  EXPECT_EQ(client_->getErrorStr(), "Snap [v.S] does not exist of volume [v] in array array1");
  EXPECT_EQ(lastRequest().type, HTTP_REQ_GET);

  // A failed, unreadable check fails the destroy with its own message.
  queue(false, "garbage");
  EXPECT_FALSE(client_->destroySnap(s));
  EXPECT_EQ(client_->getErrorStr(),
            "Error in calling checkIfSnapExistsOrNot for snap [v.S] of volume [v] in array array1");

  // Two replies: the first answers the existence GET, the second answers the DELETE of the
  // snapshot.
  queue(true, "[{\"name\":\"v.S\",\"source\":\"v\",\"serial\":\"S1\"}]");
  queue(true, "{\"name\":\"v.S\"}");
  EXPECT_TRUE(client_->destroySnap(s));
  EXPECT_EQ(lastRequest().type, HTTP_REQ_DELETE);
  EXPECT_EQ(lastRequest().url, "https://array1/api/1.4/volume/v.S");
}

TEST_F(FlashArraySnapshots, EradicateReportsADisabledEradication) {
  // Only "Eradication is disabled." sets the out flag, and other failures leave it false. A
  // success reply must name the same snapshot: an empty object, an empty name and a different name
  // are all failures with their own texts.
  struct Case {
    bool ok;
    std::string answer;
    bool result, disabled;
    std::string error;
  } cases[] = {
      {true, "{\"name\":\"v.S\"}", true, false, ""},
      {false, "[{\"msg\":\"Eradication is disabled.\"}]", false, true,
       "Error in deleting v.S in array array1"},
      {false, "[{\"msg\":\"Volume has been destroyed.\"}]", false, false,
       "Error in deleting v.S in array array1"},
      {true, "{}", false, false, "Empty response for delete request for [ v.S] in array array1"},
      {true, "{\"name\":\"\"}", false, false,
       "Name is empty in delete response [{\"name\":\"\"}] for [v.S] in array array1"},
      {true, "{\"name\":\"w.S\"}", false, false,
       "Snap Delete Failed - Name [v.S]. Got Snap Name [w.S] in delete response "
       "[{\"name\":\"w.S\"}] for [v.S] in array array1"},
  };
  for (const Case& c : cases) {
    PS_SnapInfo s = snap("v", "v.S", "S1");
    queue(c.ok, c.answer);
    bool disabled = !c.disabled;
    EXPECT_EQ(client_->eradicateSnap(s, disabled), c.result) << c.answer;
    EXPECT_EQ(disabled, c.disabled) << c.answer;
    EXPECT_EQ(client_->getErrorStr(), c.error);
  }
}

TEST_F(FlashArraySnapshots, RenameAndSerialLookup) {
  // The rename succeeds only when the reply names the new snapshot. A reply naming "other" fails
  // with both names in the error.
  queue(true, "{\"name\":\"new\"}");
  EXPECT_TRUE(client_->renameSnap("old", "new"));
  EXPECT_EQ(lastRequest().type, HTTP_REQ_PUT);
  EXPECT_EQ(lastRequest().url, "https://array1/api/1.4/volume/old");
  EXPECT_EQ(lastRequest().body, "{ \"name\" : \"new\" }");
  queue(true, "{\"name\":\"other\"}");
  EXPECT_FALSE(client_->renameSnap("old", "new"));
  EXPECT_EQ(client_->getErrorStr(),
            "Snap rename failed old snap name[old] new snap name[new] in array array1");

  std::string serial;
  // Only the entry of the name asked for gives the serial.
  queue(true, "[{\"name\":\"v.R\",\"serial\":\"ABC\"},{\"name\":\"v.S\",\"serial\":\"DEF\"}]");
  EXPECT_TRUE(client_->getSnapSerialNum("v.S", serial));
  EXPECT_EQ(serial, "DEF");
  // The second entry has no name, so it cannot be the snapshot asked for, and the GHI serial is
  // not used.
  queue(true, "[{\"name\":\"v.R\",\"serial\":\"ABC\"},{\"serial\":\"GHI\"}]");
  EXPECT_FALSE(client_->getSnapSerialNum("v.S", serial));
  EXPECT_EQ(client_->getErrorStr(),
            "PureStorageAPI::getSnapSerialNum:snap [v.S] not found in response.");
  const size_t sent = requestCount();
  // An empty name fails without sending any request.
  EXPECT_FALSE(client_->getSnapSerialNum("", serial));
  EXPECT_EQ(requestCount(), sent);  // an empty name would list every snapshot
  // The entry matches by name but carries no serial.
  queue(true, "[{\"name\":\"v.S\"}]");
  EXPECT_FALSE(client_->getSnapSerialNum("v.S", serial));
  EXPECT_EQ(client_->getErrorStr(), "PureStorageAPI::getSnapSerialNum:serial not found in response.");
  queue(true, "[]");
  EXPECT_FALSE(client_->getSnapSerialNum("v.S", serial));
  EXPECT_EQ(client_->getErrorStr(),
            "PureStorageAPI::getSnapSerialNum:Empty response received while getting snap details.");
}

// Many snapshots confirmed in one list: the names of one suffix (of one
// group snapshot) in one request, a batch of names per request, answers
// joined; a name the array does not list is left out, one it lists
// unasked is ignored.
TEST_F(FlashArraySnapshots, SerialsOfManySnapshotsComeFromOneNamesList) {
  // The first reply answers the S-suffix batch. It lists v1.S and p::v2.S as asked, lists x.S
  // unasked so it is ignored, and omits v9.S so it is left out of the map.
  std::map<std::string, std::string> serials;
  queue(true, "[{\"name\":\"v1.S\",\"serial\":\"A1\"},{\"name\":\"x.S\",\"serial\":\"X\"},"
              "{\"name\":\"p::v2.S\",\"serial\":\"A2\"}]");
  queue(true, "[{\"name\":\"v3.T\",\"serial\":\"A3\"}]");
  queue(true, "[{\"name\":\"G.S.v4\",\"serial\":\"A4\"},{\"name\":\"G.S.v5\",\"serial\":\"A5\"}]");
  const size_t sent = requestCount();
  // The six names give three requests: v1.S, p::v2.S and v9.S share a suffix, v3.T has its own,
  // and G.S.v4 goes alone as a member of the group snapshot G.S. "nodot" is never sent.
  ASSERT_TRUE(client_->getSnapSerialNums({"v1.S", "p::v2.S", "v9.S", "v3.T", "nodot", "G.S.v4"},
                                         serials))
      << client_->getErrorStr();
  EXPECT_EQ(serials, (std::map<std::string, std::string>{
                         {"v1.S", "A1"}, {"p::v2.S", "A2"}, {"v3.T", "A3"}, {"G.S.v4", "A4"}}));
  const auto all = kxfakehttp::requests();
  ASSERT_EQ(all.size(), sent + 3);  // per suffix, and per group snapshot
  EXPECT_EQ(all[sent].url, "https://array1/api/1.4/volume?snap=true&names=v1.S,p::v2.S,v9.S");
  EXPECT_EQ(all[sent].type, HTTP_REQ_GET);
  EXPECT_EQ(all[sent + 1].url, "https://array1/api/1.4/volume?snap=true&names=v3.T");
  EXPECT_EQ(all[sent + 2].url, "https://array1/api/1.4/volume?snap=true&names=G.S.v4");

  // Names beyond what one request carries go in further requests.
  std::vector<std::string> many;
  // Each name is 13 characters, or 14 with its comma, so 1000 names take about 14000 characters. A
  // URL under 6100 characters cannot hold more than about 430 of them, which needs at least three
  // requests; three replies are queued for them.
  for (int i = 0; i < 1000; ++i) many.push_back("volume-" + std::to_string(1000 + i) + ".S");
  for (int i = 0; i < 3; ++i) queue(true, "[{\"name\":\"volume-1999.S\",\"serial\":\"Z\"}]");
  const size_t before = requestCount();
  serials.clear();
  ASSERT_TRUE(client_->getSnapSerialNums(many, serials)) << client_->getErrorStr();
  EXPECT_EQ(serials.at("volume-1999.S"), "Z");
  const auto batched = kxfakehttp::requests();
  ASSERT_GT(batched.size(), before + 1);
  size_t listed = 0;
  for (size_t i = before; i < batched.size(); ++i) {
    EXPECT_LT(batched[i].url.size(), 6100u);
    // A URL holding n names has n-1 commas, so adding one per URL and summing over the batches
    // must give exactly 1000.
    listed += static_cast<size_t>(std::count(batched[i].url.begin(), batched[i].url.end(), ',')) + 1;
  }
  EXPECT_EQ(listed, many.size()) << "every name asked once";
}

TEST_F(FlashArraySnapshots, AFailedOrUnreadableNamesListFails) {
  std::map<std::string, std::string> serials;
  // A failed status fails the whole call even though only v9.S is unknown, and the error quotes
  // the array's reply.
  queue(false, "[{\"msg\":\"No such volume or snapshot.\",\"ctx\":\"v9.S\"}]");
  EXPECT_FALSE(client_->getSnapSerialNums({"v1.S", "v9.S"}, serials));
  EXPECT_NE(client_->getErrorStr().find("PureStorageAPI::getSnapSerialNums:Error in getting snap "
                                        "details. Response [[{\"msg\":\"No such volume"),
            std::string::npos)
      << client_->getErrorStr();
  queue(true, "not json");
  // An unreadable reply fails the call and leaves the map empty.
  EXPECT_FALSE(client_->getSnapSerialNums({"v1.S", "v2.S"}, serials));
  EXPECT_TRUE(serials.empty());
}

}  // namespace
