// Hostile requests: whatever one client sends, the simulator answers it (or
// refuses it) and goes on serving the others, and its request log never
// holds a token.
#include <gtest/gtest.h>

#include <chrono>

#include "SimClient.h"

namespace simtest {
namespace {

using nlohmann::json;

// Puts levels copies of open before levels copies of close. For example, deep("[", "]", 3) gives
// "[[[]]]", and deep("{\"a\":", "}", 2) gives {"a":{"a":}} (not valid JSON).
std::string deep(const std::string& open, const std::string& close, int levels) {
  std::string out;
  for (int i = 0; i < levels; ++i) out += open;
  for (int i = 0; i < levels; ++i) out += close;
  return out;
}

class HostileTest : public ::testing::Test {
 protected:
  // Another client, logged in before, is still served.
  void expectOthersServed(const std::string& what) {
    // The bystander's session was opened before any hostile request. The second check uses a fresh
    // connection that has not logged in.
    EXPECT_EQ(bystander_->send("GET", "/api/1.4/array").status, 200) << what;
    EXPECT_EQ(sim_.client("fa1")->send("GET", "/api/api_version").status, 200) << what;
  }

  SimFixture sim_;
  std::unique_ptr<Client> bystander_ = sim_.loggedIn("fa1");
};

TEST_F(HostileTest, AnyOneRequestIsAnsweredAndOthersAreStillServed) {
  const std::string long_token(20000, 'x');
  struct Case {
    const char* name;
    std::string method, target, body;
  } cases[] = {
      {"100,000-deep list body", "POST", "/api/1.4/volume", deep("[", "]", 100000)},
      {"100,000-deep object body", "GET", "/api/1.4/volume", deep("{\"a\":", "}", 100000)},
      {"deep body to the admin API", "POST", "/sim/v1/faults", deep("[", "]", 100000)},
      {"20,000-character token", "POST", "/api/1.4/auth/session",
       "{\"api_token\": \"" + long_token + "\"}"},
      {"20,000-character token in a form body", "POST", "/api/1.4/auth/session",
       "api_token=" + long_token},
      {"20,000 quotes in a token", "POST", "/api/1.4/auth/session",
       "{\"api_token\": \"" + std::string(20000, '\\') + "\"}"},
  };
  // Each case uses a new client, so a connection that one case causes to be closed cannot affect
  // the next case.
  for (const auto& c : cases) {
    auto hostile = sim_.client("fa1");
    Answer a = hostile->send(c.method, c.target, c.body);
    // Status 0 means no answer came back. Below 500 means the request was answered or refused
    // without a server error.
    EXPECT_NE(a.status, 0) << c.name;
    EXPECT_LT(a.status, 500) << c.name;
    expectOthersServed(c.name);
  }
}

TEST_F(HostileTest, FaultRulePatternsAreRefusedOrMatchedInBoundedTime) {
  struct Case {
    const char* name;
    std::string path;
    bool refused;
  } cases[] = {
      {"100,000 nested groups", deep("(", ")", 100000), true},
      {"100,000 atoms", std::string(100000, 'a'), true},
      {"look-ahead", "(?=a*b)a", true},
      {"back-reference", "(a)\\1", true},
      {"huge repetition", "((a{99}){99}){99}", true},
      {"nested repetition", "(a+)+$", false},
      {"overlapping alternatives", "(a|aa)*b", false},
      {"stars in a row", ".*.*.*.*.*.*b", false},
      {"repeated star", "(.*)*b", false},
  };
  auto admin = sim_.client("fa1");
  // A 7,000-character query gives each accepted pattern a long target to run against.
  const std::string long_target = "/api/1.4/volume?names=" + std::string(7000, 'a');
  for (const auto& c : cases) {
    // The rule answers matching requests with 503.
    json rule = {{"path", c.path}, {"action", "status"}, {"status", 503}, {"count", 0}};
    Answer added = admin->send("POST", "/sim/v1/faults", rule.dump());
    // The listed constructs are refused with 400. The others are accepted, and the next request
    // must still finish within 2 seconds.
    EXPECT_EQ(added.status, c.refused ? 400 : 200) << c.name << ": " << added.body;
    auto t0 = std::chrono::steady_clock::now();
    Answer a = bystander_->send("GET", long_target);
    EXPECT_NE(a.status, 0) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2)) << c.name;
    // Clearing every rule before the next case keeps a 503 rule from spilling into the bystander
    // checks.
    EXPECT_EQ(admin->send("DELETE", "/sim/v1/faults").status, 200);
    expectOthersServed(c.name);
  }
  // Ordinary patterns still work, anchors at the target's ends included.
  json rule = {{"path", "^/api/1\\.4/array$"}, {"status", 503}, {"count", 0}};
  ASSERT_EQ(admin->send("POST", "/sim/v1/faults", rule.dump()).status, 200);
  EXPECT_EQ(bystander_->send("GET", "/api/1.4/array").status, 503);
  // A query string after the path stops the anchored pattern from matching, so the match runs over
  // the whole target.
  EXPECT_EQ(bystander_->send("GET", "/api/1.4/array?x=1").status, 200);
  // The leading "/x" defeats the "^" anchor, and normal routing answers 404.
  EXPECT_EQ(bystander_->send("GET", "/x/api/1.4/array").status, 404);
}

// Each form runs with the array's token (the login must work, so the form
// is one the array reads) and with an unknown one (masked all the same).
TEST_F(HostileTest, RequestLogHoldsNoTokenInAnyForm) {
  struct Case {
    const char* name;
    std::string target, body;  // SECRET stands for the token
    bool login;
  } cases[] = {
      {"JSON body", "/api/1.4/auth/session", R"({ "api_token" : "SECRET" })", true},
      {"escaped key", "/api/1.4/auth/session", R"({"api\u005ftoken": "SECRET"})", true},
      {"form body", "/api/1.4/auth/session", "api_token=SECRET", true},
      {"encoded form name", "/api/1.4/auth/session", "x=1&api%5Ftoken=SECRET", true},
      {"query string", "/api/1.4/auth/session?api_token=SECRET", "", true},
      {"encoded query name", "/api/1.4/auth/session?a=b&api%5ftoken=SECRET", "", true},
      {"nested member", "/api/1.4/volume", R"({"a": [{"api_token": "SECRET"}], "b": 1})", false},
      {"non-text value", "/api/1.4/auth/session", R"({"api_token": [SECRET]})", false},
  };
  auto admin = sim_.client("fa1");
  // Replaces the first "SECRET" with the given secret. Text without it is returned unchanged.
  auto fill = [](std::string text, const std::string& secret) {
    size_t at = text.find("SECRET");
    return at == std::string::npos ? text : text.replace(at, 6, secret);
  };
  for (const auto& c : cases) {
    for (const std::string& secret :
         {std::string("tok-fa1"), std::string("unknown-secret-42"), std::string(20000, 'z')}) {
      std::string what = std::string(c.name) + " with " + secret.substr(0, 20);
      // The 20,000-character secret is tried only in bodies, never in a query target.
      if (c.target.find("SECRET") != std::string::npos && secret.size() > 1000) continue;
      ASSERT_EQ(admin->send("DELETE", "/sim/v1/requests").status, 200);
      Answer a = sim_.client("fa1")->send("POST", fill(c.target, secret), fill(c.body, secret));
      // Only forms the array reads, with the known token tok-fa1, may log in. Every other
      // combination must fail.
      EXPECT_EQ(a.status == 200, c.login && secret == "tok-fa1") << what << ": " << a.body;
      std::string log = admin->send("GET", "/sim/v1/requests").body;
      // Searching for the first 12 characters, e.g. "unknown-secr", also catches a partly masked
      // token.
      EXPECT_EQ(log.find(secret.substr(0, 12)), std::string::npos) << what << ": " << log.substr(0, 300);
      // The log must show the mask in place of the token.
      EXPECT_NE(log.find("***"), std::string::npos) << what << ": " << log.substr(0, 300);
    }
  }
  // A token written with escapes is masked as a whole.
  ASSERT_EQ(admin->send("DELETE", "/sim/v1/requests").status, 200);
  EXPECT_EQ(sim_.client("fa1")->send("POST", "/api/1.4/auth/session",
                                      R"({"api_token": "tok\u002dfa1"})").status, 200);
  EXPECT_EQ(admin->send("GET", "/sim/v1/requests").body.find("fa1"), std::string::npos);
}

}  // namespace
}  // namespace simtest
