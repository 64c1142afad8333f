// Snapshot deletion, end to end.
#include <unistd.h>

#include "../support/RestFamily.h"
#include "LifecycleFixture.h"

namespace kxlife {
namespace {

// Each test starts a simulator with two arrays: fa-a holds vol1 to vol4 and fa-b holds web1.
// Records point only at fa-a unless a test writes its own.
class Delete : public LifecycleTest {
 protected:
  void SetUp() override { start(false); }
  // safeMode is set only on fa-a's "safemode" field, so the DeleteSafeMode fixture differs from
  // Delete only in how fa-a behaves.
  void start(bool safeMode) {
    json a = flashArray("fa-a", "a1a1a1a1-0000-4000-8000-0000000000aa",
                        {"vol1", "vol2", "vol3", "vol4"}, {"fa-b"});
    a["safemode"] = safeMode;
    startSim({a, flashArray("fa-b", "b2b2b2b2-0000-4000-8000-0000000000bb", {"web1"})});
  }
  // Snapshots of the volumes of fa-a taken through kxsnap (snap, post-snap).
  void snapped(const std::vector<std::string>& volumes, json job = baseJob()) {
    // Every record is prepared(1, "fa-a", v), one per volume in the order given. Record i
    // therefore refers to volumes[i], which later tests rely on when they pick job_.record(0) or
    // record(1).
    job_.write(job, &sim_);
    json records = json::array();
    for (const std::string& v : volumes) records.push_back(prepared(1, "fa-a", v));
    job_.writeRecords(records);
    ASSERT_EQ(job_.step("snap").code, 0);
    // Both snap and postsnap must succeed, so the records reach delete with a snapshot that exists
    // on fa-a.
    ASSERT_EQ(job_.step("postsnap").code, 0);
    // Clearing fa-a's request log here leaves only the requests of the step that follows, so the
    // per-request counts in the tests measure the delete step alone.
    sim_.clearRequests("fa-a");
  }
  // A snapshot counts as live when fa-a still lists it and its "destroyed" field is false or
  // absent. A missing snapshot is not live.
  bool snapshotLive(const std::string& name) const {
    const json snap = sim_.find("fa-a", "snapshots", name);
    return !snap.is_null() && !snap.value("destroyed", false);
  }
};

// A record with empty metadata and an earlier error 60004 is completed by delete without
// contacting fa-a. It ends at status 20 with error code 0 and an empty message.
TEST_F(Delete, EmptyMetadataNeedsNoArray) {
  job_.write(baseJob(), &sim_);
  json record = prepared(1, "fa-a", "vol1");
  record["metadata"] = json::object();
  record["error_code"] = 60004;
  record["error_message"] = "an earlier failure";
  job_.writeRecords(json::array({record}));
  sim_.clearRequests("fa-a");
  Outcome r = job_.step("delete");
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(job_.record(0)["status"], 20);
  EXPECT_EQ(job_.record(0)["error_code"], 0);
  EXPECT_EQ(text(job_.record(0), "error_message"), "");
  EXPECT_TRUE(sim_.requests("fa-a").empty());
  EXPECT_NE(job_.log().find("Unique identifier is empty, so no cleanup required on array, marking "
                            "delete as successful"),
            std::string::npos);
}

// Record 1 (vol2) has its snapshot destroyed through the REST API before delete runs, and that
// snapshot stays marked destroyed afterwards. Delete still sets both records to 20, and only
// record 0's snapshot disappears entirely.
TEST_F(Delete, DestroysAndEradicatesAndToleratesASnapshotDestroyedByHand) {
  snapped({"vol1", "vol2"});
  const std::string byHand = text(job_.record(1), "snap_uuid");
  ASSERT_EQ(sim_.rest("fa-a", "DELETE", "volume/" + byHand), 200);
  // Cleared after the manual DELETE, so the later check for DELETE requests naming byHand looks
  // only at what the delete step sent.
  sim_.clearRequests("fa-a");
  Outcome r = job_.step("delete");
  EXPECT_EQ(r.code, 0) << r.output;
  for (const json& record : job_.records()) EXPECT_EQ(record["status"], 20);
  EXPECT_TRUE(sim_.find("fa-a", "snapshots", text(job_.record(0), "snap_uuid")).is_null())
      << "destroyed and eradicated";
  // Already gone for the plug-in: it is left as the administrator left it.
  EXPECT_TRUE(sim_.find("fa-a", "snapshots", byHand).value("destroyed", false));
  // No DELETE request for the hand-destroyed snapshot is sent, not even an eradicate.
  EXPECT_TRUE(sim_.requestsMatching("fa-a", "DELETE", byHand).empty());
  EXPECT_NE(job_.log().find("Snap [" + byHand + "] does not exist on the array [" +
                            sim_.array("fa-a").address + "].. marking deletion as successful"),
            std::string::npos);
}

// The leftover clone is named "KX_" plus the snapshot's serial. Delete removes that volume before
// removing the snapshot, and logs that it did so.
TEST_F(Delete, RemovesALeftoverCloneFirst) {
  snapped({"vol1"});
  const json record = job_.record(0);
  const std::string snapSerial = sim_.find("fa-a", "snapshots", text(record, "snap_uuid"))["serial"];
  const std::string clone = "KX_" + snapSerial;
  ASSERT_EQ(sim_.rest("fa-a", "POST", "volume/" + clone, {{"source", text(record, "snap_uuid")}}),
            200);
  Outcome r = job_.step("delete");
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(job_.record(0)["status"], 20);
  EXPECT_TRUE(sim_.find("fa-a", "volumes", clone).is_null());
  EXPECT_TRUE(sim_.find("fa-a", "snapshots", text(record, "snap_uuid")).is_null());
  EXPECT_NE(job_.log().find("Mapped volume exists. Cleaning the mapped volume.."), std::string::npos);
}

// A job that names clones by mount id (job flag 0x8000) left the clone of
// the record's snapshot: delete removes it, unless the mount recorded
// another clone's serial for the record (that clone is not this record's).
TEST_F(Delete, RemovesALeftoverCloneNamedByMountId) {
  // The loop runs twice with a fresh snapshot each time. When ours is true, metadata 127 holds the
  // clone's own serial. When it is false, it holds an unrelated 24-character serial, so the clone
  // must survive.
  for (bool ours : {true, false}) {
    json job = baseJob();
    job["job_flags"] = "0x8000";
    job["mount_id"] = 5;
    snapped({"vol1"}, job);
    const json record = job_.record(0);
    const std::string uuid = text(record, "snap_uuid");
    // The clone name KX_5_Clone combines the job's mount_id of 5 with the flag 0x8000 set above.
    ASSERT_EQ(sim_.rest("fa-a", "POST", "volume/KX_5_Clone", {{"source", uuid}}), 200);
    const std::string cloneSerial = sim_.serial("fa-a", "KX_5_Clone");
    json records = job_.records();
    records[0]["metadata"]["127"] = ours ? cloneSerial : std::string("0123456789ABCDEF01234567");
    job_.writeRecords(records);
    Outcome r = job_.step("delete");
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(job_.record(0)["status"], 20);
    EXPECT_TRUE(sim_.find("fa-a", "snapshots", uuid).is_null());
    // is_null() equals ours, so the clone is gone exactly when the record's metadata named it.
    EXPECT_EQ(sim_.find("fa-a", "volumes", "KX_5_Clone").is_null(), ours) << ours;
    // A surviving clone is destroyed and then eradicated by hand, so the next iteration can create
    // KX_5_Clone again under the same name.
    if (!ours) {
      ASSERT_EQ(sim_.rest("fa-a", "DELETE", "volume/KX_5_Clone"), 200);
      ASSERT_EQ(sim_.rest("fa-a", "DELETE", "volume/KX_5_Clone?eradicate=true"), 200);
    }
  }
}

// The protection group KX-2A-17 with vol1 and vol2 is created before a consistency-group snap. As
// a result, both records end up naming one group snapshot.
TEST_F(Delete, TwoRecordsOfOneGroupSnapshotSendOneDestroy) {
  sim_.rest("fa-a", "POST", "pgroup/KX-2A-17", {{"vollist", {"vol1", "vol2"}}});
  json job = baseJob();
  job["consistency_group"] = true;
  snapped({"vol1", "vol2"}, job);
  // The group snapshot's name is the text after the last '|' in metadata 6. For example, "x|grp.1"
  // gives "grp.1".
  const std::string group = metadata(job_.record(0), 6).substr(
      metadata(job_.record(0), 6).rfind('|') + 1);
  ASSERT_FALSE(sim_.find("fa-a", "pgroup_snapshots", group).is_null()) << group;
  Outcome r = job_.step("delete");
  EXPECT_EQ(r.code, 0) << r.output;
  for (const json& record : job_.records()) EXPECT_EQ(record["status"], 20);
  const kxtest::Wire destroy = kxtest::groupSnapshotDestroy(group);
  // Exactly one destroy request is sent for the group snapshot, although two records refer to it.
  EXPECT_EQ(sim_.requestsMatching("fa-a", destroy.method, destroy.path).size(), 1u);
  EXPECT_TRUE(sim_.find("fa-a", "pgroup_snapshots", group).is_null());
}

TEST_F(Delete, AnUnreadableAnswerLeavesTheSnapshotAndTheRecordAt21) {
  snapped({"vol1", "vol2"});
  // Each pass faults the snapshot listing of vol1 with one unreadable answer kind, then runs
  // delete for record 0 only. Record 0 is still at 21 from the first pass when the second pass
  // runs.
  for (const char* action : {"garbage", "empty"}) {
    const kxtest::Wire vol1 = kxtest::snapshotsOf("vol1");
    ASSERT_TRUE(sim_.fault("fa-a", {{"method", vol1.method}, {"path", vol1.path},
                                    {"action", action}, {"count", 0}}));
    Outcome r = job_.step("delete", "--records 0");
    EXPECT_EQ(r.code, 1) << action << r.output;
    const json record = job_.record(0);
    EXPECT_EQ(record["status"], 21) << action;
    EXPECT_EQ(record["error_code"], 60004);
    EXPECT_EQ(text(record, "error_message").rfind(
                  "Error in calling checkIfSnapExistsOrNot with inputs Snap[" +
                      text(record, "snap_uuid") + "], vol[vol1] on array[",
                  0),
              0u)
        << record;
    // The snapshot must still be live, since delete could not confirm whether it exists.
    EXPECT_TRUE(snapshotLive(text(record, "snap_uuid"))) << action;
    // Record 1 keeps status 5, the status snap and postsnap left it with, because --records 0
    // leaves it out.
    EXPECT_EQ(job_.record(1)["status"], 5) << "not chosen, untouched";
    sim_.clearFaults("fa-a");
  }
}

// Only snap runs here (no postsnap), with four records on fa-a and one on fa-b. Recon and delete
// must each read the volume list once per array, however many records that array has.
TEST_F(Delete, OneVolumeListPerArrayPerCall) {
  job_.write(baseJob(), &sim_);
  json records = json::array();
  for (const char* v : {"vol1", "vol2", "vol3", "vol4"}) records.push_back(prepared(1, "fa-a", v));
  records.push_back(prepared(2, "fa-b", "web1"));
  job_.writeRecords(records);
  ASSERT_EQ(job_.step("snap").code, 0);
  for (const char* step : {"recon", "delete"}) {
    sim_.clearRequests("fa-a");
    sim_.clearRequests("fa-b");
    Outcome r = job_.step(step);
    EXPECT_EQ(r.code, 0) << step << r.output;
    // rest2Family() selects which REST family the expectations follow. The 2.x branch ends the
    // iteration with continue, so the 1.4 checks below apply only otherwise.
    if (kxtest::rest2Family()) {
      // REST 2.x reads the live volumes in one page when they fit, and no
      // serial is then asked by filter.
      const char* page = "^/api/2\\.26/volumes\\?destroyed=false&limit=1000$";
      EXPECT_EQ(sim_.requestsMatching("fa-a", "GET", page).size(), 1u) << step;
      EXPECT_EQ(sim_.requestsMatching("fa-b", "GET", page).size(), 1u) << step;
      EXPECT_TRUE(sim_.requestsMatching("fa-a", "GET", "filter=serial").empty()) << step;
      continue;
    }
    EXPECT_EQ(sim_.requestsMatching("fa-a", "GET", "^/api/1\\.4/volume$").size(), 1u) << step;
    EXPECT_EQ(sim_.requestsMatching("fa-b", "GET", "^/api/1\\.4/volume$").size(), 1u) << step;
  }
}

// The snapshots of many records of one array: one list read for their
// existence, and over REST 2.x one destroy and one eradicate request.
TEST_F(Delete, ManySnapshotsOfOneArrayShareTheirRequests) {
  // With three snapshots on one array, a listing carrying three names needs at least two commas,
  // which the "names=.*,.*," patterns require.
  snapped({"vol1", "vol2", "vol3"});
  Outcome r = job_.step("delete");
  EXPECT_EQ(r.code, 0) << r.output;
  for (const json& record : job_.records()) {
    EXPECT_EQ(record["status"], 20);
    EXPECT_TRUE(sim_.find("fa-a", "snapshots", text(record, "snap_uuid")).is_null());
  }
  if (kxtest::rest2Family()) {
    const char* list = "^/api/2\\.26/volume-snapshots\\?destroyed=false&filter=name";
    EXPECT_EQ(sim_.requestsMatching("fa-a", "GET", list).size(), 1u);
    EXPECT_TRUE(sim_.requestsMatching("fa-a", "GET", "source_names=").empty());
    for (const char* method : {"PATCH", "DELETE"}) {
      // PATCH is expected to be sent once with several names and never with a single name, and the
      // same holds for DELETE.
      EXPECT_EQ(sim_.requestsMatching("fa-a", method, "volume-snapshots\\?names=.*,.*,").size(), 1u);
      EXPECT_TRUE(sim_.requestsMatching("fa-a", method, "volume-snapshots\\?names=[^,]*$").empty());
    }
    return;
  }
  // Over REST 1.4 there is one combined snapshot read by names, and no per-volume "?snap=true"
  // read.
  EXPECT_EQ(sim_.requestsMatching("fa-a", "GET", "volume\\?snap=true&names=.*,.*,").size(), 1u);
  EXPECT_TRUE(sim_.requestsMatching("fa-a", "GET", "/volume/vol[0-9]\\?snap=true").empty());
}

// A shared request that fails leaves each snapshot to its own requests,
// with the outcome they give.
TEST_F(Delete, AFailedSharedRequestLeavesEachSnapshotToItsOwn) {
  // shared is the request faulted with status 500. own is the per-snapshot request expected
  // instead, two times, once for each of vol1 and vol2.
  struct Case {
    kxtest::Wire shared, own;  // own: the request each snapshot then gets
  };
  // REST 2.x has three shared requests to fault (the list, the destroy PATCH and the eradicate
  // DELETE), while REST 1.4 has only the list.
  const std::vector<Case> cases =
      kxtest::rest2Family()
          ? std::vector<Case>{{{"GET", "volume-snapshots\\?destroyed=false&filter=name"},
                               {"GET", "volume-snapshots\\?destroyed=false&source_names="}},
                              {{"PATCH", "volume-snapshots\\?names=.*,"},
                               {"PATCH", "volume-snapshots\\?names=[^,]*$"}},
                              {{"DELETE", "volume-snapshots\\?names=.*,"},
                               {"DELETE", "volume-snapshots\\?names=[^,]*$"}}}
          : std::vector<Case>{{{"GET", "volume\\?snap=true&names="},
                               {"GET", "/volume/vol[0-9]\\?snap=true"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shared.method + " " + c.shared.path);
    snapped({"vol1", "vol2"});
    ASSERT_TRUE(sim_.fault("fa-a", {{"method", c.shared.method}, {"path", c.shared.path},
                                    {"action", "status"}, {"status", 500}, {"count", 1}}));
    Outcome r = job_.step("delete");
    // The failed shared request leaves no trace: the step exits 0, and every record ends at 20
    // with error 0 and its snapshot gone.
    EXPECT_EQ(r.code, 0) << r.output;
    for (const json& record : job_.records()) {
      EXPECT_EQ(record["status"], 20);
      EXPECT_EQ(record["error_code"], 0);
      EXPECT_TRUE(sim_.find("fa-a", "snapshots", text(record, "snap_uuid")).is_null());
    }
    EXPECT_EQ(sim_.requestsMatching("fa-a", c.own.method, c.own.path).size(), 2u);
    // Faults are cleared before the next case snaps new snapshots, so only that case's shared
    // request is faulted.
    sim_.clearFaults("fa-a");
    sleep(1);  // the next snapshots get a name of their own
  }
}

// Same tests setup, but fa-a runs with safemode true.
class DeleteSafeMode : public Delete {
 protected:
  void SetUp() override { start(true); }
};

// Under safe mode, delete still completes the record at status 20. The snapshot stays on fa-a
// marked destroyed, and the log says the array will eradicate it itself.
TEST_F(DeleteSafeMode, DestroysAndLeavesEradicationToTheArray) {
  snapped({"vol1"});
  const std::string snap = text(job_.record(0), "snap_uuid");
  Outcome r = job_.step("delete");
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(job_.record(0)["status"], 20);
  const json onArray = sim_.find("fa-a", "snapshots", snap);
  ASSERT_FALSE(onArray.is_null());
  EXPECT_TRUE(onArray.value("destroyed", false));
  EXPECT_NE(job_.log().find("Eradication is disabled on the array, probably SafeMode snapshots on, "
                            "Snap [" + snap + "] will be auto eradicated by the array"),
            std::string::npos);
}

}  // namespace
}  // namespace kxlife
