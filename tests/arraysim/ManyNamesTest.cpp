// Requests of the simulator that name many objects at once: the REST 1.x
// connection lists and the REST 2.x writes with a list of names, which
// change all of the named objects or, when one is refused, none.
#include <gtest/gtest.h>

#include "SimClient.h"

namespace {

using nlohmann::json;
using simtest::Answer;

// Checks requests that name several objects at once against fa1, which announces the 1.4, 1.7 and
// 2.26 versions so that both protocols reach one array. The fixture holds two clients of fa1. one_
// is logged in over 1.x and reached through rest1. two_ logs in over 2.26 in the constructor, and
// rest2 sends its session_ token with every request. Each test builds its state through connect or
// rest2, then reads it back through shown or the listings to see that a refused request changed
// none of the named objects and an accepted one changed all of them.
json scenario() {
  json s = simtest::SimFixture::testScenario();
  s["arrays"][0]["api_versions"] = {"1.4", "1.7", "2.26"};
  return s;
}

class SimManyNames : public ::testing::Test {
 protected:
  // fix_ is declared before one_ and two_, so the simulator exists before either client is made
  // from it; reordering the members would break that.
  SimManyNames() : fix_(scenario()), one_(fix_.loggedIn("fa1")), two_(fix_.client("fa1")) {
    // A failed login is recorded here but construction goes on, so the test then fails on its own
    // requests.
    Answer a = two_->send("POST", "/api/2.26/login", "", {{"api-token", "tok-fa1"}});
    EXPECT_EQ(a.status, 200) << a.body;
    // A missing header leaves session_ empty rather than dereferencing end(); every later rest2
    // call then carries an empty token and fails visibly.
    session_ = a.headers.count("x-auth-token") ? a.headers.find("x-auth-token")->second : "";
  }
  // A null body (the default) sends an empty body; any other JSON is sent as its dump.
  Answer rest2(const std::string& method, const std::string& path, const json& body = nullptr) {
    return two_->send(method, "/api/2.26/" + path, body.is_null() ? "" : body.dump(),
                      {{"x-auth-token", session_}});
  }
  // No body and no headers: the request relies on the session one_ got from loggedIn.
  Answer rest1(const std::string& method, const std::string& path) {
    return one_->send(method, "/api/1.4/" + path);
  }
  // The names of the live (destroyed) objects of a 2.x collection.
  std::set<std::string> shown(const std::string& collection, bool destroyed) {
    std::set<std::string> out;
    // Only the first page is read, so limit=100 asks for a page large enough to hold the few
    // objects of this scenario.
    const json page =
        rest2("GET", collection + (destroyed ? "?destroyed=true" : "?destroyed=false") + "&limit=100")
            .json();
    for (const auto& i : page["items"]) out.insert(i["name"].get<std::string>());
    return out;
  }
  // The ASSERT only leaves this helper on failure, so the calling test keeps running and reports
  // the later mismatches too.
  void connect(const char* kind, const std::string& owner, const std::string& volume) {
    ASSERT_EQ(rest1("POST", std::string(kind) + "/" + owner + "/volume/" + volume).status, 200);
  }

  simtest::SimFixture fix_;
  std::unique_ptr<simtest::Client> one_, two_;
  std::string session_;
};

TEST_F(SimManyNames, Rest1ConnectionListsNameEveryConnection) {
  connect("host", "h3", "v1");
  connect("hgroup", "g1", "v2");
  // private=true keeps only connections made to the host itself, so the group's v2 is absent and
  // h3's row has a null hgroup.
  json own = rest1("GET", "host?connect=true&private=true").json();
  ASSERT_EQ(own.size(), 1u) << own;
  EXPECT_EQ(own[0]["name"], "h3");
  EXPECT_EQ(own[0]["vol"], "v1");
  EXPECT_TRUE(own[0]["hgroup"].is_null());
  // Without private=true a group's volumes come with each member host.
  json every = rest1("GET", "host?connect=true").json();
  // Three rows are h3's own connection plus one row for each of g1's two member hosts, which come
  // first, starting with h1.
  ASSERT_EQ(every.size(), 3u) << every;
  EXPECT_EQ(every[0]["name"], "h1");
  EXPECT_EQ(every[0]["hgroup"], "g1");
  // The group listing has one row per group connection, not one per member host.
  json shared = rest1("GET", "hgroup?connect=true").json();
  ASSERT_EQ(shared.size(), 1u) << shared;
  EXPECT_EQ(shared[0]["name"], "g1");
  EXPECT_EQ(shared[0]["vol"], "v2");
  // Without connect=true the lists are the hosts and groups, as before.
  EXPECT_EQ(rest1("GET", "host").json().size(), 3u);
}

TEST_F(SimManyNames, Rest2DisconnectsAllOrNone) {
  connect("host", "h3", "v1");
  connect("host", "h3", "v2");
  // v3 is not connected to h3, so the whole request is refused and v1 stays connected, as the
  // count of 2 below shows.
  Answer refused = rest2("DELETE", "connections?host_names=h3&volume_names=v1,v3");
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.json()["errors"][0]["message"], "Connection does not exist.");
  EXPECT_EQ(rest2("GET", "connections?host_names=h3").json()["items"].size(), 2u);
  // With every named connection present, both are removed and the answer has no body.
  Answer done = rest2("DELETE", "connections?host_names=h3&volume_names=v1,v2");
  EXPECT_EQ(done.status, 200) << done.body;
  EXPECT_EQ(done.body, "");
  EXPECT_EQ(rest2("GET", "connections?host_names=h3").json()["items"].size(), 0u);
  // A host group's connections, the same way.
  connect("hgroup", "g1", "v1");
  connect("hgroup", "g1", "v2");
  EXPECT_EQ(rest2("DELETE", "connections?host_group_names=g1&volume_names=v1,v2").status, 200);
  // Read back over 1.x to show that the 2.x removal changed the state both protocols share.
  EXPECT_EQ(rest1("GET", "hgroup/g1/volume").json().size(), 0u);
}

TEST_F(SimManyNames, Rest2DestroysAndEradicatesAllOrNone) {
  // Makes v1.s1 and v2.s1, the snapshot names the first case uses.
  ASSERT_EQ(rest2("POST", "volume-snapshots?source_names=v1,v2", {{"suffix", "s1"}}).status, 200);
  struct Case {
    std::string collection, a, b, missing;
  };
  // Snapshots first: destroying a volume destroys its snapshots.
  for (const Case& c : {Case{"volume-snapshots", "v1.s1", "v2.s1", "v3.nope"},
                        Case{"volumes", "v1", "v2", "nope"}}) {
    SCOPED_TRACE(c.collection);
    // For example, "volumes?names=v1,v2".
    const std::string both = c.collection + "?names=" + c.a + "," + c.b;
    // Refused for one name: nothing changes.
    EXPECT_EQ(rest2("PATCH", both + "," + c.missing, {{"destroyed", true}}).status, 400);
    // Eradication needs the objects to be destroyed first, so this DELETE is refused too.
    EXPECT_EQ(rest2("DELETE", both).status, 400);  // not destroyed yet
    EXPECT_EQ(shown(c.collection, true).count(c.a), 0u);
    Answer destroyed = rest2("PATCH", both, {{"destroyed", true}});
    ASSERT_EQ(destroyed.status, 200) << destroyed.body;
    ASSERT_EQ(destroyed.json()["items"].size(), 2u);
    EXPECT_EQ(destroyed.json()["items"][1]["destroyed"], true);
    EXPECT_EQ(shown(c.collection, true).count(c.b), 1u);
    // Destroyed twice is refused.
    EXPECT_EQ(rest2("PATCH", both, {{"destroyed", true}}).status, 400);
    Answer erased = rest2("DELETE", both);
    EXPECT_EQ(erased.status, 200) << erased.body;
    EXPECT_EQ(erased.body, "");
    // The sum is zero only if c.a is no longer listed as destroyed and c.b did not come back as
    // live.
    EXPECT_EQ(shown(c.collection, true).count(c.a) + shown(c.collection, false).count(c.b), 0u);
  }
}

TEST_F(SimManyNames, Rest2EradicationRefusedUnderSafeModeLeavesAll) {
  // A separate simulator with safemode on; the fixture's own simulator is left untouched.
  json s = scenario();
  s["arrays"][0]["safemode"] = true;
  simtest::SimFixture safe(s);
  auto c = safe.client("fa1");
  Answer in = c->send("POST", "/api/2.26/login", "", {{"api-token", "tok-fa1"}});
  const httplib::Headers h{{"x-auth-token", in.headers.find("x-auth-token")->second}};
  // Destroying is still allowed under safemode; only the eradication below is refused.
  ASSERT_EQ(c->send("PATCH", "/api/2.26/volumes?names=v1,v2", R"({"destroyed":true})", h).status,
            200);
  Answer refused = c->send("DELETE", "/api/2.26/volumes?names=v1,v2", "", h);
  EXPECT_EQ(refused.status, 400);
  // rfind with position 0 tests that the message starts with this text, so any detail that follows
  // it is accepted.
  EXPECT_EQ(refused.json()["errors"][0]["message"].get<std::string>().rfind("Eradication is disabled.", 0), 0u);
  Answer kept = c->send("GET", "/api/2.26/volumes?destroyed=true", "", h);
  // Both volumes are still listed as destroyed, so the refused DELETE removed neither.
  EXPECT_EQ(kept.json()["items"].size(), 2u) << kept.body;
}

}  // namespace
