// Revert and reconcile, and the three drivers that follow a volume renamed
// on the array after its snapshot, end to end.
#include <fstream>

#include "../support/RestFamily.h"
#include "LifecycleFixture.h"

namespace kxlife {
namespace {

// One array, fa-a, with three volumes and no replication.
class RevertReconcile : public LifecycleTest {
 protected:
  void SetUp() override {
    startSim({flashArray("fa-a", "a1a1a1a1-0000-4000-8000-0000000000aa", {"vol1", "vol2", "vol3"})});
  }
  // Writes the base job and one prepared record per volume on array id 1, then runs snap and
  // postsnap as two steps. Request logs are cleared afterwards, so checks see only the step under
  // test.
  void snapped(const std::vector<std::string>& volumes) {
    job_.write(baseJob(), &sim_);
    json records = json::array();
    for (const std::string& v : volumes) records.push_back(prepared(1, "fa-a", v));
    job_.writeRecords(records);
    ASSERT_EQ(job_.step("snap").code, 0);
    ASSERT_EQ(job_.step("postsnap").code, 0);
    sim_.clearRequests("fa-a");
  }
  // Destroys and eradicates a snapshot as an administrator would.
  void removeByHand(const std::string& snap) {
    // Destroy, then eradicate, each must answer 200. Clearing the log keeps these requests out of
    // later counts.
    ASSERT_EQ(sim_.rest("fa-a", "DELETE", "volume/" + snap), 200);
    ASSERT_EQ(sim_.rest("fa-a", "DELETE", "volume/" + snap + "?eradicate=true"), 200);
    sim_.clearRequests("fa-a");
  }
  const std::string& address() const { return sim_.array("fa-a").address; }
};

// Record 1's snapshot is removed. Revert restores record 0 (status 22), fails record 1 (status 23,
// error 60005), and stops there, so record 2 keeps status 5; the step exits 2.
TEST_F(RevertReconcile, RevertStopsAtTheFirstRecordWhoseSnapshotIsGone) {
  snapped({"vol1", "vol2", "vol3"});
  const std::string missing = text(job_.record(1), "snap_uuid");
  removeByHand(missing);
  Outcome r = job_.step("revert");
  EXPECT_EQ(r.code, 2) << r.output;
  const json records = job_.records();
  EXPECT_EQ(records[0]["status"], 22);
  EXPECT_EQ(records[1]["status"], 23);
  EXPECT_EQ(records[1]["error_code"], 60005);
  EXPECT_EQ(text(records[1], "error_message"),
            "Snap [" + missing + "] of volume[vol2] does not exist on the array [" + address() +
                "]. Err[PureStorageAPI::checkIfSnapExistsOrNot:No snaps exist for volume [ vol2] "
                "in array " + address() + "]");
  EXPECT_EQ(records[2]["status"], 5) << "untouched";
  // vol1 was overwritten from its snapshot, nothing else was.
  const kxtest::Wire copy = kxtest::volumeCopy("vol[^&]*");
  const auto overwrites = sim_.requestsMatching("fa-a", copy.method, copy.path);
  ASSERT_EQ(overwrites.size(), 1u);
  const std::string snap = text(records[0], "snap_uuid");
  if (kxtest::rest2Family()) {
    EXPECT_EQ(overwrites[0]["target"], "/api/2.26/volumes?names=vol1&overwrite=true");
    EXPECT_EQ(overwrites[0]["body"], "{\"source\": {\"name\": \"" + snap + "\"}}");
  } else {
    EXPECT_EQ(overwrites[0]["target"], "/api/1.4/volume/vol1");
    EXPECT_EQ(overwrites[0]["body"], "{\"overwrite\": true, \"source\":\"" + snap + "\"}");
  }
}

// The record's source has type nfs. Revert refuses it with status 23 and error 60005 and exits 1,
// without sending any request to fa-a.
TEST_F(RevertReconcile, RevertOfAnNfsRecordIsRefused) {
  job_.write(baseJob(), &sim_);
  const std::string source = "{type:nfs,targethostname:127.0.0.1,lunuuid:fs01}";
  json record = preparedRecord(1, "fa-a", "fs01", "", source);
  record["metadata"]["6"] = "fs01";
  record["snap_uuid"] = "fs01.SP-2-7-1";
  record["status"] = 5;
  job_.writeRecords(json::array({record}));
  sim_.clearRequests("fa-a");
  Outcome r = job_.step("revert");
  EXPECT_EQ(r.code, 1) << r.output;
  EXPECT_EQ(job_.record(0)["status"], 23);
  EXPECT_EQ(job_.record(0)["error_code"], 60005);
  EXPECT_EQ(text(job_.record(0), "error_message"),
            "Revert operation is not supported on this device[" + source + "]");
  EXPECT_TRUE(sim_.requests("fa-a").empty());
}

// Recon leaves present snapshots at status 5 and marks only record 1, whose snapshot was removed,
// with status 24.
TEST_F(RevertReconcile, ReconcileMarksOnlySnapshotsThatAreGone) {
  snapped({"vol1", "vol2", "vol3"});
  Outcome r = job_.step("recon");
  EXPECT_EQ(r.code, 0) << r.output;
  for (const json& record : job_.records()) EXPECT_EQ(record["status"], 5);

  removeByHand(text(job_.record(1), "snap_uuid"));
  r = job_.step("recon");
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(job_.record(0)["status"], 5);
  EXPECT_EQ(job_.record(1)["status"], 24);
  EXPECT_EQ(job_.record(2)["status"], 5);

  // An array that cannot answer for vol3: logged, uncounted, unchanged.
  const kxtest::Wire vol3 = kxtest::snapshotsOf("vol3");
  // vol3's snapshot lookup answers 500. Recon exits 2 and logs the failure, while record 2 keeps
  // status 5 and error_code 0.
  ASSERT_TRUE(sim_.fault("fa-a", {{"method", vol3.method}, {"path", vol3.path},
                                  {"action", "status"}, {"status", 500}, {"count", 0}}));
  r = job_.step("recon");
  EXPECT_EQ(r.code, 2) << r.output;
  EXPECT_EQ(job_.record(2)["status"], 5);
  EXPECT_EQ(job_.record(2)["error_code"], 0);
  EXPECT_NE(job_.log().find("Error in calling checkIfSnapExistsOrNot with inputs Snap[" +
                            text(job_.record(2), "snap_uuid") + "], vol[vol3] on array[" +
                            address() + "]"),
            std::string::npos);
}

// The host reaches no array itself: revert and reconcile run on the proxy
// and come back with the records a local run gives.
TEST_F(RevertReconcile, RevertAndReconcileRunOnTheProxy) {
  // Host and proxy share one simulator, so the snapshots the proxy takes are visible to
  // removeByHand and the checks that follow.
  json job = baseJob();
  job["options"] = {{"SMCONFIG_NAME_REMOTE_SNAP_PX", "px1"}};
  job["unreachable_arrays"] = true;
  job["proxies"] = {{{"name", "px1"}, {"simulator", sim_.arraysFile()}}};
  job_.write(job, &sim_);
  job_.writeRecords({prepared(1, "fa-a", "vol1"), prepared(1, "fa-a", "vol2")});
  ASSERT_EQ(job_.step("snap").code, 0);
  ASSERT_EQ(job_.step("postsnap").code, 0);
  removeByHand(text(job_.record(1), "snap_uuid"));

  // The exchange carries only success or failure: the proxy's partial
  // result 2 reaches the host as 1; the records tell what happened.
  Outcome r = job_.step("revert");
  EXPECT_EQ(r.code, 1) << r.output;
  EXPECT_EQ(job_.record(0)["status"], 22);
  EXPECT_EQ(job_.record(1)["status"], 23);
  EXPECT_EQ(job_.record(1)["error_code"], 60005);
  EXPECT_NE(job_.log().find("Invalid Remote execution return code."), std::string::npos);
  const kxtest::Wire copy = kxtest::volumeCopy("vol1");
  EXPECT_EQ(sim_.requestsMatching("fa-a", copy.method, copy.path).size(), 1u);
  r = job_.step("recon");
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(job_.record(1)["status"], 24);
  const std::string log = job_.log();
  for (const char* served : {"[6][Revert] completed with status [2]", "[1][Recon] completed"})
    EXPECT_NE(log.find(std::string("Remote PX Msg-Id ") + served), std::string::npos) << served;
}

// vol1 renamed to vol1-moved after its snapshot: each driver looks for the
// snapshot under the new name and rewrites the record's metadata and UUID.
TEST_F(RevertReconcile, AVolumeRenamedAfterItsSnapshotIsFollowed) {
  // tail is the snapshot suffix with its leading dot, so "vol1.SP-2-..." becomes ".SP-2-...".
  // After the rename, the array shows the snapshot as "vol1-moved" + tail.
  snapped({"vol1"});
  const std::string uuid = text(job_.record(0), "snap_uuid");
  const std::string tail = uuid.substr(uuid.find(".SP-2"));
  const std::string serial = sim_.serial("fa-a", "vol1");
  const std::string snapSerial = sim_.find("fa-a", "snapshots", uuid)["serial"];
  ASSERT_EQ(sim_.rest("fa-a", "PUT", "volume/vol1", {{"name", "vol1-moved"}}), 200);
  ASSERT_FALSE(sim_.find("fa-a", "snapshots", "vol1-moved" + tail).is_null());
  std::string saved;
  {
    // The state file is saved once, before any driver runs, so each case can start from the same
    // pre-rename record.
    std::ifstream in(job_.path() + ".state.json");
    saved.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const struct {
    const char* step;
    int status;
  } cases[] = {{"recon", 5}, {"revert", 22}, {"delete", 20}};
  // Each driver runs on the restored state and must rewrite snap_uuid and metadata to the new name
  // while keeping both serials. Delete comes last because it removes the snapshot the other two
  // need.
  for (const auto& c : cases) {
    std::ofstream(job_.path() + ".state.json") << saved;
    Outcome r = job_.step(c.step);
    EXPECT_EQ(r.code, 0) << c.step << r.output;
    const json record = job_.record(0);
    EXPECT_EQ(record["status"], c.status) << c.step;
    EXPECT_EQ(text(record, "snap_uuid"), "vol1-moved" + tail) << c.step;
    EXPECT_EQ(metadata(record, 6), "vol1-moved|" + serial + "|" + snapSerial) << c.step;
  }
  EXPECT_TRUE(sim_.find("fa-a", "snapshots", "vol1-moved" + tail).is_null()) << "deleted at last";
}

}  // namespace
}  // namespace kxlife
