// What kxsnap keeps for the whole process while jobs run on several
// threads: the sleep recorder (one sleep hook per process) and the proxy
// children each job's thread starts.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "HostSleep.h"
#include "KXPlatformConfig.h"
#include "KxsnapRun.h"
#include "SleepLog.h"

namespace {

using nlohmann::json;

// Each thread's recorder sees its own sleeps and no other's, however the
// recorders' lifetimes overlap; a thread without one is not recorded.
TEST(RecordedSleeps, EachThreadRecordsItsOwnSleeps) {
  kxplatform::setLogFile("/dev/null");  // a line per sleep
  constexpr int kThreads = 6, kRounds = 2000;
  std::atomic<bool> go{false};
  std::vector<std::vector<unsigned>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        kxsnap::RecordedSleeps sleeps;  // a step's recorder, made and ended again and again
        HostSleep(1000 + t, __FILE__, __LINE__);
        HostSleep(2000 + t, __FILE__, __LINE__);
        const std::vector<unsigned> got = sleeps.sleeps();
        seen[t].insert(seen[t].end(), got.begin(), got.end());
      }
    });
  }
  kxsnap::RecordedSleeps outer;  // this thread's own, alive throughout
  go = true;
  for (std::thread& th : threads) th.join();
  EXPECT_TRUE(outer.sleeps().empty());
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), 2u * kRounds) << t;
    for (size_t i = 0; i < seen[t].size(); ++i)
      EXPECT_EQ(seen[t][i], (i % 2 ? 2000u : 1000u) + t) << t << " " << i;
  }
}

TEST(RecordedSleeps, ANestedRecorderHandsBackToTheOuterOne) {
  kxsnap::RecordedSleeps outer;
  HostSleep(1, nullptr, 0);
  {
    kxsnap::RecordedSleeps inner;
    HostSleep(2, nullptr, 0);
    EXPECT_EQ(inner.sleeps(), std::vector<unsigned>{2});
  }
  HostSleep(3, nullptr, 0);
  EXPECT_EQ(outer.sleeps(), (std::vector<unsigned>{1, 3}));
}

// Eight jobs whose every snap runs on the proxy, a child process per call,
// forked from eight threads at once: no child may hold another's pipes (it
// would keep that child's request from ending: two such children wait for
// each other for ever), and each job's post-snap sleeps are its own. A
// hang ends at the time-out and fails.
TEST(ParallelProxies, EveryJobsChildAnswersAndEveryJobKeepsItsSleeps) {
  constexpr int kJobs = 8;
  kxsnaptest::TempDir dir;
  std::string args;
  for (int i = 0; i < kJobs; ++i) {
    const std::string name = "job" + std::to_string(i) + ".json";
    dir.write(name, {{"devices", {{{"source", "/dev/sd" + std::string(1, char('b' + i))}}}},
                     {"proxies", {{{"name", "px1"}}}}});
    args += " " + dir.path() + "/" + name;
  }
  auto runJobs = [&](const std::string& jobs, const std::string& steps) {
    return kxsnaptest::run("KXTEST_PROXY_PIPES=1 timeout 300 " +
                           kxsnaptest::kxsnap(std::string("--plugin ") + TEST_PLUGIN +
                                              " --record-sleeps --json parallel" + jobs +
                                              " --steps " + steps));
  };
  // What a child holds when it is the only one (a sanitizer's runtime may
  // hold pipes of its own): every child of the concurrent run must hold no
  // more.
  const kxsnaptest::Result alone = runJobs(" " + dir.path() + "/job0.json", "snap");
  ASSERT_EQ(alone.code, 0) << alone.output;
  std::string own;
  {
    std::stringstream first(alone.output);
    std::string line;
    while (std::getline(first, line)) {
      const json j = json::parse(line, nullptr, false);
      if (j.is_object() && j.value("step", "") == "snap")
        own = j["records"][0]["metadata"].value("62", "");
    }
  }
  ASSERT_FALSE(own.empty()) << alone.output;
  const kxsnaptest::Result r = runJobs(args, "snap,postsnap,snap,postsnap,snap,postsnap");
  ASSERT_EQ(r.code, 0) << r.output;
  std::map<std::string, int> snaps, postsnaps;
  std::stringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    const json j = json::parse(line, nullptr, false);
    if (!j.is_object() || !j.contains("step")) continue;
    const std::string job = j["job"];
    EXPECT_EQ(j["result"], 0) << line;
    if (j["step"] == "snap") {
      ++snaps[job];
      EXPECT_EQ(j["records"][0]["status"], 5) << line;
      EXPECT_EQ(j["records"][0]["metadata"]["6"], "vol1|SERIAL-FROM-PROXY") << line;
      EXPECT_EQ(j["records"][0]["metadata"]["62"], own) << "pipes of other children\n" << line;
    } else {
      ++postsnaps[job];
      EXPECT_EQ(j["sleeps"], json::array({3000, 20000})) << line;
    }
  }
  ASSERT_EQ(snaps.size(), static_cast<size_t>(kJobs)) << r.output;
  for (const auto& [job, n] : snaps) EXPECT_EQ(n, 3) << job;
  for (const auto& [job, n] : postsnaps) EXPECT_EQ(n, 3) << job;
}

// What the process has once, the jobs must agree on; nothing runs
// otherwise, and the message names the jobs.
TEST(ParallelInputs, JobsThatCannotShareTheProcessAreRefused) {
  kxsnaptest::TempDir dir;
  const json device = {{{"source", "/dev/sdb"}}};
  const std::string a = dir.write("a.json", {{"devices", device}, {"registry", {{"~Ferrowin/x", 1}}}});
  const std::string b = dir.write("b.json", {{"devices", device}, {"registry", {{"~Ferrowin/x", 2}}}});
  const std::string c = dir.write("c.json", {{"devices", device}, {"registry", {{"~Ferrowin/x", 1}}}});
  const struct {
    std::string args, message;
  } cases[] = {
      {a + " " + b, "jobs " + a + " and " + b + " have different registry values"},
      {a + " " + c + ":snap " + a + ":postsnap", "job " + a + " given twice"},
      {a + ":snap,explode", "cannot read job file " + a + ":snap,explode"},
  };
  for (const auto& t : cases) {
    const kxsnaptest::Result r = kxsnaptest::run(
        kxsnaptest::kxsnap(std::string("--plugin ") + TEST_PLUGIN + " parallel " + t.args));
    EXPECT_EQ(r.code, 1) << t.args << "\n" << r.output;
    EXPECT_NE(r.output.find(t.message), std::string::npos) << t.args << "\n" << r.output;
    EXPECT_EQ(r.output.find("\"step\""), std::string::npos) << "a step ran: " << r.output;
  }
  std::ifstream state(a + ".state.json");
  EXPECT_FALSE(state.good()) << "no job ran";
}

}  // namespace
