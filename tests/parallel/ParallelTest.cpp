// Many jobs at once in one host process: `kxsnap parallel` runs jobs of
// every kind (per volume on both FlashArrays, a consistency group with
// replication copies, two NFS shares, a stretched-pod device, two jobs
// through a remote proxy; each with a mount) on threads of their own, all
// calling the one loaded plug-in. What each job's steps give must be what
// they give when the jobs run one after another; a fault injected into one
// job's requests fails that job as it fails alone and leaves the others
// alone.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "ParallelRun.h"

namespace kxpar {
namespace {

class ConcurrentJobs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    jobs_ = new std::vector<JobPlan>(mixedJobs());
    runner_ = new ParallelRunner();
    std::string error;
    started_ = runner_->start(*jobs_, &error);
    if (!started_) std::fprintf(stderr, "simulator: %s\n", error.c_str());
  }
  static void TearDownTestSuite() {
    delete runner_;
    delete jobs_;
    delete alone_;
  }
  void SetUp() override { ASSERT_TRUE(started_); }

  // The jobs one after another without faults, run once for every test.
  static const RunResult& alone() {
    if (alone_ == nullptr) alone_ = new RunResult(runner_->run(1));
    return *alone_;
  }

  // Every job ran every step it has, with its last result as the job's.
  static void expectEveryStepRan(const RunResult& run) {
    ASSERT_EQ(run.jobs.size(), jobs_->size()) << run.output;
    for (const JobPlan& plan : *jobs_) {
      const JobResult& job = run.jobs.at(plan.name);
      EXPECT_EQ(job.result, 0) << plan.name << "\n" << run.output;
      EXPECT_EQ(job.steps.size(), plan.steps.size()) << plan.name;
    }
  }

  // Each job's log holds its own records' lines (its volumes are named
  // there) and none of another job's.
  static void expectOwnLogs(const RunResult& run) {
    for (const JobPlan& plan : *jobs_) {
      const std::string& log = run.jobs.at(plan.name).log;
      EXPECT_FALSE(log.empty()) << plan.name;
      for (const JobPlan& other : *jobs_)
        for (const auto& [array, volumes] : other.volumes)
          for (const std::string& v : volumes)
            EXPECT_EQ(log.find("[" + v + "]") != std::string::npos, &other == &plan)
                << plan.name << "'s log and volume " << v;
    }
  }

  static void expectSessionsClosed(const RunResult& run) {
    for (const auto& [array, open] : run.openSessions) EXPECT_EQ(open, 0) << array;
  }

  static std::vector<JobPlan>* jobs_;
  static ParallelRunner* runner_;
  static bool started_;
  static RunResult* alone_;
};

std::vector<JobPlan>* ConcurrentJobs::jobs_ = nullptr;
ParallelRunner* ConcurrentJobs::runner_ = nullptr;
bool ConcurrentJobs::started_ = false;
RunResult* ConcurrentJobs::alone_ = nullptr;

TEST_F(ConcurrentJobs, OneAfterAnotherEveryJobSucceedsAndLeavesNothing) {
  const RunResult& run = alone();
  EXPECT_EQ(run.code, 0) << run.output;
  expectEveryStepRan(run);
  expectSessionsClosed(run);
  EXPECT_EQ(leftovers(run), std::vector<std::string>());
}

TEST_F(ConcurrentJobs, AtOnceEveryStepGivesWhatItGivesAlone) {
  const RunResult& reference = alone();
  const RunResult run = runner_->run(static_cast<int>(jobs_->size()));
  EXPECT_EQ(run.code, 0) << run.output;
  expectEveryStepRan(run);
  expectSessionsClosed(run);
  expectOwnLogs(run);
  EXPECT_EQ(leftovers(run), std::vector<std::string>());
  for (const JobPlan& plan : *jobs_) {
    ASSERT_TRUE(run.jobs.count(plan.name) && reference.jobs.count(plan.name)) << plan.name;
    EXPECT_EQ(comparable(run.jobs.at(plan.name)).dump(1),
              comparable(reference.jobs.at(plan.name)).dump(1))
        << plan.name;
  }
}

// A refused request (the mount of vols-b: its host cannot be given the
// copy) and a dropped connection (the snapshot of nfs-2's file system),
// each on every attempt; the step each fails.
std::vector<Fault> twoFaults() {
  return {{"fa-b",
           {{"method", "POST"},
            {"path", "/host/h2-vols-b/volume/"},
            {"action", "status"},
            {"status", 400},
            {"body", R"([{"msg": "Host is not accepting connections.", "ctx": "h2-vols-b"}])"},
            {"count", 0}}},
          {"fb",
           {{"method", "POST"},
            {"path", "file-system-snapshots\\?sources=fs2"},
            {"action", "drop"},
            {"count", 0}}}};
}

TEST_F(ConcurrentJobs, FaultyJobsFailAsAloneAndTheOthersAreUntouched) {
  const std::map<std::string, std::string> faulty{{"vols-b", "map"}, {"nfs-2", "snap"}};
  const RunResult& clean = alone();
  const RunResult faultyAlone = runner_->run(1, twoFaults());
  const RunResult run = runner_->run(static_cast<int>(jobs_->size()), twoFaults());
  EXPECT_NE(run.code, 0) << run.output;
  expectSessionsClosed(faultyAlone);
  expectSessionsClosed(run);
  for (const JobPlan& plan : *jobs_) {
    ASSERT_TRUE(run.jobs.count(plan.name) && faultyAlone.jobs.count(plan.name)) << plan.name;
    const json got = comparable(run.jobs.at(plan.name));
    EXPECT_EQ(got.dump(1), comparable(faultyAlone.jobs.at(plan.name)).dump(1)) << plan.name;
    auto hit = faulty.find(plan.name);
    if (hit != faulty.end()) {
      EXPECT_NE(got["result"], 0) << plan.name;
      EXPECT_EQ(got["steps"].back()["step"], hit->second) << plan.name << " failed elsewhere";
    } else {
      EXPECT_EQ(got.dump(1), comparable(clean.jobs.at(plan.name)).dump(1)) << plan.name;
    }
  }
}

}  // namespace
}  // namespace kxpar
