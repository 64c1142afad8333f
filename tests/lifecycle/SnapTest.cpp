// Snapshot creation and post-snap, end to end.
#include <regex>

#include "../support/RestFamily.h"
#include "LifecycleFixture.h"

namespace kxlife {
namespace {

// The same device_flags bits as in PrepareRemoteTest: a replication copy, and a record bound to
// the target array.
constexpr uint64_t kCopy = 0x1000000;
constexpr uint64_t kTargetBound = 0x8000000;

// The suffix of a snapshot name: from ".SP-2-" on, without the dot.
std::string suffixOf(const std::string& name) {
  // For example, "vol1.SP-2-7-123" gives "SP-2-7-123"; a name without ".SP-2-" gives "".
  const size_t at = name.find(".SP-2-");
  return at == std::string::npos ? std::string() : name.substr(at + 1);
}

// fa-a may replicate to fa-b; fa-b holds web1 only.
class Snap : public LifecycleTest {
 protected:
  void SetUp() override {
    startSim({flashArray("fa-a", "a1a1a1a1-0000-4000-8000-0000000000aa", {"vol1", "vol2", "vol3"},
                         {"fa-b"}),
              flashArray("fa-b", "b2b2b2b2-0000-4000-8000-0000000000bb", {"web1"})});
  }
};

TEST_F(Snap, PerVolumeSnapshotsOfTwoArraysInAscendingIdWithOneSuffix) {
  json job = baseJob();
  // fa-a gets host id 7 and fa-b host id 3, and the records mix the two arrays.
  job["arrays"] = {{{"name", "fa-a"}, {"hostid", 7}}, {{"name", "fa-b"}, {"hostid", 3}}};
  job_.write(job, &sim_);
  job_.writeRecords({prepared(7, "fa-a", "vol1"), prepared(3, "fa-b", "web1"),
                     prepared(7, "fa-a", "vol2")});
  Outcome r = job_.step("snap");
  ASSERT_EQ(r.code, 0) << r.output;

  const json records = job_.records();
  const std::string suffix = suffixOf(text(records[0], "snap_uuid"));
  // All records share one suffix. Its 7 is baseJob's operation id, as the failure test shows by
  // changing operation_id.
  EXPECT_TRUE(std::regex_match(suffix, std::regex("SP-2-7-[0-9]+"))) << suffix;
  const struct {
    const char* array;
    const char* volume;
  } expected[] = {{"fa-a", "vol1"}, {"fa-b", "web1"}, {"fa-a", "vol2"}};
  for (size_t i = 0; i < 3; ++i) {
    const std::string name = std::string(expected[i].volume) + "." + suffix;
    const json snap = sim_.find(expected[i].array, "snapshots", name);
    ASSERT_FALSE(snap.is_null()) << name;
    EXPECT_EQ(records[i]["status"], 5);
    EXPECT_EQ(text(records[i], "snap_uuid"), name);
    EXPECT_EQ(metadata(records[i], 6), std::string(expected[i].volume) + "|" +
                                           sim_.serial(expected[i].array, expected[i].volume) +
                                           "|" + snap.value("serial", ""));
  }
  const kxtest::Wire create = kxtest::snapshotCreate();
  // One create request per array, although fa-a holds two of the records.
  EXPECT_EQ(sim_.requestsMatching("fa-a", create.method, create.path).size(), 1u);
  EXPECT_EQ(sim_.requestsMatching("fa-b", create.method, create.path).size(), 1u);
}

// Array 3 (fa-b) is asked first: when it fails, array 7 is never asked;
// when array 7 fails, the snapshot already taken on array 3 is on its
// record, so the delete after the failed snap removes it.
TEST_F(Snap, ArraysAreSnappedInAscendingIdAndEarlierSnapshotsAreRecorded) {
  // Each case holds the array whose snapshot creation fails, the create requests expected on fa-a,
  // and fa-b's record status. Failing fa-b (id 3, asked first) leaves fa-a unasked; failing fa-a
  // leaves web1 snapped at status 5.
  const struct {
    const char* failing;
    size_t requestsOnA;
    int webStatus;  // the fa-b record after the snap
  } cases[] = {{"fa-b", 0, 6}, {"fa-a", 1, 5}};
  int operation = 20;
  for (const auto& c : cases) {
    json job = baseJob();
    // Operation ids 21 and 22 give each case its own tag ("SP-2-21-", "SP-2-22-"), so taken() sees
    // only that case's snapshots.
    job["operation_id"] = ++operation;
    job["arrays"] = {{{"name", "fa-a"}, {"hostid", 7}}, {{"name", "fa-b"}, {"hostid", 3}}};
    job_.write(job, &sim_);
    job_.writeRecords({prepared(7, "fa-a", "vol1"), prepared(3, "fa-b", "web1")});
    sim_.clearRequests("fa-a");
    const kxtest::Wire create = kxtest::snapshotCreate();
    ASSERT_TRUE(sim_.fault(c.failing, {{"method", create.method}, {"path", create.path},
                                       {"action", "status"}, {"status", 500}}));
    Outcome r = job_.step("snap");
    EXPECT_EQ(r.code, 1) << c.failing << r.output;
    sim_.clearFaults(c.failing);
    EXPECT_EQ(sim_.requestsMatching("fa-a", create.method, create.path).size(), c.requestsOnA)
        << c.failing;
    const std::string tag = "SP-2-" + std::to_string(operation) + "-";
    // Collects the names of the snapshots on the array that carry this case's tag.
    auto taken = [&](const char* array) {
      std::vector<std::string> names;
      const json snapshots = sim_.state(array)["snapshots"];
      for (const json& snap : snapshots)
        if (snap.value("name", "").find(tag) != std::string::npos) names.push_back(snap["name"]);
      return names;
    };
    const std::vector<std::string> onB = taken("fa-b");
    EXPECT_EQ(onB.size(), c.webStatus == 5 ? 1u : 0u) << c.failing;
    const json web = job_.record(1);
    EXPECT_EQ(job_.record(0)["status"], 6) << c.failing;
    EXPECT_EQ(web["status"], c.webStatus) << c.failing;
    if (c.webStatus == 5) {
      ASSERT_EQ(onB.size(), 1u);
      EXPECT_EQ(text(web, "snap_uuid"), onB[0]);
      EXPECT_EQ(metadata(web, 6), "web1|" + sim_.serial("fa-b", "web1") + "|" +
                                      sim_.find("fa-b", "snapshots", onB[0]).value("serial", ""));
    }
    EXPECT_EQ(job_.record(0)["error_code"], 60001);
    EXPECT_EQ(text(job_.record(0), "error_message").rfind("Error in creating snaps. Err[", 0), 0u);

    // Delete after the failed snap must leave no snapshot from this case on either array.
    r = job_.step("delete");
    EXPECT_EQ(r.code, 0) << c.failing << r.output;
    EXPECT_TRUE(taken("fa-a").empty() && taken("fa-b").empty()) << c.failing;
  }
}

// A per-volume job, with no consistency_group, where record 1 is a kCopy of vol1. One snapshot is
// created against two devices, so the count check fails the step, and the copy gets status 6.
TEST_F(Snap, PerVolumeJobWithAReplicationCopyFailsAtTheCountCheck) {
  job_.write(baseJob(), &sim_);
  json copy = prepared(1, "fa-a", "vol1");
  copy["device_flags"] = kCopy;
  job_.writeRecords({prepared(1, "fa-a", "vol1"), copy});
  Outcome r = job_.step("snap");
  EXPECT_EQ(r.code, 1) << r.output;
  EXPECT_EQ(job_.record(0)["status"], 5);
  EXPECT_EQ(job_.record(1)["status"], 6);
  EXPECT_NE(job_.log().find("Snap created count SnapCreatedCount [1], number of devices is [2]."),
            std::string::npos);
}

TEST_F(Snap, GroupSnapshotWithAReplicationTargetCopy) {
  // The group's creation result is not checked; the allow on fa-b must answer 200.
  sim_.rest("fa-a", "POST", "pgroup/KX-2A-17",
            {{"vollist", {"vol1", "vol2"}}, {"targetlist", {"fa-b"}}});
  ASSERT_EQ(sim_.rest("fa-b", "PUT", "pgroup/fa-a:KX-2A-17", {{"allowed", true}}), 200);
  json job = baseJob();
  job["consistency_group"] = true;
  job["group_snap_id"] = 5;
  job_.write(job, &sim_);
  // The copy record is bound to fa-b (id 2) with both flags, and its metadata names vol1 on fa-a.
  json copy = prepared(2, "fa-b", "vol1");
  copy["metadata"] = {{"6", "vol1|" + sim_.serial("fa-a", "vol1")},
                      {"82", "vol1|" + sim_.serial("fa-a", "vol1")}};
  copy["device_flags"] = kCopy | kTargetBound;
  job_.writeRecords({prepared(1, "fa-a", "vol1"), prepared(1, "fa-a", "vol2"), copy});
  Outcome r = job_.step("snap");
  ASSERT_EQ(r.code, 0) << r.output;

  json records = job_.records();
  const std::string uuid = text(records[0], "snap_uuid");
  // Cuts ".vol1" (5 characters) from record 0's UUID, so "G.vol1" gives the group snapshot name
  // "G".
  const std::string group = uuid.substr(0, uuid.size() - std::string(".vol1").size());
  ASSERT_FALSE(sim_.find("fa-a", "pgroup_snapshots", group).is_null()) << group;
  ASSERT_FALSE(sim_.find("fa-b", "pgroup_snapshots", "fa-a:" + group).is_null());
  const std::string serial1 = sim_.serial("fa-a", "vol1");
  // After snap, the third metadata field is 5, the job's group_snap_id. Postsnap later replaces it
  // with each snapshot's serial on its own array.
  EXPECT_EQ(metadata(records[0], 6), "vol1|" + serial1 + "|5|" + group);
  EXPECT_EQ(text(records[1], "snap_uuid"), group + ".vol2");
  EXPECT_EQ(text(records[2], "snap_uuid"), "fa-a:" + group + ".vol1");
  EXPECT_EQ(metadata(records[2], 6), "vol1|" + serial1 + "|5|fa-a:" + group);
  const kxtest::Wire groupSnap = kxtest::groupSnapshotCreate();
  // One group snapshot request on fa-a covers all three records.
  EXPECT_EQ(sim_.requestsMatching("fa-a", groupSnap.method, groupSnap.path).size(), 1u);

  // Post-snap confirms each record's serial on its own array.
  r = job_.step("postsnap");
  ASSERT_EQ(r.code, 0) << r.output;
  records = job_.records();
  const json onSource = sim_.find("fa-a", "snapshots", group + ".vol1");
  const json onTarget = sim_.find("fa-b", "snapshots", "fa-a:" + group + ".vol1");
  ASSERT_FALSE(onTarget.is_null());
  EXPECT_EQ(metadata(records[0], 6), "vol1|" + serial1 + "|" + onSource.value("serial", "") + "|" + group);
  EXPECT_EQ(metadata(records[2], 6),
            "vol1|" + serial1 + "|" + onTarget.value("serial", "") + "|fa-a:" + group);
  for (const json& record : records) EXPECT_EQ(record["status"], 5);
}

TEST_F(Snap, PostSnapConfirmsTheSerial) {
  job_.write(baseJob(), &sim_);
  ASSERT_EQ(sim_.rest("fa-a", "POST", "volume",
                      {{"snap", true}, {"source", {"vol1"}}, {"suffix", "SP-2-1-100"}}),
            200);
  const std::string serial = sim_.find("fa-a", "snapshots", "vol1.SP-2-1-100").value("serial", "");
  json record = prepared(1, "fa-a", "vol1");
  // The third metadata field starts as "S1". Postsnap replaces it with the snapshot's serial and
  // appends an empty group field, so the result ends with '|'.
  record["metadata"]["6"] = "vol1|" + sim_.serial("fa-a", "vol1") + "|S1";
  record["snap_uuid"] = "vol1.SP-2-1-100";
  record["status"] = 5;
  job_.writeRecords(json::array({record}));
  Outcome r = job_.step("postsnap");
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(metadata(job_.record(0), 6), "vol1|" + sim_.serial("fa-a", "vol1") + "|" + serial + "|");
  EXPECT_EQ(job_.record(0)["status"], 5);
  // The serial is found on the first try, so no sleep is recorded.
  EXPECT_TRUE(job_.sleepsOf(r).empty());
}

// With retry count 2, vol2 has no snapshot: its lookup is sent twice with one 3000 sleep in
// between. The error is put on record 0, which stays at status 5; record 1 gets status 6 with its
// metadata unchanged; and record 2 is still confirmed.
TEST_F(Snap, PostSnapRetriesWithTheRegistrySettingsAndGoesOnWithLaterRecords) {
  json job = baseJob();
  job["registry"] = {{"~Ferrowin/nPureStorPostSnapRetryCount", 2}};
  job_.write(job, &sim_);
  ASSERT_EQ(sim_.rest("fa-a", "POST", "volume",
                      {{"snap", true}, {"source", {"vol1", "vol3"}}, {"suffix", "SP-2-1-5"}}),
            200);
  json records = json::array();
  for (const char* volume : {"vol1", "vol2", "vol3"}) {
    json record = prepared(1, "fa-a", volume);
    record["snap_uuid"] = std::string(volume) + ".SP-2-1-5";  // vol2 has none
    record["metadata"]["6"] = metadata(record, 6) + "|S1";
    records.push_back(record);
  }
  job_.writeRecords(records);
  Outcome r = job_.step("postsnap");
  EXPECT_EQ(r.code, 1) << r.output;
  EXPECT_EQ(job_.sleepsOf(r), std::vector<unsigned>{3000});
  records = job_.records();
  EXPECT_EQ(records[0]["status"], 5);
  EXPECT_EQ(records[0]["error_code"], 60001);  // the error goes to the first record
  EXPECT_EQ(text(records[0], "error_message").rfind("Error in getting snap serial number. Err[", 0),
            0u)
      << records[0];
  EXPECT_EQ(records[1]["status"], 6);
  EXPECT_EQ(metadata(records[1], 6), "vol2|" + sim_.serial("fa-a", "vol2") + "|S1");
  EXPECT_EQ(records[2]["status"], 5);
  const kxtest::Wire serial = kxtest::snapshotByName("vol2\\.SP-2-1-5");
  EXPECT_EQ(sim_.requestsMatching("fa-a", serial.method, serial.path).size(), 2u);
  EXPECT_NE(job_.log().find("Retry Count to fetch snap serial [2]."), std::string::npos);
}

// Records whose snap failed (no UUID; for a pod-grouped record no
// reference UUID) or whose UUID names a volume rather than a snapshot are
// never confirmed with another snapshot's serial.
TEST_F(Snap, PostSnapConfirmsOnlyTheSnapshotOfTheRecordsOwnName) {
  // With retry count 1, only record 0 has a snapshot under its own name. Records 1 to 3 end with
  // status 6 and their metadata unchanged; records 1 and 3 get "Unable to get Snap UUID."
  json job = baseJob();
  job["registry"] = {{"~Ferrowin/nPureStorPostSnapRetryCount", 1}};
  job_.write(job, &sim_);
  ASSERT_EQ(sim_.rest("fa-a", "POST", "volume",
                      {{"snap", true}, {"source", {"vol1", "vol3"}}, {"suffix", "SP-2-1-9"}}),
            200);
  json records = json::array();
  for (const char* volume : {"vol1", "vol2", "vol3", "vol2"}) {
    json record = prepared(1, "fa-a", volume);
    record["metadata"]["6"] = metadata(record, 6) + "|S1";
    records.push_back(record);
  }
  records[0]["snap_uuid"] = "vol1.SP-2-1-9";
  records[0]["status"] = 5;
  records[1]["status"] = 6;           // its snap failed: no UUID
  records[2]["snap_uuid"] = "vol3";   // a volume: its snapshot list is no answer
  records[3]["device_flags"] = 0x400000000;  // pod-grouped, no reference UUID
  job_.writeRecords(records);
  const json before = records;
  Outcome r = job_.step("postsnap");
  EXPECT_EQ(r.code, 1) << r.output;
  records = job_.records();
  EXPECT_EQ(records[0]["status"], 5);
  for (size_t i : {1, 2, 3}) {
    EXPECT_EQ(records[i]["status"], 6) << i;
    EXPECT_EQ(metadata(records[i], 6), metadata(before[i], 6)) << i;
  }
  for (size_t i : {1, 3}) {
    EXPECT_EQ(records[i]["error_code"], 60001) << i;
    EXPECT_EQ(text(records[i], "error_message"), "Unable to get Snap UUID.") << i;
  }
  // No 1.4 snapshot-list request is sent, so record 2's UUID "vol3" is not answered from vol3's
  // snapshot list.
  EXPECT_TRUE(sim_.requestsMatching("fa-a", "GET", "^/api/1\\.4/volume/?\\?snap=true").empty());
}

// A configured proxy runs the chosen records; the requester changes nothing
// itself and merges the proxy's results back.
TEST_F(Snap, ThroughARemoteProxyOnlyTheChosenRecordsTravel) {
  // Passing "--records 1" sends only record index 1 to px1. Record 0 stays at status 1, and vol2's
  // snapshot carries operation id 7.
  json job = baseJob();
  job["options"] = {{"SMCONFIG_NAME_REMOTE_SNAP_PX", "px1"}};
  job["proxies"] = {{{"name", "px1"}, {"simulator", sim_.arraysFile()}}};
  job_.write(job, &sim_);
  job_.writeRecords({prepared(1, "fa-a", "vol1"), prepared(1, "fa-a", "vol2")});
  Outcome r = job_.step("snap", "--records 1");
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(job_.record(0)["status"], 1);
  EXPECT_EQ(job_.record(1)["status"], 5);
  const std::string uuid = text(job_.record(1), "snap_uuid");
  EXPECT_EQ(uuid.rfind("vol2.SP-2-7-", 0), 0u) << uuid;
  EXPECT_FALSE(sim_.find("fa-a", "snapshots", uuid).is_null());
  const kxtest::Wire create = kxtest::snapshotCreate();
  EXPECT_EQ(sim_.requestsMatching("fa-a", create.method, create.path).size(), 1u);
  EXPECT_NE(job_.log().find("Sending request to Remote Snap PX:[px1]"), std::string::npos);

  // Delete of the same record index removes its snapshot and sets status 20.
  r = job_.step("delete", "--records 1");
  ASSERT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(job_.record(1)["status"], 20);
  EXPECT_TRUE(sim_.find("fa-a", "snapshots", uuid).is_null());
}

}  // namespace
}  // namespace kxlife
