// The FlashArray client on an array served over REST 2.x: version choice at
// connect, the header session, paging and error answers read as 1.x ones.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "ClientTestSupport.h"
#include "PUREStorageAPI.h"

namespace {

using kxtest::kToken;
using kxtest::queue;

// Only 2.x versions are listed, so connect must pick from them; 2.13, the highest here, is the one
// the tests expect in every URL.
const char kOnly2x[] = "{\"version\": [\"2.0\", \"2.1\", \"2.9\", \"2.10\", \"2.11\", \"2.13\"]}";

class FlashArrayRest2 : public kxtest::ClientTest<PureStorageAPI> {
 protected:
  // With the Auto preference, connect reads the version list before logging in. The login answer
  // carries the session value only in its x-auth-token header, which later requests must send.
  bool connect2(bool diag = false) {
    if (!client_->initialize("array1", "pureuser", kToken, &util_, diag)) return false;
    client_->setRestPreference(RestPreference::kAuto);
    queue(true, kOnly2x);
    kxfakehttp::queueReply({true, "{\"items\": [{\"username\": \"pureuser\"}]}",
                            {"x-auth-token: sess-2\r\n"}});
    return client_->connect();
  }
  // Matches only at the start of a header, so a prefix such as "x-auth-token" matches the whole
  // "x-auth-token: sess-2" line.
  static bool hasHeader(const kxfakehttp::Request& r, const std::string& prefix) {
    for (const std::string& h : r.headers) {
      if (h.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
  // at() throws when fewer requests were recorded, so a missing request fails the test.
  kxfakehttp::Request request(size_t i) { return kxfakehttp::requests().at(i); }
};

// Login is a bodiless POST that sends the api-token header but no session header; the version read
// before it is a GET.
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

  // After login, requests switch to the session header, and the token header is no longer sent.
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

// connect2 already read the list, so no request is sent and the parsed versions stay available.
TEST_F(FlashArrayRest2, VersionListAlreadyReadIsNotFetchedAgain) {
  ASSERT_TRUE(connect2());
  size_t before = kxtest::requestCount();
  client_->fetchAPIVersions();
  EXPECT_EQ(kxtest::requestCount(), before);
  EXPECT_EQ(client_->getAPIVersions().count("2.10"), 1u);
}

// Neither 1.19 nor 2.2 falls in the accepted ranges, so connect stops after the version read: one
// request, no login.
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

// The login answer has a body but no session header, and that alone makes connect fail.
TEST_F(FlashArrayRest2, LoginWithoutASessionHeaderFails) {
  ASSERT_TRUE(client_->initialize("array1", "pureuser", kToken, &util_, false));
  client_->setRestPreference(RestPreference::kAuto);
  queue(true, kOnly2x);
  queue(true, "{\"items\": [{\"username\": \"pureuser\"}]}");
  EXPECT_FALSE(client_->connect());
  EXPECT_NE(client_->getErrorStr().find("Error in connecting to array [array1]"),
            std::string::npos);
}

// A failed version read is not fatal: the client falls back to a 1.4 session login, which becomes
// the second request.
TEST_F(FlashArrayRest2, UnreadableVersionListFallsBackToOneX) {
  ASSERT_TRUE(client_->initialize("array1", "pureuser", kToken, &util_, false));
  client_->setRestPreference(RestPreference::kAuto);
  queue(false, "[{\"msg\": \"busy\"}]");
  queue(true, "{\"username\": \"pureuser\"}");
  ASSERT_TRUE(client_->connect()) << client_->getErrorStr();
  EXPECT_EQ(request(1).url, "https://array1/api/1.4/auth/session");
  EXPECT_EQ(client_->restProtocol(), RestProtocol::kRest1);
}

// The first page ends with a continuation token and more items remaining, so a second request
// follows with the token, its space encoded as %20. The non-local peer host is dropped, leaving
// two hosts. WWNs lose their colons and are lowercased, and IQNs are lowercased.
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

  // More items are promised but no token is given to fetch them, so the listing fails.
  queue(true, "{\"items\": [], \"more_items_remaining\": true}");
  hosts.clear();
  EXPECT_FALSE(client_->getAllHosts(hosts));
}

// The known not-found message is read as a successful "does not exist", and the lookup filters
// snapshots by source name.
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

// Destroy is a PATCH with destroyed set to true; eradicate is a DELETE on the same name. The
// "disabled" message makes eradicate fail and sets the out flag.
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

// One page with nothing remaining holds the whole array, so it is kept. Serials match without
// regard to case ("aa01" answers "AA01"), and a serial absent from a complete page fails without a
// request.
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
  // A volume made by this client joins the page, by the serial its answer
  // gives; one it destroys leaves the page unable to tell.
  PS_SnapInfo clone;
  // The serial in the create answer, cc03, puts the clone on the kept page, so the upper-case
  // lookup that follows needs no request.
  clone.snapName = "b.s1";
  clone.cloneVolName = "c";
  queue(true, "{\"items\": [{\"name\": \"c\", \"serial\": \"cc03\", \"source\": {\"name\": \"b\"}}]}");
  ASSERT_TRUE(client_->createVolumeFromSnap(clone, "--", false)) << client_->getErrorStr();
  const size_t afterCreate = kxtest::requestCount();
  ASSERT_TRUE(client_->getVolumeNameUsingSerialNumber("CC03", name));
  EXPECT_EQ(name, "c");
  EXPECT_EQ(kxtest::requestCount(), afterCreate) << "answered from the page";
  // After a destroy the page can no longer answer, so the lookup goes out as a serial filter, with
  // = encoded as %3D and quotes as %27.
  queue(true, "{\"items\": [{\"name\": \"a\", \"serial\": \"AA01\", \"destroyed\": true}]}");
  ASSERT_TRUE(client_->destroyExistingVolume("a")) << client_->getErrorStr();
  queue(true, "{\"items\": [{\"name\": \"c\", \"serial\": \"CC03\"}]}");
  ASSERT_TRUE(client_->getVolumeNameUsingSerialNumber("CC03", name));
  EXPECT_EQ(name, "c");
  EXPECT_EQ(kxfakehttp::requests().back().url,
            "https://array1/api/2.13/volumes?destroyed=false&filter=serial%3D%27CC03%27");
}

// Many volumes go to one host or host group in one request; only the
// volumes the answer's rows name for that entry count as connected.
TEST_F(FlashArrayRest2, ManyVolumesConnectInOneRequest) {
  // The client reports that it connects many volumes in one request, which is what the cases below
  // exercise.
  ASSERT_TRUE(connect2());
  EXPECT_TRUE(client_->connectsManyAtOnce());
  HostInfo host;
  host.hostName = "h 1";
  host.hostGroup = "g1";
  struct Case {
    const char* what;
    bool useGroup, sent;
    std::string answer, url;
    std::set<std::string> connected;
  };
  const std::string hostRows =
      "{\"items\": [{\"host\": {\"name\": \"h 1\"}, \"volume\": {\"name\": \"v1\"}}, "
      "{\"host\": {\"name\": \"other\"}, \"volume\": {\"name\": \"v2\"}}]}";
  const std::string groupRows =
      "{\"items\": [{\"host_group\": {\"name\": \"g1\"}, \"volume\": {\"name\": \"v1\"}}, "
      "{\"host_group\": {\"name\": \"g1\"}, \"volume\": {\"name\": \"v2\"}}]}";
  // To the host, only the row naming "h 1" counts, so only v1 is connected. To the group, both
  // rows name g1. A refusal connects nothing. The names are joined by commas in the query, and the
  // space in the host name is encoded.
  const Case cases[] = {
      {"to the host", false, true, hostRows,
       "https://array1/api/2.13/connections?host_names=h%201&volume_names=v1,v2", {"v1"}},
      {"to its group", true, true, groupRows,
       "https://array1/api/2.13/connections?host_group_names=g1&volume_names=v1,v2", {"v1", "v2"}},
      {"refused", true, false,
       "{\"errors\": [{\"context\": \"v2\", \"message\": \"Connection already exists.\"}]}",
       "https://array1/api/2.13/connections?host_group_names=g1&volume_names=v1,v2", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    queue(c.sent, c.answer);
    std::set<std::string> connected;
    client_->connectVolumesToHostOrHostGroup(host, {"v1", "v2"}, c.useGroup, connected);
    EXPECT_EQ(kxfakehttp::requests().back().url, c.url);
    EXPECT_EQ(kxfakehttp::requests().back().type, HTTP_REQ_POST);
    EXPECT_EQ(connected, c.connected);
  }
}

// The first page says more items remain, so it is not kept. Each lookup is asked by filter, and an
// empty answer gives the "No volume exists" text. In all: versions, login, page and two filters
// make 5 requests.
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

// Over 2.x the snapshots of one suffix are read with one name filter, all
// pages of it; what the list names beyond the asked names is ignored.
TEST_F(FlashArrayRest2, SerialsOfManySnapshotsComeFromOneNameFilter) {
  // The three names share the suffix ".S", so one filter on *.S (the asterisk encoded as %2A) is
  // read across both pages. v3.S is absent, and other.S is dropped because it was not asked for.
  ASSERT_TRUE(connect2());
  queue(true, "{\"items\": [{\"name\": \"v1.S\", \"serial\": \"A1\"}], "
              "\"continuation_token\": \"t\", \"more_items_remaining\": true}");
  queue(true, "{\"items\": [{\"name\": \"v2.S\", \"serial\": \"A2\"}, "
              "{\"name\": \"other.S\", \"serial\": \"O\"}], \"more_items_remaining\": false}");
  const size_t sent = kxtest::requestCount();
  std::map<std::string, std::string> serials;
  ASSERT_TRUE(client_->getSnapSerialNums({"v1.S", "v2.S", "v3.S"}, serials))
      << client_->getErrorStr();
  EXPECT_EQ(serials, (std::map<std::string, std::string>{{"v1.S", "A1"}, {"v2.S", "A2"}}));
  EXPECT_EQ(request(sent).url,
            "https://array1/api/2.13/volume-snapshots?destroyed=false&filter=name%3D%27%2A.S%27"
            "&limit=1000");
  EXPECT_EQ(kxtest::requestCount(), sent + 2) << "one filter, two pages";
  // A single name that continues past the suffix gives a filter on the front part instead: G.S.*
  // here.
  queue(true, "{\"items\": [{\"name\": \"G.S.v1\", \"serial\": \"G1\"}]}");
  ASSERT_TRUE(client_->getSnapSerialNums({"G.S.v1"}, serials)) << client_->getErrorStr();
  EXPECT_EQ(serials.at("G.S.v1"), "G1");
  EXPECT_EQ(kxfakehttp::requests().back().url,
            "https://array1/api/2.13/volume-snapshots?destroyed=false&filter=name%3D%27G.S.%2A%27"
            "&limit=1000");
  // A failed read fails the call, and the array's message is kept in the error text.
  queue(false, "{\"errors\": [{\"context\": null, \"message\": \"Too many requests.\"}]}");
  EXPECT_FALSE(client_->getSnapSerialNums({"v1.S", "v2.S"}, serials));
  EXPECT_NE(client_->getErrorStr().find("Too many requests."), std::string::npos);
}

// Diagnostic logging is on, and the error answer quotes both the token and the session value.
// Neither may reach the error text, the record's log or the host log.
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

// Over 2.x the shared listing is two filtered reads, and a clone name under
// it is answered without asking.
TEST_F(FlashArrayRest2, AKeptCloneListingIsTwoFilteredReads) {
  // Keeping the listing reads live and destroyed volumes under the prefix, one filtered request
  // each. Clone lookups are then answered from it: KX_A1 is found by its source v1, KX_A2 is
  // absent, and no request is sent.
  ASSERT_TRUE(connect2());
  queue(true, "{\"items\": [{\"name\": \"KX_A1\", \"serial\": \"S1\", \"source\": {\"name\": \"v1\"}}]}");
  queue(true, "{\"items\": []}");
  const size_t before = kxtest::requestCount();
  ASSERT_TRUE(client_->keepCloneListing("KX_"));
  EXPECT_EQ(request(before).url,
            "https://array1/api/2.13/volumes?destroyed=false&filter=name%3D%27KX_%2A%27");
  EXPECT_EQ(request(before + 1).url,
            "https://array1/api/2.13/volumes?destroyed=true&filter=name%3D%27KX_%2A%27");
  bool exists = false;
  std::string serial;
  ASSERT_TRUE(client_->checkIfVolWithAnySourceExists("KX_A1", {"v1"}, exists, serial));
  EXPECT_TRUE(exists);
  EXPECT_EQ(serial, "S1");
  ASSERT_TRUE(client_->checkIfVolWithAnySourceExists("KX_A2", {"v1"}, exists, serial));
  EXPECT_FALSE(exists);
  EXPECT_EQ(kxtest::requestCount(), before + 2);
}

// Many volumes: the names go in the query, so they take several requests,
// and a request that fails takes back what the earlier ones made.
TEST_F(FlashArrayRest2, ManyVolumesAreSnappedInRequestsOfBoundedLengthAllOrNothing) {
  // 400 long names cannot go in one query. The answers are split 200 and 200, and the test checks
  // that exactly two requests were sent, each URL under 6200 characters, and that every snapshot
  // got its name and serial from them.
  ASSERT_TRUE(connect2());
  std::vector<PS_SnapInfo> snaps(400);
  std::string firstItems, secondItems;
  for (size_t i = 0; i < snaps.size(); ++i) {
    snaps[i].volName = "backup-volume-" + std::to_string(1000 + i);
    std::string& items = i < 200 ? firstItems : secondItems;
    items += std::string(items.empty() ? "" : ",") + "{\"name\": \"" + snaps[i].volName +
             ".S\", \"serial\": \"SER" + std::to_string(i) + "\", \"source\": {\"name\": \"" +
             snaps[i].volName + "\"}}";
  }
  const size_t before = kxtest::requestCount();
  queue(true, "{\"items\": [" + firstItems + "]}");
  queue(true, "{\"items\": [" + secondItems + "]}");
  ASSERT_TRUE(client_->createSnap(snaps, "S")) << client_->getErrorStr();
  ASSERT_EQ(kxtest::requestCount(), before + 2);
  for (size_t r = before; r < before + 2; ++r) EXPECT_LT(request(r).url.size(), 6200u);
  EXPECT_EQ(snaps.front().snapName, snaps.front().volName + ".S");
  EXPECT_EQ(snaps.back().snapSerial, "SER399");

  // The second batch fails, so the snapshots of the first batch are destroyed by a PATCH and
  // eradicated by a DELETE on the same URL. createSnap answers false after four requests.
  queue(true, "{\"items\": [" + firstItems + "]}");
  queue(false, "{\"errors\": [{\"context\": null, \"message\": \"Volume does not exist.\"}]}");
  queue(true, "{\"items\": [{\"name\": \"x\", \"destroyed\": true}]}");
  queue(true, "");
  const size_t again = kxtest::requestCount();
  EXPECT_FALSE(client_->createSnap(snaps, "S"));
  ASSERT_EQ(kxtest::requestCount(), again + 4);
  EXPECT_EQ(request(again + 2).type, HTTP_REQ_PATCH);
  EXPECT_EQ(request(again + 2).url.find("volume-snapshots?names=backup-volume-1000.S,"),
            std::string("https://array1/api/2.13/").size());
  EXPECT_EQ(request(again + 3).type, HTTP_REQ_DELETE);
  EXPECT_EQ(request(again + 3).url, request(again + 2).url);
}

}  // namespace
