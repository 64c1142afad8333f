/*
 * Drives KXSnapRESTAPI against a fake HTTP layer that records each request, each header-append
 * event and the replies queued for it. Each test configures the client for the FLASHARRAY or
 * FLASHBLADE array type, logs in through connect, then checks the URLs, methods and header sets
 * sent, the response string handed back, and the lines that reach the logger. Queries are refused
 * until connect succeeds and again after reset, a failed login or disconnect. The logging tests
 * require that the token, the session value and the login body never appear in diagnostic lines,
 * and that long bodies are cut.
 */
#include "KXSnapRESTAPI.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeHost.h"
#include "FakeHttp.h"

namespace {

using kxfakehttp::Reply;

class TransportTest : public ::testing::Test {
 protected:
  // The fake is reset before each test, so request counts and the event list start from this
  // test's own calls.
  void SetUp() override {
    kxfakehttp::reset();
    rest_.setLogger(&logger_);
  }

  // rest_.reset() runs first so no connected state from an earlier configure carries over.
  // FLASHARRAY gets a cookie file and the api/1.4 base; FLASHBLADE gets no cookie file and the
  // bare api base.
  void configure(PureArrayType type, bool logging = false) {
    rest_.reset();
    rest_.setServer("array1");
    rest_.setUserName("pureuser");
    rest_.setToken("SECRET-TOKEN-42");
    rest_.setCookieFile(type == FLASHARRAY ? "PURE-array1.txt" : "");
    rest_.setContentType("Content-Type: application/json");
    rest_.setUserAgentHeader("User-Agent: KxSnapPureStor");
    rest_.setRelativeBasePath(type == FLASHARRAY ? "api/1.4" : "api");
    rest_.setLogging(logging);
    rest_.setArrayType(type);
  }

  // FLASHARRAY logs in by posting the token in a JSON body to auth/session. FLASHBLADE logs in
  // with an empty body to login, and the token travels in a header, as a later test shows.
  bool login(PureArrayType type, Reply reply = {true, "{\"username\":\"pureuser\"}"}) {
    configure(type);
    kxfakehttp::queueReply(reply);
    std::string response;
    return rest_.connect(type == FLASHARRAY ? "auth/session" : "login",
                         type == FLASHARRAY ? "{ \"api_token\" : \"SECRET-TOKEN-42\" }" : "",
                         response);
  }

  // The events from the last "free" on.
  std::vector<std::string> lastHeaderEvents() {
    // Events before the last "free" belong to earlier header sets, so out restarts at each "free";
    // events other than appends and "free" are dropped.
    std::vector<std::string> all = kxfakehttp::events(), out;
    for (const std::string& e : all) {
      if (e == "free") out.clear();
      if (e.compare(0, 6, "append") == 0 || e == "free") out.push_back(e);
    }
    return out;
  }

  // Collects the log lines the tests search with hasLog and logLines.
  kxtest::FakeSnapInfo logger_;
  KXSnapRESTAPI rest_;
};

// Before connect the get is refused without sending and leaves response at "kept". After reset it
// is refused again, so only the login and one get are recorded.
TEST_F(TransportTest, RefusesRequestsBeforeConnectAndAfterReset) {
  configure(FLASHARRAY);
  std::string response = "kept";
  EXPECT_FALSE(rest_.get("volume", "", response));
  EXPECT_TRUE(kxfakehttp::requests().empty());
  EXPECT_EQ(response, "kept");
  EXPECT_TRUE(logger_.hasLog("Error:Connect module has to be called before making any queries."));

  ASSERT_TRUE(login(FLASHARRAY));
  kxfakehttp::queueReply({true, "[]"});
  EXPECT_TRUE(rest_.get("volume", "", response));
  rest_.reset();
  EXPECT_FALSE(rest_.get("volume", "", response));
  EXPECT_EQ(kxfakehttp::requests().size(), 2u);
}

TEST_F(TransportTest, AnErrorAnswerIsDeliveredOnlyUpToABound) {
  const std::string small = "[{\"msg\": \"Volume does not exist.\"}]";
  // huge is small without its closing bracket, plus 8 MiB of commas, plus "]", so it is far over
  // any bound while still ending like the small answer.
  const std::string huge = small.substr(0, small.size() - 1) + std::string(8 << 20, ',') + "]";
  struct Case {
    bool ok;
    std::string body;
    size_t delivered;
  } cases[] = {
      {false, huge, KXSnapRESTAPI::kMaxErrorAnswer},
      {false, small, small.size()},
      {true, huge, huge.size()},  // a success is the caller's to read whole
  };
  // An error answer longer than kMaxErrorAnswer reaches the caller cut to that length, and the log
  // reports the cut at 65536. A short error answer, or any success, is delivered whole.
  // lastResponseBody always equals what the caller received.
  ASSERT_TRUE(login(FLASHARRAY));
  for (const auto& c : cases) {
    kxfakehttp::queueReply({c.ok, c.body});
    std::string response;
    EXPECT_EQ(rest_.get("volume", "", response), c.ok);
    EXPECT_EQ(response.size(), c.delivered);
    EXPECT_EQ(response, c.body.substr(0, c.delivered));
    EXPECT_EQ(rest_.lastResponseBody(), response);
  }
  EXPECT_TRUE(logger_.hasLog("cut to its first [65536]"));
}

// The login is a POST of the token body to the base path plus auth/session, and "init" is the
// first event the fake records.
TEST_F(TransportTest, LoginPassesTheGateAndIsAPostToTheBasePath) {
  ASSERT_TRUE(login(FLASHARRAY));
  auto requests = kxfakehttp::requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].type, HTTP_REQ_POST);
  EXPECT_EQ(requests[0].url, "https://array1/api/1.4/auth/session");
  EXPECT_EQ(requests[0].body, "{ \"api_token\" : \"SECRET-TOKEN-42\" }");
  EXPECT_TRUE(rest_.isConnected());
  EXPECT_EQ(kxfakehttp::events().front(), "init");
}

// After a failed login only that one request exists, and the next get is refused without sending.
TEST_F(TransportTest, FailedLoginLeavesTheClientUnconnected) {
  EXPECT_FALSE(login(FLASHARRAY, {false, "[{\"msg\":\"bad token\"}]"}));
  std::string response;
  EXPECT_FALSE(rest_.get("volume", "", response));
  EXPECT_EQ(kxfakehttp::requests().size(), 1u);
}

// With the fake's init set to fail, connect returns false before anything is sent and logs the
// init failure.
TEST_F(TransportTest, InitRefusalSendsNothing) {
  kxfakehttp::setInitResult(false);
  configure(FLASHARRAY, true);
  std::string response;
  EXPECT_FALSE(rest_.connect("auth/session", "{}", response));
  EXPECT_TRUE(kxfakehttp::requests().empty());
  EXPECT_TRUE(logger_.hasLog("Failed to Initialize Curl Library."));
}

// For FLASHARRAY a "free" starts the header set, followed by content type, user agent and the
// cookie file. Only the first two end up as request headers; the cookie file shows up as the
// request's cookieKey.
TEST_F(TransportTest, FlashArrayHeaderSetIsContentTypeUserAgentCookieFile) {
  ASSERT_TRUE(login(FLASHARRAY));
  kxfakehttp::queueReply({true, "[]"});
  std::string response;
  ASSERT_TRUE(rest_.get("volume", "", response));
  EXPECT_EQ(lastHeaderEvents(),
            (std::vector<std::string>{"free", "append 0 Content-Type: application/json",
                                      "append 0 User-Agent: KxSnapPureStor",
                                      "append 3 PURE-array1.txt"}));
  auto request = kxfakehttp::requests().back();
  EXPECT_EQ(request.headers, (std::vector<std::string>{"Content-Type: application/json",
                                                       "User-Agent: KxSnapPureStor"}));
  EXPECT_EQ(request.cookieKey, "PURE-array1.txt");
}

// The FLASHBLADE login header set is Accept, an empty append, user agent, then the api-token line.
// The session line is taken from the X-Auth-Token response header without its CRLF, and the status
// line is ignored.
TEST_F(TransportTest, FlashBladeSendsTheTokenOnlyOnLoginThenTheSessionLine) {
  ASSERT_TRUE(login(FLASHBLADE, {true, "{\"username\":\"pureuser\"}",
                                 {"HTTP/1.1 200 OK\r\n", "X-Auth-Token: sess-77\r\n"}}));
  EXPECT_EQ(lastHeaderEvents(),
            (std::vector<std::string>{"free", "append 0 Accept: application/json", "append 0 ",
                                      "append 0 User-Agent: KxSnapPureStor",
                                      "append 0 api-token: SECRET-TOKEN-42"}));
  EXPECT_EQ(rest_.getSessionTokenLine(), "X-Auth-Token: sess-77");

  // The next request carries the session line in place of the token and has no cookieKey. The
  // base-path change applies right away. The empty append does not appear among the recorded
  // headers.
  rest_.setRelativeBasePath("api/1.5");
  kxfakehttp::queueReply({true, "{}"});
  std::string response;
  ASSERT_TRUE(rest_.get("file-systems", "", response));
  auto requests = kxfakehttp::requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0].hasBody);
  EXPECT_EQ(requests[0].headers,
            (std::vector<std::string>{"Accept: application/json", "User-Agent: KxSnapPureStor",
                                      "api-token: SECRET-TOKEN-42"}));
  EXPECT_EQ(requests[1].headers,
            (std::vector<std::string>{"Accept: application/json", "X-Auth-Token: sess-77",
                                      "User-Agent: KxSnapPureStor"}));
  EXPECT_EQ(requests[1].url, "https://array1/api/1.5/file-systems");
  EXPECT_TRUE(requests[1].cookieKey.empty());
}

// A login answer with no session header leaves the stored session line empty.
TEST_F(TransportTest, FlashBladeLoginWithoutSessionHeaderKeepsTheLineEmpty) {
  ASSERT_TRUE(login(FLASHBLADE));
  EXPECT_EQ(rest_.getSessionTokenLine(), "");
}

// Codes 0 to 4 map to GET, POST, PUT, DELETE and PATCH. Code 7 is refused before anything is sent
// and logged as unsupported.
TEST_F(TransportTest, MethodCodesMapToRequestTypes) {
  ASSERT_TRUE(login(FLASHARRAY));
  struct Case {
    int method;
    int type;
  } cases[] = {{0, HTTP_REQ_GET}, {1, HTTP_REQ_POST}, {2, HTTP_REQ_PUT},
               {3, HTTP_REQ_DELETE}, {4, HTTP_REQ_PATCH}};
  for (const Case& c : cases) {
    kxfakehttp::queueReply({true, "{}"});
    std::string response;
    EXPECT_TRUE(rest_.sendReq(c.method, "x", "", response));
    EXPECT_EQ(kxfakehttp::requests().back().type, c.type) << c.method;
  }
  std::string response;
  size_t before = kxfakehttp::requests().size();
  EXPECT_FALSE(rest_.sendReq(7, "x", "", response));
  EXPECT_EQ(kxfakehttp::requests().size(), before);
  EXPECT_TRUE(logger_.hasLog("Unsupported request type [7]"));
}

// A failed request still hands the error body to the caller, and the logged error names the full
// URL.
TEST_F(TransportTest, FailedRequestStillDeliversTheErrorBody) {
  ASSERT_TRUE(login(FLASHARRAY));
  kxfakehttp::queueReply({false, "[{\"msg\":\"Volume does not exist.\"}]"});
  std::string response;
  EXPECT_FALSE(rest_.get("volume/v1", "", response));
  EXPECT_EQ(response, "[{\"msg\":\"Volume does not exist.\"}]");
  EXPECT_TRUE(logger_.hasLog("Error while processing the request. URL[https://array1/api/1.4/volume/v1]"));
}

// lastFailure and lastHttpStatus report why the request failed, separately from the body: empty
// and 200 after the login, then "HTTP status 500" and 500 after a 500 reply.
TEST_F(TransportTest, TellsWhyTheLastRequestFailedApartFromTheAnswer) {
  ASSERT_TRUE(login(FLASHARRAY));
  EXPECT_EQ(rest_.lastFailure(), "");
  EXPECT_EQ(rest_.lastHttpStatus(), 200);
  kxfakehttp::queueReply({false, "[{\"msg\":\"Internal error.\"}]", {}, 500});
  std::string response;
  EXPECT_FALSE(rest_.get("array", "", response));
  EXPECT_EQ(rest_.lastFailure(), "HTTP status 500");
  EXPECT_EQ(rest_.lastHttpStatus(), 500);
  EXPECT_EQ(rest_.lastResponseBody(), "[{\"msg\":\"Internal error.\"}]");
}

// A failed request that had a body logs that body after "Request[".
TEST_F(TransportTest, FailedRequestWithBodyLogsTheBody) {
  ASSERT_TRUE(login(FLASHARRAY));
  kxfakehttp::queueReply({false, "[{\"msg\":\"x\"}]"});
  std::string response;
  EXPECT_FALSE(rest_.post("volume", "{\"snap\":true}", response));
  EXPECT_TRUE(logger_.hasLog("Request[{\"snap\":true}]"));
}

// An empty answer fails whether the transport reports success or not, leaves response untouched,
// and is logged once per call, so the count is 2.
TEST_F(TransportTest, EmptyResponseFailsAndLeavesTheResponseAlone) {
  ASSERT_TRUE(login(FLASHARRAY));
  for (bool ok : {true, false}) {
    kxfakehttp::queueReply({ok, ""});
    std::string response = "previous";
    EXPECT_FALSE(rest_.get("array", "", response)) << ok;
    EXPECT_EQ(response, "previous");
  }
  EXPECT_EQ(logger_.logCount("Empty response received for request. URL[https://array1/api/1.4/array]"), 2u);
}

// The login body holds the token, so with logging on neither a refused nor an empty login answer
// writes the request body, the token or the empty-response line to the log.
TEST_F(TransportTest, LoginBodyNeverReachesTheLog) {
  configure(FLASHARRAY, true);
  for (Reply reply : {Reply{false, "[{\"msg\":\"no\"}]"}, Reply{false, ""}}) {
    kxfakehttp::queueReply(reply);
    std::string response;
    EXPECT_FALSE(rest_.connect("auth/session", "{ \"api_token\" : \"SECRET-TOKEN-42\" }", response));
  }
  EXPECT_FALSE(logger_.hasLog("SECRET-TOKEN-42"));
  EXPECT_FALSE(logger_.hasLog("Request["));
  EXPECT_FALSE(logger_.hasLog("Empty response"));
}

// The token echoed in the login answer and the session value echoed in a later error answer are
// both masked in the logged lines.
TEST_F(TransportTest, EchoedSecretsAreMaskedInDiagnosticLines) {
  configure(FLASHBLADE, true);
  kxfakehttp::queueReply({true, "{\"username\":\"pureuser\",\"echo\":\"SECRET-TOKEN-42\"}",
                          {"x-auth-token: sess-secret-9\r\n"}});
  std::string response;
  ASSERT_TRUE(rest_.connect("login", "", response));
  kxfakehttp::queueReply({false, "{\"errors\":[{\"message\":\"sess-secret-9\"}]}"});
  EXPECT_FALSE(rest_.get("x", "", response));
  EXPECT_TRUE(logger_.hasLog("Response for URL[https://array1/api/login]"));
  EXPECT_FALSE(logger_.hasLog("SECRET-TOKEN-42"));
  EXPECT_FALSE(logger_.hasLog("sess-secret-9"));
}

// The log is cleared each round; the URL and response lines appear exactly when logging is on.
TEST_F(TransportTest, DiagnosticLinesOnlyWithLoggingOn) {
  for (bool logging : {false, true}) {
    logger_.state().log.clear();
    configure(FLASHARRAY, logging);
    kxfakehttp::queueReply({true, "{\"username\":\"pureuser\"}"});
    std::string response;
    ASSERT_TRUE(rest_.connect("auth/session", "{}", response));
    EXPECT_EQ(logger_.hasLog("Computed URL [https://array1/api/1.4/auth/session] to send the request."), logging);
    EXPECT_EQ(logger_.hasLog("Response for URL[https://array1/api/1.4/auth/session]:<<{\"username\":\"pureuser\"}>>"), logging);
  }
}

// When the fake refuses the User-Agent append, the header set stops there (no cookie-file event
// follows). The request is still sent and succeeds, and an error is logged at level 1 from
// setCommonCurlHeaders.
TEST_F(TransportTest, RefusedHeaderStopsTheSetButNotTheRequest) {
  ASSERT_TRUE(login(FLASHARRAY));
  kxfakehttp::refuseHeader("User-Agent");
  kxfakehttp::queueReply({true, "{}"});
  std::string response;
  EXPECT_TRUE(rest_.get("array", "", response));
  EXPECT_EQ(lastHeaderEvents().back(), "append 0 User-Agent: KxSnapPureStor");
  bool found = false;
  for (const auto& line : logger_.logLines()) {
    if (line.text == "Failed to set CURL HTTPHEADER header - user agent.") {
      found = true;
      EXPECT_EQ(line.level, 1);
      EXPECT_EQ(line.context, "KXSnapRESTAPI::setCommonCurlHeaders");
    }
  }
  EXPECT_TRUE(found);
}

// Disconnect sends a DELETE and clears the connected state, so a later get is refused.
TEST_F(TransportTest, DisconnectClearsConnectedAndSendsDelete) {
  ASSERT_TRUE(login(FLASHARRAY));
  kxfakehttp::queueReply({true, "{}"});
  std::string response;
  EXPECT_TRUE(rest_.disconnect("auth/session", "", response));
  EXPECT_EQ(kxfakehttp::requests().back().type, HTTP_REQ_DELETE);
  EXPECT_FALSE(rest_.get("array", "", response));
}

// A listing of a large array is megabytes: the line shows a bounded head
// of it and its size, the caller still gets all of it, and the token that
// happens to lie across the cut is masked whole.
TEST_F(TransportTest, LongResponseBodiesAreCutInTheDiagnosticLine) {
  configure(FLASHARRAY, true);
  kxfakehttp::queueReply({true, "{}"});
  std::string response;
  ASSERT_TRUE(rest_.connect("auth/session", "{}", response));
  const size_t limit = KXSnapRESTAPI::kResponseLogLimit;
  // head is limit - 5 characters, so the 15-character token starts 5 characters before the cut and
  // ends 10 after it. It is still masked whole to "****", with the cut mark and the total size
  // after it.
  const std::string head(limit - 5, 'v'), tail(100000, 'w');
  const std::string body = head + "SECRET-TOKEN-42" + tail;
  for (bool whole : {false, true}) {
    // With the limit lifted to npos, the whole body is shown with only the token masked; either
    // way the caller receives the full body.
    if (whole) rest_.setResponseLogLimit(std::string::npos);
    logger_.state().log.clear();
    kxfakehttp::queueReply({true, body});
    ASSERT_TRUE(rest_.get("volume", "", response));
    EXPECT_EQ(response, body);
    std::string shown = whole ? head + "****" + tail
                              : head + "****... [" + std::to_string(body.size()) + " bytes in all]";
    ASSERT_EQ(logger_.logLines().size(), 2u);  // the URL line and the response line
    EXPECT_EQ(logger_.logLines()[1].text,
              "Response for URL[https://array1/api/1.4/volume]:<<" + shown + ">>");
  }
}

}  // namespace
