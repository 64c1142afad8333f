// FlashArray REST 2.x of the simulator: sessions by header, one state with
// REST 1.x, items pages, error lists, the request log and the counters.
#include <gtest/gtest.h>

#include "SimClient.h"

namespace {

using nlohmann::json;
using simtest::Answer;

// Checks the 2.x API of the simulator. fa1 announces three 1.x and two 2.x versions and pages
// listings two items at a time, while fa2 announces only 2.26. login posts the array's token in
// the api-token header and hands back the client along with its x-auth-token value. call sends a
// request under /api/2.26 with that value. all repeats call, following continuation tokens to
// collect every item and count the pages. The tests cover login and logout with their counters,
// refused versions, state shared with 1.x, paging, connection rows, multi-volume connects and
// replication of protection groups.
json scenario() {
  json s = simtest::SimFixture::testScenario();
  s["arrays"][0]["api_versions"] = {"1.4", "1.7", "1.13", "2.4", "2.26"};
  // With pages of two, the four volumes come in 2 pages and the three hosts in 2 pages (2 + 1).
  s["arrays"][0]["page_size"] = 2;
  // fa2 announces no 1.x version and no 2.4, so VersionsAnnouncedAreServed expects 450 for both.
  s["arrays"][1]["api_versions"] = {"2.26"};
  return s;
}

class SimRest2 : public ::testing::Test {
 protected:
  SimRest2() : fix_(scenario()) {}

  // A client of fa1 logged in over 2.26; its session value.
  std::unique_ptr<simtest::Client> login(const std::string& array, std::string* session) {
    auto c = fix_.client(array);
    Answer a = c->send("POST", "/api/2.26/login", "", {{"api-token", "tok-" + array}});
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.json()["items"][0]["username"], "pureuser");
    *session = a.headers.count("x-auth-token") ? a.headers.find("x-auth-token")->second : "";
    return c;
  }
  Answer call(simtest::Client& c, const std::string& session, const std::string& method,
              const std::string& path, const json& body = nullptr) {
    return c.send(method, "/api/2.26/" + path, body.is_null() ? "" : body.dump(),
                  {{"x-auth-token", session}});
  }
  // Every item of a listing, page after page.
  json all(simtest::Client& c, const std::string& session, const std::string& path, int* pages) {
    json items = json::array();
    std::string token;
    // The first request has no token. Each later one adds the previous page's continuation_token,
    // after '?' or '&' depending on whether the path already has a query. The loop stops after 100
    // requests at most.
    for (*pages = 0; *pages < 100; ++*pages) {
      std::string sep = path.find('?') == std::string::npos ? "?" : "&";
      Answer a = call(c, session, "GET", token.empty() ? path : path + sep + "continuation_token=" + token);
      EXPECT_EQ(a.status, 200) << a.body;
      const json page = a.json();
      for (const auto& i : page["items"]) items.push_back(i);
      if (!page["more_items_remaining"].get<bool>()) break;
      token = page["continuation_token"].get<std::string>();
    }
    // The break leaves *pages at the last page's index, so this makes it a count: two pages break
    // at 1 and report 2.
    ++*pages;
    return items;
  }

  simtest::SimFixture fix_;
};

TEST_F(SimRest2, SessionByHeaderAndCounted) {
  auto c = fix_.client("fa1");
  // A wrong token at login is answered 400, but a request with no session header is answered 401.
  EXPECT_EQ(c->send("POST", "/api/2.26/login", "", {{"api-token", "wrong"}}).status, 400);
  EXPECT_EQ(c->send("GET", "/api/2.26/volumes").status, 401);
  std::string session;
  auto logged = login("fa1", &session);
  ASSERT_FALSE(session.empty());
  EXPECT_EQ(call(*logged, session, "GET", "arrays").json()["items"][0]["name"], "fa1");
  Answer stats = c->send("GET", "/sim/v1/stats");
  // The stats count open sessions, so the earlier failed login added none.
  EXPECT_EQ(stats.json()["sessions_open"], 1);
  Answer out = call(*logged, session, "POST", "logout");
  EXPECT_EQ(out.status, 200);
  EXPECT_EQ(out.body, "");
  // After logout the same token is refused.
  EXPECT_EQ(call(*logged, session, "GET", "arrays").status, 401);
  stats = c->send("GET", "/sim/v1/stats");
  EXPECT_EQ(stats.json()["logins"], 1);
  EXPECT_EQ(stats.json()["logouts"], 1);
  EXPECT_EQ(stats.json()["sessions_open"], 0);
  // Neither header's value reaches the request log.
  std::string log = c->send("GET", "/sim/v1/requests").body;
  EXPECT_EQ(log.find("tok-fa1"), std::string::npos);
  EXPECT_EQ(log.find(session), std::string::npos);
  // The log records only that each header was present, as true, never its value.
  EXPECT_NE(log.find("\"api_token\":true"), std::string::npos);
  EXPECT_NE(log.find("\"x_auth_token\":true"), std::string::npos);
}

TEST_F(SimRest2, VersionsAnnouncedAreServed) {
  auto c = fix_.client("fa2");
  EXPECT_EQ(c->send("GET", "/api/api_version").json()["version"], json({"2.26"}));
  // faLogin uses a 1.x path that fa2 does not announce, so it is refused with 450 before any token
  // check.
  EXPECT_EQ(c->faLogin("tok-fa2").status, 450);
  EXPECT_EQ(c->send("POST", "/api/2.4/login", "", {{"api-token", "tok-fa2"}}).status, 450);
}

TEST_F(SimRest2, OneStateForBothProtocols) {
  std::string session;
  auto c = login("fa1", &session);
  Answer snap = call(*c, session, "POST", "volume-snapshots?source_names=v1,v2", {{"suffix", "s1"}});
  ASSERT_EQ(snap.status, 200) << snap.body;
  ASSERT_EQ(snap.json()["items"].size(), 2u);
  // Items follow the order of source_names, so the first is v1's snapshot.
  EXPECT_EQ(snap.json()["items"][0]["source"]["name"], "v1");
  const std::string serial = snap.json()["items"][0]["serial"];
  // Seen over 1.x with the same name and serial.
  auto one = fix_.loggedIn("fa1");
  Answer v1 = one->send("GET", "/api/1.4/volume/v1.s1?snap=true");
  // Over 1.x the snapshot has the same name and serial, so both protocols read one state.
  EXPECT_EQ(v1.json()[0]["serial"], serial);
  // Made over 1.x, seen over 2.x.
  ASSERT_EQ(one->send("POST", "/api/1.4/volume/c1", json{{"source", "v1.s1"}}.dump()).status, 200);
  // The filter is name='c1', percent-encoded.
  Answer c1 = call(*c, session, "GET", "volumes?filter=name%3D%27c1%27");
  EXPECT_EQ(c1.json()["items"][0]["source"]["name"], "v1");
  // Destroy is a PATCH, eradicate a DELETE answered without a body.
  EXPECT_EQ(call(*c, session, "DELETE", "volume-snapshots?names=v1.s1").status, 400);
  Answer gone = call(*c, session, "PATCH", "volume-snapshots?names=v1.s1", {{"destroyed", true}});
  EXPECT_EQ(gone.json()["items"][0]["destroyed"], true);
  EXPECT_EQ(v1.status, 200);
  // After the 2.x destroy, the 1.x lookup answers with the destroyed-snapshot message rather than
  // the snapshot.
  EXPECT_EQ(one->send("GET", "/api/1.4/volume/v1.s1?snap=true").msg(),
            "Volume snapshot has been destroyed. It can be recovered by purevol recover and "
            "eradicated by purevol eradicate.");
  Answer erased = call(*c, session, "DELETE", "volume-snapshots?names=v1.s1");
  EXPECT_EQ(erased.status, 200);
  EXPECT_EQ(erased.body, "");
  Answer missing = call(*c, session, "GET", "volume-snapshots?names=v1.s1");
  // Once eradicated, the name is unknown and a lookup is answered 400.
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.json()["errors"][0]["message"], "No such volume or snapshot.");
}

TEST_F(SimRest2, LongListsComeInPages) {
  std::string session;
  auto c = login("fa1", &session);
  int pages = 0;
  json vols = all(*c, session, "volumes", &pages);
  EXPECT_EQ(vols.size(), 4u);
  EXPECT_EQ(pages, 2);
  json hosts = all(*c, session, "hosts", &pages);
  ASSERT_EQ(hosts.size(), 3u);
  EXPECT_EQ(pages, 2);
  // Hosts of g1 come first in the listing and h3, without a group, last with a null group name.
  EXPECT_EQ(hosts[0]["host_group"]["name"], "g1");
  EXPECT_EQ(hosts[2]["host_group"]["name"], nullptr);
  // An unknown continuation token is refused rather than read as the first page.
  EXPECT_EQ(call(*c, session, "GET", "volumes?continuation_token=zz").status, 400);
}

TEST_F(SimRest2, ConnectionsAreRowsPerHost) {
  std::string session;
  auto c = login("fa1", &session);
  ASSERT_EQ(call(*c, session, "POST", "connections?host_group_names=g1&volume_names=v3").status, 200);
  ASSERT_EQ(call(*c, session, "POST", "connections?host_names=h3&volume_names=v3").status, 200);
  int pages = 0;
  json rows = all(*c, session, "connections?volume_names=v3", &pages);
  // Connecting v3 to g1 gives one row for each of its two member hosts, and h3's own connection
  // adds the third row.
  ASSERT_EQ(rows.size(), 3u);
  int grouped = 0;
  for (const auto& r : rows) grouped += r["host_group"]["name"].is_string() ? 1 : 0;
  EXPECT_EQ(grouped, 2);
  // Removing h3's own connection leaves the two group rows.
  EXPECT_EQ(call(*c, session, "DELETE", "connections?host_names=h3&volume_names=v3").status, 200);
  EXPECT_EQ(all(*c, session, "connections?volume_names=v3", &pages).size(), 2u);
}

// Several volume names with one host or group: all connected, or none
// (a failing volume undoes the others).
TEST_F(SimRest2, ManyVolumesConnectAllOrNone) {
  std::string session;
  auto c = login("fa1", &session);
  struct Case {
    const char* query;
    int status;
    size_t items;           // rows answered on success
    const char* h3Volumes;  // what h3 holds afterwards, in the listing's order
  };
  // The cases run in order on one state. The first connects v1 and v3 to h3, and each refused case
  // must leave exactly that. The refused cases are: an unknown volume; v3, already connected,
  // refusing v2 as well; a host and a group named in one request; and a lun given with two
  // volumes. The last case connects to g1 without touching h3: 2 volumes times 2 member hosts give
  // 4 rows.
  const Case cases[] = {
      {"host_names=h3&volume_names=v1,v3", 200, 2, "v1,v3"},
      {"host_names=h3&volume_names=v2,nope", 400, 0, "v1,v3"},
      {"host_names=h3&volume_names=v2,v3", 400, 0, "v1,v3"},   // v3 is connected already
      {"host_names=h3&host_group_names=g1&volume_names=v2,pod1::pv", 400, 0, "v1,v3"},
      {"host_names=h3&volume_names=v2,pod1::pv&lun=9", 400, 0, "v1,v3"},
      {"host_group_names=g1&volume_names=v2,pod1::pv", 200, 4, "v1,v3"},  // a row per member
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.query);
    Answer a = call(*c, session, "POST", std::string("connections?") + k.query);
    EXPECT_EQ(a.status, k.status) << a.body;
    // A refused answer has no items to count.
    if (k.status == 200) {
      EXPECT_EQ(a.json()["items"].size(), k.items);
    }
    int pages = 0;
    std::string held;
    // The volume names are joined in the listing's order, for example "v1,v3".
    for (const auto& r : all(*c, session, "connections?host_names=h3", &pages))
      held += (held.empty() ? "" : ",") + r["volume"]["name"].get<std::string>();
    EXPECT_EQ(held, k.h3Volumes);
  }
  int pages = 0;
  // h1, a member of g1, now holds the two volumes of the last case.
  EXPECT_EQ(all(*c, session, "connections?host_names=h1", &pages).size(), 2u);
}

TEST_F(SimRest2, ProtectionGroupsReplicateOnDemand) {
  std::string session;
  auto c = login("fa1", &session);
  ASSERT_EQ(call(*c, session, "POST", "protection-groups?names=pg2").status, 200);
  ASSERT_EQ(call(*c, session, "POST", "protection-groups/volumes?group_names=pg2&member_names=v1,v3")
                .status, 200);
  // Making fa2 a target here does not yet let it receive; fa2 must allow the group below.
  ASSERT_EQ(call(*c, session, "POST", "protection-groups/targets?group_names=pg2&member_names=fa2")
                .status, 200);
  std::string s2;
  auto t = login("fa2", &s2);
  // On the target, the group is named with its source array as prefix.
  Answer allow = call(*t, s2, "PATCH", "protection-groups/targets?group_names=fa1:pg2",
                      {{"allowed", true}});
  ASSERT_EQ(allow.status, 200) << allow.body;
  int pages = 0;
  json targets = all(*c, session, "protection-groups/targets?group_names=pg2", &pages);
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0]["allowed"], true);
  // With replicate_now the snapshot is copied at once, so fa2 can read fa1:pg2.r1 right after.
  Answer snap = call(*c, session, "POST",
                     "protection-group-snapshots?source_names=pg2&replicate_now=true",
                     {{"suffix", "r1"}});
  ASSERT_EQ(snap.status, 200) << snap.body;
  EXPECT_EQ(snap.json()["items"][0]["name"], "pg2.r1");
  Answer copy = call(*t, s2, "GET", "protection-group-snapshots?names=fa1:pg2.r1");
  EXPECT_EQ(copy.status, 200) << copy.body;
}

}  // namespace
