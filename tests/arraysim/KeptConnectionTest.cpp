// The plug-in's HTTP client keeps its connection and session across a long
// pause (a post-snap sleep): whether the simulator closed the connection
// at its idle time-out or gave its worker to a newcomer meanwhile, the next
// request on the session is carried out.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "KXLibCurl.h"
#include "KXPlatformConfig.h"
#include "SimClient.h"
#include "conn_queue.h"

namespace simtest {
namespace {

using nlohmann::json;

class PluginClient {
 public:
  explicit PluginClient(int port)
      : base_("https://127.0.0.1:" + std::to_string(port) + "/api/1.4/") {
    EXPECT_TRUE(http_.KXLibCurlInit("", true, true, nullptr));
    http_.KXLibCurlAppendHeader(KXCURL_HEADER_COOKIES, "session");
    http_.KXLibCurlAppendHeader(KXCURL_HEADER_LINE, "Content-Type: application/json");
  }
  bool send(_http_req_type_ type, const std::string& path, const std::string& body = "") {
    return http_.KXLibCurlSendHttpReq(type, base_ + path, body.empty() ? nullptr : body.data(),
                                      body.size(), false, nullptr);
  }
  std::string lastError() const { return http_.GetLastError(); }

 private:
  std::string base_;
  KXLibCurl http_;
};

struct Pause {
  const char* name;
  arraysim::Limits limits;
  // What happens while the client sleeps.
  std::function<void(SimFixture&)> meanwhile;
};

TEST(KeptConnectionTest, ASessionSurvivesItsConnectionGoingAwayDuringASleep) {
  arraysim::Limits short_idle;
  short_idle.keep_alive_seconds = 1;
  arraysim::Limits two_workers;
  two_workers.workers = 2;
  Pause pauses[] = {
      {"idle time-out", short_idle,
       [](SimFixture&) { std::this_thread::sleep_for(std::chrono::milliseconds(2500)); }},
      {"worker given to a newcomer", two_workers,
       [](SimFixture& sim) {
         auto other = sim.loggedIn("fa1");  // holds the second worker
         const int64_t idle = 3 * arraysim::ConnQueue::kMinIdleMs;
         std::this_thread::sleep_for(std::chrono::milliseconds(idle));
         httplib::SSLClient newcomer("127.0.0.1", sim.port("fa1"));
         newcomer.set_ca_cert_path(sim.ca().c_str());
         newcomer.set_read_timeout(5);
         auto res = newcomer.Get("/api/api_version");
         ASSERT_TRUE(res);
         EXPECT_EQ(res->status, 200);
         other->send("DELETE", "/api/1.4/auth/session");
       }},
  };
  for (auto& p : pauses) {
    SimFixture sim(SimFixture::testScenario(), p.limits);
    kxplatform::setHttpCaFile(sim.ca());
    kxplatform::setHttpTimeout(10);
    PluginClient client(sim.port("fa1"));
    ASSERT_TRUE(client.send(HTTP_REQ_POST, "auth/session", R"({"api_token": "tok-fa1"})"))
        << p.name << ": " << client.lastError();
    ASSERT_TRUE(client.send(HTTP_REQ_POST, "volume", R"({"snap": true, "source": ["v1"]})"));
    p.meanwhile(sim);
    EXPECT_TRUE(client.send(HTTP_REQ_GET, "volume/v1?snap=true")) << p.name << ": "
                                                                   << client.lastError();
    EXPECT_TRUE(client.send(HTTP_REQ_DELETE, "auth/session")) << p.name << ": " << client.lastError();
    json log = sim.client("fa1")->send("GET", "/sim/v1/requests").json();
    ASSERT_GE(log.size(), 3u) << p.name;
    // The client came back on a new connection, with its session.
    EXPECT_NE(log[0]["conn"], log.back()["conn"]) << p.name << ": " << log.dump();
    json stats = sim.client("fa1")->send("GET", "/sim/v1/stats").json();
    EXPECT_EQ(stats["sessions_open"], 0) << p.name;
  }
  kxplatform::setHttpTimeout(120);
}

}  // namespace
}  // namespace simtest
