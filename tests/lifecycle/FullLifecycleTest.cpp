// Whole jobs from device preparation to deletion, in one kxsnap command,
// against a fresh simulator: per-volume snapshots, and consistency groups
// replicated to a second array.
#include <set>
#include <sstream>

#include "../support/RestFamily.h"
#include "LifecycleFixture.h"

namespace kxlife {
namespace {

constexpr uint64_t kCopy = 0x1000000;

// Each test starts a fresh simulator with two FlashArrays: fa-a holds vol1 and vol2 and lists fa-b
// as a replication target, and fa-b holds web1. Tests run one kxsnap lifecycle command, then check
// its step reports, the job's records and what is left on the arrays.
class FullLifecycle : public LifecycleTest {
 protected:
  void SetUp() override {
    startSim({flashArray("fa-a", "a1a1a1a1-0000-4000-8000-0000000000aa", {"vol1", "vol2"}, {"fa-b"}),
              flashArray("fa-b", "b2b2b2b2-0000-4000-8000-0000000000bb", {"web1"})});
  }
  // The backup client sees the volume; the job lists it as a device.
  json device(const std::string& array, const std::string& volume) {
    // Connects the volume to the backup host on the array before the job runs. A status other than
    // 200 fails the test, but the device is still returned so the job can be written.
    EXPECT_EQ(sim_.rest(array, "POST", std::string("host/") + kBackupHost + "/volume/" + volume),
              200);
    return {{"volume", {{"array", array}, {"name", volume}}}};
  }
  // The host and initiator are the ones flashArray puts on every simulated array, so prepare finds
  // the host on each array.
  json job() const {
    json j = baseJob();
    j["host"] = {{"name", kBackupHost}, {"iscsi", {kBackupInitiator}}};
    return j;
  }
  // The step reports of a --json lifecycle run, by step name.
  static std::map<std::string, json> reports(const Outcome& r) {
    // Each output line is parsed on its own. Lines that are not JSON objects with a "step" member
    // are skipped. A later report for the same step replaces an earlier one.
    std::map<std::string, json> out;
    std::stringstream lines(r.output);
    std::string line;
    while (std::getline(lines, line)) {
      json report = json::parse(line, nullptr, false);
      if (report.is_object() && report.contains("step")) out[report["step"]] = report;
    }
    return out;
  }
  // A consistency group of fa-a's vol1 and vol2 replicated to fa-b, from
  // prepare to delete.
  Outcome replicatedGroupLifecycle() {
    // The array config points fa-a's replication at fa-b's address, and both devices ask for a
    // replication copy. The steps include prepare-remote, which binds the copies to fa-b.
    json jobText = job();
    jobText["consistency_group"] = true;
    jobText["group_snap_id"] = 3;
    jobText["arrays"] = {{{"name", "fa-a"},
                          {"config", {{"SMCONFIG_NAME_REPLICATION_TARGET_MANAGEMENT_IP",
                                       sim_.array("fa-b").address}}}}};
    json d1 = device("fa-a", "vol1"), d2 = device("fa-a", "vol2");
    d1["replication_copy"] = true;
    d2["replication_copy"] = true;
    jobText["devices"] = {d1, d2};
    job_.write(jobText, &sim_);
    return job_.kxsnap("--record-sleeps --json lifecycle JOB --steps "
                       "prepare,prepare-remote,snap,postsnap,recon,delete");
  }
  // Volume snapshots count only while not marked destroyed, but every protection-group snapshot in
  // the state counts. A sum of 0 after delete therefore means nothing is left behind.
  size_t liveSnapshots(const std::string& array) const {
    size_t n = 0;
    const json state = sim_.state(array);
    for (const json& s : state["snapshots"]) n += s.value("destroyed", false) ? 0 : 1;
    return n + state["pgroup_snapshots"].size();
  }
};

TEST_F(FullLifecycle, PerVolumeSnapshotsFromPrepareToDelete) {
  json jobText = job();
  jobText["devices"] = {device("fa-a", "vol1"), device("fa-b", "web1"), device("fa-a", "vol2")};
  job_.write(jobText, &sim_);
  Outcome r = job_.kxsnap("--record-sleeps --json lifecycle JOB --steps "
                          "prepare,snap,postsnap,recon,delete");
  ASSERT_EQ(r.code, 0) << r.output;
  auto steps = reports(r);
  ASSERT_EQ(steps.size(), 5u) << r.output;
  const json taken = steps["snap"]["records"], confirmed = steps["postsnap"]["records"];
  ASSERT_EQ(confirmed.size(), 3u);
  // Records keep the job's device order, so index i pairs with arrays[i] and volumes[i].
  const char* arrays[] = {"fa-a", "fa-b", "fa-a"};
  const char* volumes[] = {"vol1", "web1", "vol2"};
  for (size_t i = 0; i < 3; ++i) {
    const std::string uuid = text(confirmed[i], "snap_uuid");
    // rfind(prefix, 0) == 0 is a starts-with test.
    EXPECT_EQ(uuid.rfind(std::string(volumes[i]) + ".SP-2-7-", 0), 0u) << uuid;
    const std::string source = std::string(volumes[i]) + "|" + sim_.serial(arrays[i], volumes[i]);
    // The snap record's type-6 metadata starts with "volume|serial|", and postsnap appends one
    // '|'. For example, "vol1|S|x" after snap must read "vol1|S|x|" after postsnap.
    EXPECT_EQ(metadata(taken[i], 6).rfind(source + "|", 0), 0u) << taken[i];
    EXPECT_EQ(metadata(confirmed[i], 6), metadata(taken[i], 6) + "|");
  }
  for (const json& rec : job_.records()) EXPECT_EQ(rec["status"], 20);
  EXPECT_EQ(liveSnapshots("fa-a") + liveSnapshots("fa-b"), 0u);
  // serial() returns empty for a missing or destroyed volume, so a non-empty value shows the
  // source survived delete.
  EXPECT_FALSE(sim_.serial("fa-a", "vol1").empty()) << "sources untouched";
}

TEST_F(FullLifecycle, ConsistencyGroupsReplicatedToASecondArray) {
  Outcome r = replicatedGroupLifecycle();
  ASSERT_EQ(r.code, 0) << r.output;
  auto steps = reports(r);
  // After prepare the host made one copy per device; prepare-remote bound
  // them to fa-b (id 2) and made the group replicate there.
  const json prepared = steps["prepare-remote"]["records"];
  // Two devices plus the one copy prepare made for each.
  ASSERT_EQ(prepared.size(), 4u);
  for (size_t i = 2; i < 4; ++i) {
    // Copies follow the originals: record 2 is a copy of record 0, and record 3 is a copy of
    // record 1.
    EXPECT_EQ(prepared[i]["copy_of"], i - 2);
    EXPECT_NE(prepared[i]["device_flags"].get<uint64_t>() & kCopy, 0u);
    EXPECT_EQ(prepared[i]["array_id"], 2);
  }
  const json group = sim_.find("fa-a", "pgroups", "KX-2A-17");
  EXPECT_EQ(group["volumes"], json({"vol1", "vol2"}));
  EXPECT_EQ(group["targets"], json({{{"name", "fa-b"}, {"allowed", true}}}));

  const json snapped = steps["postsnap"]["records"];
  const std::string uuid = text(snapped[0], "snap_uuid");
  // Dropping the text after the last '.' of the first record's snapshot name leaves the group
  // snapshot's name.
  const std::string groupSnap = uuid.substr(0, uuid.rfind('.'));
  EXPECT_EQ(groupSnap.rfind("KX-2A-17.SP-2-7-", 0), 0u) << groupSnap;
  // A copy's snap_uuid carries the source array's name before the group snapshot name.
  EXPECT_EQ(text(snapped[2], "snap_uuid"), "fa-a:" + groupSnap + ".vol1");
  for (const json& rec : snapped) EXPECT_EQ(rec["status"], 5);
  // The last '|' field of the copy's type-6 metadata names the group snapshot on fa-a.
  EXPECT_EQ(metadata(snapped[3], 6).substr(metadata(snapped[3], 6).rfind('|') + 1),
            "fa-a:" + groupSnap);

  for (const json& rec : job_.records()) EXPECT_EQ(rec["status"], 20);
  EXPECT_EQ(liveSnapshots("fa-a") + liveSnapshots("fa-b"), 0u);
}

// One job over an array that announces REST 1.x only and one that announces
// REST 2.x only: each is served over its own protocol, and the records come
// out alike.
class MixedProtocols : public FullLifecycle {
 protected:
  void SetUp() override {
    // The mix is built here by hand, so under the REST 2.x family the test is skipped.
    if (kxtest::rest2Family()) GTEST_SKIP() << "mixed by itself; run in the first family";
    json one = flashArray("fa-a", "a1a1a1a1-0000-4000-8000-0000000000aa", {"vol1", "vol2"}, {"fa-b"});
    json two = flashArray("fa-b", "b2b2b2b2-0000-4000-8000-0000000000bb", {"web1"}, {"fa-a"});
    kxtest::announceOnly(one, 1);
    kxtest::announceOnly(two, 2);
    startSim({one, two});
  }
  // The API versions an array's requests went to ("" for the version list).
  std::set<std::string> versionsUsed(const std::string& array) const {
    // For a target such as "/api/1.4/volume", substr(5, slash - 5) takes the text between "/api/"
    // and the next '/', giving "1.4". Requests for the version list map to "".
    std::set<std::string> out;
    for (const json& r : sim_.requests(array)) {
      const std::string target = r.value("target", "");
      const size_t slash = target.find('/', 5);
      out.insert(target.rfind("/api/api_version", 0) == 0 ? "" : target.substr(5, slash - 5));
    }
    return out;
  }
};

TEST_F(MixedProtocols, PerVolumeSnapshotsFromPrepareToDelete) {
  json jobText = job();
  jobText["devices"] = {device("fa-a", "vol1"), device("fa-b", "web1")};
  job_.write(jobText, &sim_);
  // Clearing drops the set-up traffic from device(). On 2.x-only fa-b that traffic goes to
  // "/sim/v1/rest1/...", which versionsUsed would read as "v1" and so break the exact set checked
  // below.
  sim_.clearRequests("fa-a");
  sim_.clearRequests("fa-b");
  Outcome r = job_.kxsnap("--record-sleeps --json lifecycle JOB --steps "
                          "prepare,snap,postsnap,recon,delete");
  ASSERT_EQ(r.code, 0) << r.output;
  auto steps = reports(r);
  const json confirmed = steps["postsnap"]["records"];
  ASSERT_EQ(confirmed.size(), 2u);
  const char* arrays[] = {"fa-a", "fa-b"};
  const char* volumes[] = {"vol1", "web1"};
  for (size_t i = 0; i < 2; ++i) {
    const std::string uuid = text(confirmed[i], "snap_uuid");
    EXPECT_EQ(uuid.rfind(std::string(volumes[i]) + ".SP-2-7-", 0), 0u) << uuid;
    const std::string meta = metadata(confirmed[i], 6);
    EXPECT_EQ(meta.rfind(std::string(volumes[i]) + "|" + sim_.serial(arrays[i], volumes[i]) + "|", 0),
              0u) << meta;
  }
  for (const json& rec : job_.records()) EXPECT_EQ(rec["status"], 20);
  EXPECT_EQ(liveSnapshots("fa-a") + liveSnapshots("fa-b"), 0u);
  const std::set<std::string> one = versionsUsed("fa-a");
  // fa-a must be served over 1.4 and never over any 2.x version.
  EXPECT_TRUE(one.count("1.4")) << "served over 1.x";
  for (const std::string& v : one) EXPECT_TRUE(v.empty() || v.rfind("1.", 0) == 0) << v;
  EXPECT_EQ(versionsUsed("fa-b"), (std::set<std::string>{"", "2.26"}));
  // Every REST session opened during the run must be closed by the end.
  for (const char* a : {"fa-a", "fa-b"}) EXPECT_EQ(sim_.stats(a)["sessions_open"], 0) << a;
}

// A group on the 1.x array replicated to the 2.x array: the target allows
// it over 2.x, the replica lands there, and deleting takes both away.
TEST_F(MixedProtocols, GroupReplicatedFromA1xToA2xArray) {
  // No requests are cleared here: device() only touches fa-a, so fa-b's requests are the job's
  // alone.
  Outcome r = replicatedGroupLifecycle();
  ASSERT_EQ(r.code, 0) << r.output;
  auto steps = reports(r);
  const json group = sim_.find("fa-a", "pgroups", "KX-2A-17");
  EXPECT_EQ(group["targets"], json({{{"name", "fa-b"}, {"allowed", true}}}));
  const json snapped = steps["postsnap"]["records"];
  ASSERT_EQ(snapped.size(), 4u);
  const std::string uuid = text(snapped[0], "snap_uuid");
  const std::string groupSnap = uuid.substr(0, uuid.rfind('.'));
  EXPECT_EQ(text(snapped[2], "snap_uuid"), "fa-a:" + groupSnap + ".vol1");
  for (const json& rec : job_.records()) EXPECT_EQ(rec["status"], 20);
  EXPECT_EQ(liveSnapshots("fa-a") + liveSnapshots("fa-b"), 0u);
  EXPECT_EQ(versionsUsed("fa-b"), (std::set<std::string>{"", "2.26"}));
}

}  // namespace
}  // namespace kxlife
