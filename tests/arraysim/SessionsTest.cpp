// Sessions of both array kinds: login, refusal without a live session,
// logout, and the API version bases.
#include <gtest/gtest.h>

#include "SimClient.h"

namespace simtest {
namespace {

// Checks sessions on the default SimFixture, which each test gets fresh as the sim_ member. fa1 is
// logged in with its api token and refuses requests without a session with 401. fa2 is used only
// for the version list, which needs no session. fb1 takes its token in a header, refuses requests
// without a session with 403, and logs out at /api/logout.
class SessionsTest : public ::testing::Test {
 protected:
  SimFixture sim_;
};

TEST_F(SessionsTest, FlashArrayLoginAnswersUserAndSetsCookie) {
  auto c = sim_.client("fa1");
  Answer a = c->faLogin("tok-fa1");
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.json()["username"], "pureuser");
  EXPECT_EQ(c->send("GET", "/api/1.4/volume").status, 200);
}

TEST_F(SessionsTest, FlashArrayRefusesUnknownTokenAndRequestsWithoutSession) {
  auto c = sim_.client("fa1");
  // tok-fa2 is valid only on fa2, so fa1 answers 400 with a message.
  Answer bad = c->faLogin("tok-fa2");  // a token of another array
  EXPECT_EQ(bad.status, 400);
  EXPECT_FALSE(bad.msg().empty());
  // Every announced version and path needs the session, so each is answered 401.
  for (const char* target : {"/api/1.4/volume", "/api/1.7/volume?filter=serial='X'",
                             "/api/1.13/pod/pod1", "/api/1.4/host"}) {
    EXPECT_EQ(c->send("GET", target).status, 401) << target;
  }
}

TEST_F(SessionsTest, FlashArrayLogoutEndsTheSession) {
  auto c = sim_.loggedIn("fa1");
  EXPECT_EQ(c->send("DELETE", "/api/1.4/auth/session").status, 200);
  EXPECT_EQ(c->send("GET", "/api/1.4/volume").status, 401);
  // The second logout finds no session and is refused like any other request.
  EXPECT_EQ(c->send("DELETE", "/api/1.4/auth/session").status, 401);
}

TEST_F(SessionsTest, OneSessionServesEveryListedVersionOnly) {
  auto c = sim_.loggedIn("fa1");
  EXPECT_EQ(c->send("GET", "/api/1.4/array").status, 200);
  EXPECT_EQ(c->send("GET", "/api/1.7/array").status, 200);
  EXPECT_EQ(c->send("GET", "/api/1.13/array").status, 200);
  // 1.19 is not among fa1's versions, so it is answered 450 even with a live session.
  EXPECT_EQ(c->send("GET", "/api/1.19/array").status, 450);  // not in its api_versions
  Answer v = c->send("GET", "/api/api_version");
  ASSERT_EQ(v.status, 200);
  EXPECT_EQ(v.json()["version"], nlohmann::json({"1.4", "1.7", "1.13"}));
}

TEST_F(SessionsTest, ApiVersionNeedsNoSession) {
  auto c = sim_.client("fa2");
  Answer v = c->send("GET", "/api/api_version");
  ASSERT_EQ(v.status, 200);
  // 1.0 ... 1.19 and 2.0 ... 2.26 without 2.12 by default.
  const nlohmann::json versions = v.json()["version"];
  // 46 versions: 1.0 to 1.19 is 20, and 2.0 to 2.26 is 27 less 2.12, giving 26. 2.13 therefore
  // sits at index 32, right after 2.11 at 31.
  ASSERT_EQ(versions.size(), 46u);
  EXPECT_EQ(versions[0], "1.0");
  EXPECT_EQ(versions[19], "1.19");
  EXPECT_EQ(versions[20], "2.0");
  EXPECT_EQ(versions[32], "2.13");
  EXPECT_EQ(versions[45], "2.26");
}

TEST_F(SessionsTest, FlashBladeLoginTokenHeaderAndLogout) {
  auto c = sim_.client("fb1");
  // fb1 answers 403 without a session, where fa1 answers 401.
  EXPECT_EQ(c->send("GET", "/api/1.5/file-systems").status, 403);
  Answer bad = c->fbLogin("tok-fa1");
  EXPECT_EQ(bad.status, 401);
  Answer a = c->fbLogin("tok-fb1");
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.json()["username"], "pureuser");
  EXPECT_EQ(c->send("GET", "/api/1.5/file-systems").status, 200);
  EXPECT_EQ(c->send("POST", "/api/logout").status, 200);
  EXPECT_EQ(c->send("GET", "/api/1.5/file-systems").status, 403);
  Answer versions = c->send("GET", "/api/api_version");
  // fb1 names its list "versions", not "version", and 1.5 is the last entry.
  EXPECT_EQ(versions.json()["versions"].back(), "1.5");
}

TEST_F(SessionsTest, FormEncodedLoginIsAccepted) {
  auto c = sim_.client("fa1");
  // A form-encoded body is accepted for login in place of JSON.
  Answer a = c->send("POST", "/api/1.4/auth/session", "api_token=tok-fa1");
  EXPECT_EQ(a.status, 200);
}

}  // namespace
}  // namespace simtest
