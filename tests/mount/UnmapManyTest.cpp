// kxso_unmapSnaps of many clones on one array: the requests that serve
// them all (the connections read once; over REST 2.x one disconnect,
// destroy and eradicate request), and the same outcome when such a request
// fails and each clone is handled on its own.
#include <gtest/gtest.h>

#include <regex>

#include "../support/RestFamily.h"
#include "MountTestSupport.h"

namespace mounttest {
namespace {

using Names = std::vector<std::string>;

class UnmapManyTest : public ::testing::Test {
 protected:
  // Snapshots of vol1..vol3 on fa1, mapped; the request log cleared.
  std::unique_ptr<Job> mapped() {
    snaps_ = sim_->snapVolumes("fa1", {"vol1", "vol2", "vol3"}, "SP-2-7-1700000001");
    auto j = std::make_unique<Job>(
        *sim_, json{{"name", "mnt"}, {"fc", json::array({kWwnGrouped})}, {"iscsi", json::array()}},
        json{{"options", {{"SMCONFIG_NAME_MOUNT_RETRY_COUNT", 1},
                          {"SMCONFIG_NAME_MOUNT_RETRY_INTERVAL_IN_SEC", 1}}}});
    for (const Snap& s : snaps_) j->addBlock(s);
    j->save();
    Step map = j->run("map");
    EXPECT_EQ(map.code, 0) << map.output;
    sim_->clearRequests("fa1");
    return j;
  }
  // Requests of fa1 whose "METHOD TARGET" matches pattern.
  int sent(const std::string& pattern) {
    const std::regex re(pattern);
    int n = 0;
    for (const auto& r : sim_->requests("fa1"))
      n += std::regex_search(r.value("method", "") + " " + r.value("target", ""), re) ? 1 : 0;
    return n;
  }
  void expectAllUnmapped(const Step& unmap) {
    ASSERT_EQ(unmap.code, 0) << unmap.output;
    for (size_t i = 0; i < snaps_.size(); ++i) {
      EXPECT_EQ(unmap.record(i)["status"], 14);
      EXPECT_EQ(unmap.record(i)["error_code"], 0);
      EXPECT_TRUE(sim_->volume("fa1", "KX_" + snaps_[i].serial).is_null());
    }
    EXPECT_EQ(sim_->openSessions(), 0);
  }

  std::unique_ptr<Sim> sim_ = std::make_unique<Sim>();
  std::vector<Snap> snaps_;
};

TEST_F(UnmapManyTest, TheClonesOfOneArrayShareTheirRequests) {
  auto j = mapped();
  expectAllUnmapped(j->run("unmap"));
  // Nobody asks for one clone's connections.
  EXPECT_EQ(sent("GET .*/volume/KX_[^/]*/(host|hgroup)$|GET .*connections\\?volume_names=[^,]*$"), 0);
  if (kxtest::rest2Family()) {
    // One read (its pages carry a continuation token).
    EXPECT_EQ(sent("^GET .*/connections\\?volume_names=KX_[^&]*,KX_[^&]*,KX_[^&]*$"), 1);
    EXPECT_EQ(sent("^DELETE .*/connections\\?host_names=.*&volume_names=KX_.*,KX_.*,KX_"), 1);
    EXPECT_EQ(sent("^PATCH .*/volumes\\?names=KX_.*,KX_.*,KX_"), 1);
    EXPECT_EQ(sent("^DELETE .*/volumes\\?names=KX_.*,KX_.*,KX_"), 1);
    EXPECT_EQ(sent("^(PATCH|DELETE) .*names=KX_[^,]*$"), 0);
    // The current names of the volumes come from the one page of volumes.
    EXPECT_EQ(sent("filter=serial"), 0);
  } else {
    EXPECT_EQ(sent("^GET .*/host\\?connect=true&private=true$"), 1);
    EXPECT_EQ(sent("^GET .*/hgroup\\?connect=true$"), 1);
    EXPECT_EQ(sent("^GET /api/1\\.4/volume$"), 1);
    EXPECT_EQ(sent("filter=serial"), 0);
  }
}

// A shared request that fails leaves each clone to its own requests, with
// the outcome they give.
TEST_F(UnmapManyTest, AFailedSharedRequestLeavesEachCloneToItsOwn) {
  struct Case {
    kxtest::Wire shared;
    std::string own;  // a request of one clone that the fallback sends
  };
  const std::vector<Case> cases =
      kxtest::rest2Family()
          ? std::vector<Case>{{{"GET", "connections\\?volume_names=KX_[^&]*,"}, "^GET .*connections\\?volume_names=KX_[^,]*$"},
                              {{"DELETE", "connections\\?host_names=.*,"}, "^DELETE .*connections\\?host_names=.*volume_names=KX_[^,]*$"},
                              {{"PATCH", "volumes\\?names=KX_.*,"}, "^PATCH .*volumes\\?names=KX_[^,]*$"},
                              {{"DELETE", "volumes\\?names=KX_.*,"}, "^DELETE .*volumes\\?names=KX_[^,]*$"}}
          : std::vector<Case>{{{"GET", "host\\?connect=true"}, "^GET .*/volume/KX_[^/]*/host$"},
                              {{"GET", "hgroup\\?connect=true"}, "^GET .*/volume/KX_[^/]*/hgroup$"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shared.path);
    sim_ = std::make_unique<Sim>();
    auto j = mapped();
    sim_->fault("fa1", {{"method", c.shared.method}, {"path", c.shared.path}, {"action", "status"},
                       {"status", 500}, {"count", 1}});
    expectAllUnmapped(j->run("unmap"));
    EXPECT_EQ(sent(c.own), 3);
  }
}

}  // namespace
}  // namespace mounttest
