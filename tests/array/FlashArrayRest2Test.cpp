// The FlashArray client on an array served over REST 2.x: version choice at
// connect, the header session, paging and error answers read as 1.x ones.
#include <gtest/gtest.h>

#include "ClientTestSupport.h"
#include "PUREStorageAPI.h"

namespace {

using kxtest::kToken;
using kxtest::queue;

const char kOnly2x[] = "{\"version\": [\"2.0\", \"2.1\", \"2.9\", \"2.10\", \"2.11\", \"2.13\"]}";

class FlashArrayRest2 : public kxtest::ClientTest<PureStorageAPI> {
 protected:
  bool connect2(bool diag = false) {
    if (!client_->initialize("array1", "pureuser", kToken, &util_, diag)) return false;
    client_->setRestPreference(RestPreference::kAuto);
    queue(true, kOnly2x);
    kxfakehttp::queueReply({true, "{\"items\": [{\"username\": \"pureuser\"}]}",
                            {"x-auth-token: sess-2\r\n"}});
    return client_->connect();
  }
  static bool hasHeader(const kxfakehttp::Request& r, const std::string& prefix) {
    for (const std::string& h : r.headers) {
      if (h.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
  kxfakehttp::Request request(size_t i) { return kxfakehttp::requests().at(i); }
};

TEST_F(FlashArrayRest2, ConnectReadsVersionsThenLogsInWithTheTokenHeader) {
  ASSERT_TRUE(connect2()) << client_->getErrorStr();
  EXPECT_EQ(request(0).url, "https://array1/api/api_version");
  EXPECT_EQ(request(0).type, HTTP_REQ_GET);
  auto login = request(1);
  EXPECT_EQ(login.url, "https://array1/api/2.13/login");
  EXPECT_EQ(login.type, HTTP_REQ_POST);
  EXPECT_FALSE(login.hasBody);
  EXPECT_TRUE(hasHeader(login, std::string("api-token: ") + kToken));
  EXPECT_FALSE(hasHeader(login, "x-auth-token"));
  EXPECT_EQ(client_->restProtocol(), RestProtocol::kRest2);
  EXPECT_EQ(client_->restVersion(), "2.13");
  EXPECT_TRUE(record_->hasLog(
      "Array [array1] is served over FlashArray REST 2.x, API version [2.13]."));

  queue(true, "{\"items\": [{\"name\": \"fa-two\", \"id\": \"ID-1\", \"version\": \"6.5.0\"}]}");
  std::string name;
  ASSERT_TRUE(client_->getArrayDisplayName(name));
  EXPECT_EQ(name, "fa-two");
  auto later = kxfakehttp::requests().back();
  EXPECT_EQ(later.url, "https://array1/api/2.13/arrays");
  EXPECT_TRUE(hasHeader(later, "x-auth-token: sess-2"));
  EXPECT_FALSE(hasHeader(later, "api-token"));

  queue(true, "");  // logout answers without a body
  EXPECT_TRUE(client_->disconnect()) << client_->getErrorStr();
  EXPECT_EQ(kxfakehttp::requests().back().url, "https://array1/api/2.13/logout");
}

TEST_F(FlashArrayRest2, VersionListAlreadyReadIsNotFetchedAgain) {
  ASSERT_TRUE(connect2());
  size_t before = kxtest::requestCount();
  client_->fetchAPIVersions();
  EXPECT_EQ(kxtest::requestCount(), before);
  EXPECT_EQ(client_->getAPIVersions().count("2.10"), 1u);
}

TEST_F(FlashArrayRest2, NothingUsableFailsBeforeAnyLogin) {
  ASSERT_TRUE(client_->initialize("array1", "pureuser", kToken, &util_, false));
  client_->setRestPreference(RestPreference::kAuto);
  queue(true, "{\"version\": [\"1.19\", \"2.2\"]}");
  EXPECT_FALSE(client_->connect());
  EXPECT_EQ(kxtest::requestCount(), 1u);
  EXPECT_EQ(client_->getErrorStr(),
            "Array [array1] offers REST API versions [1.19, 2.2]; the plug-in needs REST 1.4 or a "
            "REST version from 2.4 to 2.26.");
}

TEST_F(FlashArrayRest2, LoginWithoutASessionHeaderFails) {
  ASSERT_TRUE(client_->initialize("array1", "pureuser", kToken, &util_, false));
  client_->setRestPreference(RestPreference::kAuto);
  queue(true, kOnly2x);
  queue(true, "{\"items\": [{\"username\": \"pureuser\"}]}");
  EXPECT_FALSE(client_->connect());
  EXPECT_NE(client_->getErrorStr().find("Error in connecting to array [array1]"),
            std::string::npos);
}

TEST_F(FlashArrayRest2, UnreadableVersionListFallsBackToOneX) {
  ASSERT_TRUE(client_->initialize("array1", "pureuser", kToken, &util_, false));
  client_->setRestPreference(RestPreference::kAuto);
  queue(false, "[{\"msg\": \"busy\"}]");
  queue(true, "{\"username\": \"pureuser\"}");
  ASSERT_TRUE(client_->connect()) << client_->getErrorStr();
  EXPECT_EQ(request(1).url, "https://array1/api/1.4/auth/session");
  EXPECT_EQ(client_->restProtocol(), RestProtocol::kRest1);
}

TEST_F(FlashArrayRest2, ListingsFollowContinuationTokens) {
  ASSERT_TRUE(connect2());
  queue(true, "{\"items\": [{\"name\": \"h1\", \"wwns\": [\"10:00:00:00:C9:00:00:01\"], "
              "\"iqns\": [], \"host_group\": {\"name\": null}, \"is_local\": true}], "
              "\"continuation_token\": \"tok 1\", \"more_items_remaining\": true}");
  queue(true, "{\"items\": [{\"name\": \"h2\", \"wwns\": [], \"iqns\": [\"iqn.x:Y\"], "
              "\"host_group\": {\"name\": \"g\"}, \"is_local\": true}, "
              "{\"name\": \"peer:h9\", \"is_local\": false}], "
              "\"continuation_token\": null, \"more_items_remaining\": false}");
  std::vector<HostInfo> hosts;
  ASSERT_TRUE(client_->getAllHosts(hosts)) << client_->getErrorStr();
  ASSERT_EQ(hosts.size(), 2u);
  EXPECT_EQ(hosts[0].wwns, std::vector<std::string>{"10000000c9000001"});
  EXPECT_EQ(hosts[1].hostGroup, "g");
  EXPECT_EQ(hosts[1].iqns, std::vector<std::string>{"iqn.x:y"});
  EXPECT_EQ(kxfakehttp::requests().back().url,
            "https://array1/api/2.13/hosts?continuation_token=tok%201");

  queue(true, "{\"items\": [], \"more_items_remaining\": true}");
  hosts.clear();
  EXPECT_FALSE(client_->getAllHosts(hosts));
}

TEST_F(FlashArrayRest2, ErrorsAreReadByTheirMessage) {
  ASSERT_TRUE(connect2());
  PS_SnapInfo snap;
  snap.volName = "v1";
  snap.snapName = "v1.s";
  snap.snapSerial = "S1";
  bool exists = true;
  queue(false, "{\"errors\": [{\"context\": \"v1\", \"message\": \"No such volume or snapshot.\"}]}");
  ASSERT_TRUE(client_->checkIfSnapExistsOrNot(snap, exists));
  EXPECT_FALSE(exists);
  EXPECT_EQ(kxfakehttp::requests().back().url,
            "https://array1/api/2.13/volume-snapshots?destroyed=false&source_names=v1");
  // A text nobody knows is no proof of absence.
  queue(false, "{\"errors\": [{\"context\": \"v1\", \"message\": \"Something else.\"}]}");
  EXPECT_FALSE(client_->checkIfSnapExistsOrNot(snap, exists));
  EXPECT_NE(client_->getErrorStr().find("error msg [Something else.]"), std::string::npos);
}

TEST_F(FlashArrayRest2, DestroyPatchesAndEradicateDeletes) {
  ASSERT_TRUE(connect2());
  bool disabled = false;
  queue(true, "{\"items\": [{\"name\": \"g.s\", \"destroyed\": true}]}");
  EXPECT_TRUE(client_->destroyProtectionGroupSnap("g.s")) << client_->getErrorStr();
  auto patch = kxfakehttp::requests().back();
  EXPECT_EQ(patch.type, HTTP_REQ_PATCH);
  EXPECT_EQ(patch.url, "https://array1/api/2.13/protection-group-snapshots?names=g.s");
  EXPECT_EQ(patch.body, "{\"destroyed\": true}");
  queue(true, "");
  EXPECT_TRUE(client_->eradicateProtectionGroupSnap("g.s", disabled)) << client_->getErrorStr();
  EXPECT_EQ(kxfakehttp::requests().back().type, HTTP_REQ_DELETE);
  queue(false, "{\"errors\": [{\"context\": null, \"message\": \"Eradication is disabled.\"}]}");
  EXPECT_FALSE(client_->eradicateProtectionGroupSnap("g.s", disabled));
  EXPECT_TRUE(disabled);
}

TEST_F(FlashArrayRest2, SerialsOfASmallArrayComeFromOnePageThenFromFilters) {
  ASSERT_TRUE(connect2());
  queue(true, "{\"items\": [{\"name\": \"a\", \"serial\": \"aa01\"}, "
              "{\"name\": \"b\", \"serial\": \"BB02\"}], \"more_items_remaining\": false}");
  std::string name;
  ASSERT_TRUE(client_->getVolumeNameUsingSerialNumber("BB02", name)) << client_->getErrorStr();
  EXPECT_EQ(name, "b");
  EXPECT_EQ(kxfakehttp::requests().back().url,
            "https://array1/api/2.13/volumes?destroyed=false&limit=1000");
  const size_t afterPage = kxtest::requestCount();
  ASSERT_TRUE(client_->getVolumeNameUsingSerialNumber("AA01", name));
  EXPECT_EQ(name, "a");
  EXPECT_FALSE(client_->getVolumeNameUsingSerialNumber("CC03", name));
  EXPECT_EQ(kxtest::requestCount(), afterPage) << "answered from the page";
  // A volume made by this client: the page no longer tells.
  PS_SnapInfo clone;
  clone.snapName = "b.s1";
  clone.cloneVolName = "c";
  queue(true, "{\"items\": [{\"name\": \"c\", \"serial\": \"CC03\", \"source\": {\"name\": \"b\"}}]}");
  ASSERT_TRUE(client_->createVolumeFromSnap(clone, "--", false)) << client_->getErrorStr();
  queue(true, "{\"items\": [{\"name\": \"c\", \"serial\": \"CC03\"}]}");
  ASSERT_TRUE(client_->getVolumeNameUsingSerialNumber("CC03", name));
  EXPECT_EQ(name, "c");
  EXPECT_EQ(kxfakehttp::requests().back().url,
            "https://array1/api/2.13/volumes?destroyed=false&filter=serial%3D%27CC03%27");
}

TEST_F(FlashArrayRest2, SerialsOfALargeArrayAreAskedByFilter) {
  ASSERT_TRUE(connect2());
  queue(true, "{\"items\": [{\"name\": \"a\", \"serial\": \"AA01\"}], "
              "\"continuation_token\": \"t\", \"more_items_remaining\": true}");
  queue(true, "{\"items\": [{\"name\": \"z\", \"serial\": \"ZZ09\"}]}");
  std::string name;
  ASSERT_TRUE(client_->getVolumeNameUsingSerialNumber("ZZ09", name)) << client_->getErrorStr();
  EXPECT_EQ(name, "z");
  queue(true, "{\"items\": []}");
  EXPECT_FALSE(client_->getVolumeNameUsingSerialNumber("AA01", name));
  EXPECT_EQ(client_->getErrorStr(), "No volume exists by serial number [ AA01].");
  EXPECT_EQ(kxtest::requestCount(), 5u) << "versions, login, one page, two filters";
}

TEST_F(FlashArrayRest2, TokenAndSessionNeverReachLogsOrErrorTexts) {
  kxtest::LogCapture hostLog;
  ASSERT_TRUE(connect2(true));
  queue(false, std::string("{\"errors\": [{\"message\": \"bad ") + kToken + " sess-2\"}]}");
  std::string name;
  EXPECT_FALSE(client_->getArrayDisplayName(name));
  EXPECT_EQ(client_->getErrorStr().find(kToken), std::string::npos);
  EXPECT_EQ(record_->logText().find(kToken), std::string::npos);
  EXPECT_EQ(record_->logText().find("sess-2"), std::string::npos);
  EXPECT_FALSE(hostLog.contains(kToken));
}

}  // namespace
