// Connection handling: several clients at once, long idle kept-alive
// connections, and the bound on concurrent connections.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include "SimClient.h"
#include "conn_queue.h"

namespace simtest {
namespace {

using nlohmann::json;

TEST(ConnectionsTest, SeveralClientsAtOnceKeepTheStateConsistent) {
  SimFixture sim;
  constexpr int kClients = 6, kSnaps = 15;
  std::vector<std::thread> threads;
  std::vector<int> failures(kClients, 0);
  for (int t = 0; t < kClients; ++t) {
    threads.emplace_back([&, t] {
      auto c = sim.loggedIn("fa1");
      for (int i = 0; i < kSnaps; ++i) {
        std::string body = R"({"snap":true,"source":["v1","v2"],"suffix":"c)" + std::to_string(t) +
                           "-" + std::to_string(i) + "\"}";
        if (c->send("POST", "/api/1.4/volume", body).status != 200) ++failures[t];
        if (c->send("GET", "/api/1.4/volume/v1?snap=true").status != 200) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kClients; ++t) EXPECT_EQ(failures[t], 0) << "client " << t;
  auto c = sim.loggedIn("fa1");
  json snaps = c->send("GET", "/api/1.4/volume?snap=true").json();
  ASSERT_EQ(snaps.size(), static_cast<size_t>(2 * kClients * kSnaps));
  std::set<std::string> serials;
  for (const auto& s : snaps) serials.insert(s["serial"]);
  EXPECT_EQ(serials.size(), snaps.size());
  EXPECT_EQ(c->send("GET", "/sim/v1/stats").json()["connections"], kClients + 1);
}

TEST(ConnectionsTest, IdleKeptAliveConnectionOutlivesShortTimeouts) {
  SimFixture sim;
  auto c = sim.loggedIn("fa1");
  // Longer than cpp-httplib's default keep-alive time-out of 5 s.
  std::this_thread::sleep_for(std::chrono::seconds(6));
  EXPECT_EQ(c->send("GET", "/api/1.4/array").status, 200);
  EXPECT_EQ(c->send("GET", "/sim/v1/stats").json()["connections"], 1);
}

TEST(ConnectionsTest, ConnectionsBeyondTheBoundAreRefused) {
  arraysim::Limits limits;
  limits.workers = 2;
  limits.max_waiting = 1;
  char tmpl[] = "/tmp/arraysim-limit-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  {
    arraysim::Simulator sim(SimFixture::testScenario(), dir, limits);
    int port = sim.endpoints()[0].port;
    {
      Client admin(sim.caPath(), port);
      ASSERT_EQ(admin.send("POST", "/sim/v1/faults",
                           R"({"path":"array","action":"delay","delay_ms":2500,"count":2})")
                    .status,
                200);
    }
    // The admin connection's worker is free again (its client has gone).
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Two clients hold both workers with slow requests from their first
    // moment on: nothing is idle, nothing can be reclaimed.
    Client a(sim.caPath(), port), b(sim.caPath(), port);
    std::thread slow_a([&] { EXPECT_EQ(a.send("GET", "/api/1.4/array").status, 401); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::thread slow_b([&] { EXPECT_EQ(b.send("GET", "/api/1.4/array").status, 401); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A third waits for a worker and gives up.
    std::thread waiter([&] {
      httplib::SSLClient w("127.0.0.1", port);
      w.set_ca_cert_path(sim.caPath().c_str());
      w.set_connection_timeout(1);
      w.set_read_timeout(1);
      auto res = w.Get("/api/api_version");
      EXPECT_FALSE(res);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A fourth is over the bound and closed at once (no time-out set).
    Client d(sim.caPath(), port);
    EXPECT_EQ(d.send("GET", "/api/api_version").status, 0);
    waiter.join();
    slow_a.join();
    slow_b.join();
    EXPECT_EQ(a.send("GET", "/api/1.4/array").status, 401);
  }
  std::filesystem::remove_all(dir);
}

// Every worker held by an idle kept-alive connection: a newcomer is served
// at once (the longest-idle connection gives way), the idle clients go on
// with new connections, and a client that keeps working is never the one
// to give way.
TEST(ConnectionsTest, IdleConnectionsGiveWayToNewcomers) {
  SimFixture sim;
  arraysim::Limits defaults;
  std::vector<std::unique_ptr<Client>> idle;
  for (size_t i = 0; i + 1 < defaults.workers; ++i) idle.push_back(sim.loggedIn("fa1"));
  auto worker = sim.loggedIn("fa1");
  std::atomic<bool> done{false};
  std::vector<int> statuses;
  std::thread working([&] {
    while (!done) {
      statuses.push_back(worker->send("GET", "/api/1.4/array").status);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(2 * arraysim::ConnQueue::kMinIdleMs));
  for (int n = 0; n < 3; ++n) {
    httplib::SSLClient newcomer("127.0.0.1", sim.port("fa1"));
    newcomer.set_ca_cert_path(sim.ca().c_str());
    newcomer.set_read_timeout(5);
    auto t0 = std::chrono::steady_clock::now();
    auto res = newcomer.Get("/api/api_version");
    ASSERT_TRUE(res) << "newcomer " << n;
    EXPECT_EQ(res->status, 200);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2)) << "newcomer " << n;
  }
  done = true;
  working.join();
  for (int status : statuses) EXPECT_EQ(status, 200);
  json log = sim.client("fa1")->send("GET", "/sim/v1/requests").json();
  std::set<uint64_t> worker_conns;
  for (const auto& r : log) {
    if (r["target"] == "/api/1.4/array") worker_conns.insert(r["conn"].get<uint64_t>());
  }
  EXPECT_EQ(worker_conns.size(), 1u) << "the working client lost its connection";
  for (auto& c : idle) EXPECT_EQ(c->send("GET", "/api/1.4/port").status, 200);
}

}  // namespace
}  // namespace simtest
