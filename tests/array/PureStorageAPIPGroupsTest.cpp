/*
 * Tests the protection-group calls of PureStorageAPI against a fake HTTP layer. The JSON body
 * builders are compared as exact strings. Each client call is fed queued replies, each a status
 * flag plus a body, and is judged by its out-parameters, the URL of the last request and the error
 * text. Fixture tests start from a logged-in client, so the first queued reply answers the call
 * under test.
 */
#include <gtest/gtest.h>

#include "ClientTestSupport.h"
#include "PUREStorageAPI.h"

namespace {

using kxtest::lastRequest;
using kxtest::queue;

class FlashArrayPGroups : public kxtest::ClientTest<PureStorageAPI> {
 protected:
  // Logs in before every test. A fatal assertion in SetUp makes gtest skip the test body, so a
  // rejected login never lets a test run with misaligned replies.
  void SetUp() override {
    ClientTest::SetUp();
    ASSERT_TRUE(connectWith("{\"username\":\"pureuser\"}"));
  }
};

TEST(PGroupBodies, Templates) {
  std::string body;
  buildJSONBodyForCreateProtectionGroup({"a", "b"}, "T", body);
  EXPECT_EQ(body, "{ \"vollist\": [\"a\", \"b\" ], \"targetlist\" : [\"T\" ]}");
  // Each row gives the add list, the remove list and the expected body. Two empty lists give "{}",
  // each key appears only when its list is non-empty, and "addvollist" comes before "remvollist".
  // The same body string is reused, so every row also proves the builder overwrites it rather than
  // appending.
  struct Case {
    std::vector<std::string> add, remove;
    std::string body;
  } cases[] = {
      {{}, {}, "{}"},
      {{"a"}, {}, "{ \"addvollist\" : [ \"a\" ]}"},
      {{}, {"b", "c"}, "{ \"remvollist\" : [ \"b\", \"c\" ]}"},
      {{"a"}, {"b"}, "{ \"addvollist\" : [ \"a\" ], \"remvollist\" : [ \"b\" ]}"},
  };
  for (const Case& c : cases) {
    buildJSONBodyForUpdateProtectionGroup(c.add, c.remove, body);
    EXPECT_EQ(body, c.body);
  }
  buildJSONBodyForPrGroupSnapCreate("G", "S", body);
  EXPECT_EQ(body, "{ \"snap\":true, \"replicate_now\":true,\"source\": [ \"G\"], \"suffix\":\"S\"}");
}

TEST_F(FlashArrayPGroups, LookUpReadsVolumesAndCompleteTargets) {
  // Only fa2 carries "allowed": true; fa3 has no such flag and is expected to be dropped, leaving
  // one target.
  queue(true, "{\"name\":\"G\",\"source\":\"fa1\",\"volumes\":[\"a\",\"b\"],\"targets\":"
              "[{\"name\":\"fa2\",\"allowed\":true},{\"name\":\"fa3\"}]}");
  bool exists = false;
  PS_ProtectionGroup group;
  ASSERT_TRUE(client_->checkIfPrGroupExists("G", exists, group));
  EXPECT_TRUE(exists);
  EXPECT_EQ(group.source, "fa1");
  EXPECT_EQ(group.volumes, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(group.targets.size(), 1u);
  EXPECT_EQ(group.targets[0].name, "fa2");

  // A failed status whose message says the group does not exist still counts as a successful call:
  // exists turns false and the volumes filled by the previous lookup are cleared.
  queue(false, "[{\"msg\":\"Protection group does not exist.\"}]");
  ASSERT_TRUE(client_->checkIfPrGroupExists("G", exists, group));
  EXPECT_FALSE(exists);
  EXPECT_TRUE(group.volumes.empty());
}

TEST_F(FlashArrayPGroups, GroupSnapshots) {
  queue(true, "[{\"name\":\"G.S\",\"source\":\"G\"},{\"name\":\"G.T\"}]");
  std::string name;
  ASSERT_TRUE(client_->createPrGroupSnap("G", "S", name));
  EXPECT_EQ(name, "G.S");
  EXPECT_EQ(lastRequest().url, "https://array1/api/1.4/pgroup");

  // The destroyed-snapshot message counts as an answer of "does not exist", not as a failure.
  queue(false, "[{\"msg\":\"Protection group snapshot has been destroyed.\"}]");
  bool exists = true;
  ASSERT_TRUE(client_->checkIfPrGroupSnapExistsOrNot("G.S", exists));
  EXPECT_FALSE(exists);

  // A refused eradication fails the call but is reported through the out flag, so a caller can
  // tell "disabled" from other errors.
  queue(false, "[{\"msg\":\"Eradication is disabled.\"}]");
  bool disabled = false;
  EXPECT_FALSE(client_->eradicateProtectionGroupSnap("G.S", disabled));
  EXPECT_TRUE(disabled);
  EXPECT_EQ(lastRequest().url, "https://array1/api/1.4/pgroup/G.S?eradicate=true");
  EXPECT_EQ(client_->getErrorStr(), "Error in deleting G.S");
}

TEST_F(FlashArrayPGroups, UnreadableGroupSnapshotAnswerIsNoAnswer) {
  // HTML, an empty body and truncated JSON, each under a success status, must fail the call, leave
  // exists at its prior true and quote the body in the error.
  for (const std::string body : {"<html><body>busy</body></html>", "", "[{\"name\":\"G"}) {
    queue(true, body);
    bool exists = true;
    EXPECT_FALSE(client_->checkIfPrGroupSnapExistsOrNot("G.S", exists)) << body;
    EXPECT_TRUE(exists) << body;
    EXPECT_EQ(client_->getErrorStr(),
              "PureStorageAPI::checkIfPrGroupSnapExistsOrNot: error in parsing response [" + body +
                  "] for protection group snap[G.S].");
  }
}

TEST_F(FlashArrayPGroups, CreatedGroupOfAnotherNameFailsWithAText) {
  // The reply names group H although G was asked for, so the creation is reported as failed.
  queue(true, "{\"name\":\"H\",\"source\":\"fa1\"}");
  std::string source;
  EXPECT_FALSE(client_->createProtectionGroup({"a"}, "T", "G", source));
  EXPECT_EQ(client_->getErrorStr(),
            "PureStorageAPI::createProtectionGroup:name [H] in response differs from the group [G].");
}

}  // namespace
