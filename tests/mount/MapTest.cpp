// kxso_mapSnaps of block snapshots end to end: clones and connections on
// the simulated FlashArray, new devices on the kxsnap host, the records.
#include <gtest/gtest.h>

#include <algorithm>

#include "../support/RestFamily.h"
#include "MountTestSupport.h"

namespace mounttest {
namespace {

using Names = std::vector<std::string>;

// Host description named mnt, with the given FC and iSCSI initiators; iscsi defaults to none.
json fcHost(const Names& fc, const Names& iscsi = {}) {
  return {{"name", "mnt"}, {"fc", fc}, {"iscsi", iscsi}};
}

// Mount retry options, by default a count of 2 and an interval of 1 second.
json quickRetries(int count = 2, int interval = 1) {
  return {{"SMCONFIG_NAME_MOUNT_RETRY_COUNT", count},
          {"SMCONFIG_NAME_MOUNT_RETRY_INTERVAL_IN_SEC", interval}};
}

// A clone is named KX_ followed by the snapshot's serial; tests use that name to look the clone up
// on the simulated array.
std::string clone(const Snap& s) { return "KX_" + s.serial; }

// True if any logged request has this method and contains target in its path and bodyPart in its
// body. The default empty bodyPart matches any body, because find("") returns 0.
bool hasRequest(const json& log, const std::string& method, const std::string& target,
                const std::string& bodyPart = "") {
  return std::any_of(log.begin(), log.end(), [&](const json& r) {
    return r["method"] == method && r["target"].get<std::string>().find(target) != std::string::npos &&
           r["body"].get<std::string>().find(bodyPart) != std::string::npos;
  });
}

// Each test gets a fresh simulator. snaps_ counts the suffixes handed out so far, so every
// snapshot a test creates has a name not used before.
class MapTest : public ::testing::Test {
 protected:
  // A job of the snapshots on fa1, mapped by a host with these initiators.
  std::unique_ptr<Job> job(const std::vector<Snap>& snaps, const json& host,
                           const json& extra = {{"options", quickRetries()}}) {
    // The job is saved before it is returned, so run("map") reads state that already lists every
    // snapshot as a block record.
    auto j = std::make_unique<Job>(sim_, host, extra);
    for (const Snap& s : snaps) j->addBlock(s);
    j->save();
    return j;
  }
  // Each call gives a new suffix: the first is SP-2-7-1700000001, the second SP-2-7-1700000002.
  // Cases in one loop therefore never reuse a snapshot name.
  std::string suffix() { return "SP-2-7-" + std::to_string(1700000000 + ++snaps_); }

  Sim sim_;
  int snaps_ = 0;
};

// Which host entry the clone is connected to, by the job's initiators, the
// connect-to-host-group option and the registry value.
TEST_F(MapTest, ConnectsTheCloneToTheHostEntryTheOptionsChoose) {
  struct Case {
    const char* what;
    Names fc, iscsi;
    int hostGroupOption, registry;
    bool groupSnapshot;
    Names hosts, groups;
  };
  // With two FC entries the first one wins. Registry value 1 picks the entry without a host group
  // (fc-solo). Host-group option 1 connects to grp and overrides the registry. FC is chosen before
  // iSCSI.
  const std::vector<Case> cases = {
      {"FC host in a host group", {kWwnGrouped}, {}, 0, 0, false, {"fc-grouped"}, {}},
      {"its host group, by option", {kWwnGrouped}, {}, 1, 0, false, {}, {"grp"}},
      {"iSCSI host without a group", {}, {kIqnSolo}, 0, 0, false, {"iscsi-solo"}, {}},
      {"first FC entry by default", {kWwnGrouped, kWwnSolo}, {}, 0, 0, false, {"fc-grouped"}, {}},
      {"registry prefers no group", {kWwnGrouped, kWwnSolo}, {}, 0, 1, false, {"fc-solo"}, {}},
      {"group option wins over registry", {kWwnGrouped, kWwnSolo}, {}, 1, 1, false, {}, {"grp"}},
      {"FC before iSCSI", {kWwnSolo}, {kIqnSolo}, 0, 0, false, {"fc-solo"}, {}},
      {"group snapshots", {kWwnGrouped}, {}, 0, 0, true, {"fc-grouped"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Group snapshots come from protection group pg1 and may give several snapshots; the check
    // loop below covers each of them.
    std::vector<Snap> snaps = c.groupSnapshot ? sim_.snapGroup("fa1", "pg1", suffix())
                                              : sim_.snapVolumes("fa1", {"vol1"}, suffix());
    json options = quickRetries();
    options["SMCONFIG_NAME_CONNECT_TO_HOSTGROUP"] = c.hostGroupOption;
    json extra = {{"options", options},
                  {"registry", {{"~Ferrowin/nPureStoreUseHostWithoutHostGroup", c.registry}}}};
    auto j = job(snaps, fcHost(c.fc, c.iscsi), extra);

    Step map = j->run("map");
    ASSERT_EQ(map.code, 0) << map.output << j->log();
    for (size_t i = 0; i < snaps.size(); ++i) {
      json r = map.record(i);
      EXPECT_EQ(r["status"], 12);
      // The "127" metadata entry holds the clone's array serial, and the clone must be connected
      // to exactly the expected hosts and groups.
      EXPECT_EQ(r["metadata"]["127"], sim_.volume("fa1", clone(snaps[i]))["serial"]);
      EXPECT_NE(r["snap_device"], "");
      EXPECT_EQ(sim_.connectedHosts("fa1", clone(snaps[i])), c.hosts);
      EXPECT_EQ(sim_.connectedGroups("fa1", clone(snaps[i])), c.groups);
    }
    // Checked after each case, so every map closes every array session it opened.
    EXPECT_EQ(sim_.openSessions(), 0);
  }
}

TEST_F(MapTest, ASecondMapReusesTheCloneAndMatchesTheWholeDeviceList) {
  std::vector<Snap> snaps = sim_.snapVolumes("fa1", {"vol1", "vol2"}, suffix());
  auto j = job(snaps, fcHost({kWwnGrouped}));
  Step first = j->run("map");
  ASSERT_EQ(first.code, 0) << first.output;
  // Drops the first map's requests, so the checks below see only what the second map sent.
  sim_.clearRequests("fa1");

  Step again = j->run("map");
  ASSERT_EQ(again.code, 0) << again.output << j->log();
  for (size_t i = 0; i < snaps.size(); ++i) {
    EXPECT_EQ(again.record(i)["status"], 12);
    EXPECT_EQ(again.record(i)["snap_device"], first.record(i)["snap_device"]);
    EXPECT_EQ(again.record(i)["metadata"]["127"], first.record(i)["metadata"]["127"]);
  }
  // The second map logs that it found no new devices and still gives each record its earlier
  // device and clone serial.
  EXPECT_NE(j->log().find("Empty diff devices."), std::string::npos);
  json log = sim_.requests("fa1");
  // The expected paths depend on the REST family under test: 2.x uses /volumes?names= and
  // /connections?, while 1.x uses volume/KX_.
  const bool rest2 = kxtest::rest2Family();
  EXPECT_FALSE(hasRequest(log, "POST", rest2 ? "/volumes?names=KX_" : "volume/KX_")) << log.dump();
  EXPECT_FALSE(hasRequest(log, "POST", rest2 ? "/connections?" : "/volume/KX_"))
      << "connected again";
  EXPECT_EQ(sim_.clones("fa1").size(), 2u);
}

TEST_F(MapTest, ADestroyedCloneIsRecoveredAndOverwrittenFromTheSnapshot) {
  std::vector<Snap> snaps = sim_.snapVolumes("fa1", {"vol1"}, suffix());
  auto j = job(snaps, fcHost({kWwnGrouped}));
  ASSERT_EQ(j->run("map").code, 0);
  const std::string serial = sim_.volume("fa1", clone(snaps[0]))["serial"];
  // clones() is empty afterwards, but the volume still exists as destroyed; the checks below
  // expect it recovered with destroyed false.
  sim_.ok("fa1", "DELETE", "volume/" + clone(snaps[0]));  // destroys, drops connections
  ASSERT_TRUE(sim_.clones("fa1").empty());
  sim_.clearRequests("fa1");

  Step map = j->run("map");
  ASSERT_EQ(map.code, 0) << map.output << j->log();
  json log = sim_.requests("fa1");
  // The clone is recovered (PATCH destroyed false on 2.x, PUT recover on 1.x) and then overwritten
  // from the snapshot, instead of being created anew.
  if (kxtest::rest2Family()) {
    const std::string named = "/volumes?names=" + clone(snaps[0]);
    EXPECT_TRUE(hasRequest(log, "PATCH", named, "\"destroyed\": false")) << log.dump();
    EXPECT_TRUE(hasRequest(log, "POST", named + "&overwrite=true")) << log.dump();
  } else {
    EXPECT_TRUE(hasRequest(log, "PUT", "volume/" + clone(snaps[0]), "recover")) << log.dump();
    EXPECT_TRUE(hasRequest(log, "POST", "volume/" + clone(snaps[0]), "overwrite")) << log.dump();
  }
  EXPECT_EQ(sim_.volume("fa1", clone(snaps[0]))["destroyed"], false);
  // The serial is unchanged, so map reused the destroyed volume rather than making another one.
  EXPECT_EQ(map.record(0)["metadata"]["127"], serial);
  EXPECT_EQ(map.record(0)["status"], 12);
  EXPECT_EQ(sim_.connectedHosts("fa1", clone(snaps[0])), Names{"fc-grouped"});
}

TEST_F(MapTest, ARenamedSourceVolumeIsFollowed) {
  std::vector<Snap> snaps = sim_.snapVolumes("fa1", {"vol2"}, suffix());
  // Renames the source volume after the snapshot was taken, so the snapshot's name still carries
  // the old volume name.
  sim_.ok("fa1", "PUT", "volume/vol2", {{"name", "vol2-renamed"}});
  auto j = job(snaps, fcHost({kWwnGrouped}));

  Step map = j->run("map");
  ASSERT_EQ(map.code, 0) << map.output << j->log();
  json r = map.record(0);
  EXPECT_EQ(r["status"], 12);
  // snaps[0].name begins with "vol2." (as "vol3.manual-1" shows in the next test); substr(5) drops
  // those five characters, and map prefixes the new name.
  EXPECT_EQ(r["snap_uuid"], "vol2-renamed." + snaps[0].name.substr(5));
  // Metadata "6" joins the current volume name, the source volume's serial and the snapshot's
  // serial with '|'.
  EXPECT_EQ(r["metadata"]["6"],
            "vol2-renamed|" + snaps[0].volSerial + "|" + snaps[0].serial);
  EXPECT_EQ(sim_.clones("fa1"), Names{clone(snaps[0])});
}

TEST_F(MapTest, ARenamedVolumeWhoseSnapshotNameLacksTheMarkerFailsThatRecord) {
  // The suffix manual-1 has no ".SP-2" marker, so map cannot follow the renamed volume. The record
  // keeps the old name and gets a trailing '|' in metadata "6".
  std::vector<Snap> snaps = sim_.snapVolumes("fa1", {"vol3"}, "manual-1");
  sim_.ok("fa1", "PUT", "volume/vol3", {{"name", "vol3-new"}});
  auto j = job(snaps, fcHost({kWwnGrouped}));

  Step map = j->run("map");
  EXPECT_EQ(map.code, 1) << map.output;
  json r = map.record(0);
  EXPECT_EQ(r["status"], 11);
  EXPECT_EQ(r["error_code"], 62009);
  EXPECT_NE(r["error_message"].get<std::string>().find("lacks the \".SP-2\" marker"),
            std::string::npos)
      << r["error_message"];
  EXPECT_EQ(r["metadata"]["6"], "vol3|" + snaps[0].volSerial + "|" + snaps[0].serial + "|");
  EXPECT_EQ(r["snap_uuid"], "vol3.manual-1");
  EXPECT_TRUE(sim_.clones("fa1").empty());
  EXPECT_EQ(sim_.openSessions(), 0);
}

TEST_F(MapTest, TheSecondOfThreeRecordsFailingOnTheArrayEndsTheCall) {
  std::vector<Snap> snaps = sim_.snapVolumes("fa1", {"vol1", "vol2", "vol3"}, suffix());
  // Only the copy that would make the second clone is refused with a 400.
  sim_.fault("fa1", {{"method", "POST"},
                     {"path", kxtest::volumeCopy(clone(snaps[1])).path},
                     {"action", "status"},
                     {"status", 400},
                     {"body", R"([{"msg": "Simulated clone failure."}])"}});
  auto j = job(snaps, fcHost({kWwnGrouped}));

  Step map = j->run("map");
  EXPECT_EQ(map.code, 1) << map.output;
  // Record 0 ends with status 9 and keeps its clone serial. Record 1 fails with 62009. Record 2
  // gets status 11 with error code 0 and no clone serial, because nothing was started for it.
  EXPECT_EQ(map.record(0)["status"], 9);
  EXPECT_TRUE(map.record(0)["metadata"].contains("127"));
  EXPECT_EQ(map.record(1)["status"], 11);
  EXPECT_EQ(map.record(1)["error_code"], 62009);
  EXPECT_EQ(map.record(1)["error_message"].get<std::string>().rfind(
                "Error in creating volumes from snap on array[", 0),
            0u)
      << map.record(1)["error_message"];
  EXPECT_EQ(map.record(2)["status"], 11);
  EXPECT_EQ(map.record(2)["error_code"], 0);
  EXPECT_FALSE(map.record(2)["metadata"].contains("127"));
  // What was done stays; nothing after the failure was started.
  EXPECT_EQ(sim_.clones("fa1"), Names{clone(snaps[0])});
  EXPECT_EQ(sim_.connectedHosts("fa1", clone(snaps[0])), Names{"fc-grouped"});
  EXPECT_EQ(sim_.openSessions(), 0);
  EXPECT_NE(j->log().find("End Pure Storage FlashArray-MAP with errors"), std::string::npos);
}

// A clone connected to the host on its own (2.x: one volume named).
kxtest::Wire cloneConnect(const std::string& clone) {
  // Built from a REST 1.4 pattern and a 2.26 pattern, both anchored, for the connection of this
  // clone alone to fc-grouped.
  return kxtest::onWire({"POST", "^/api/1\\.4/host/fc-grouped/volume/" + clone + "$"},
                        {"POST", "^/api/2\\.26/connections\\?host_names=fc-grouped&volume_names=" +
                                     clone + "$"});
}

// The connection of several clones in one 2.x request.
const kxtest::Wire kManyConnect{
    "POST", "^/api/2\\.26/connections\\?host_names=fc-grouped&volume_names=[^&]*,"};

// A fault rule: the array answers the request with a 400.
json refused(const kxtest::Wire& w) {
  // Turns a wire pattern into a fault rule that answers the matching request with status 400 and
  // an error message body.
  return json{{"method", w.method}, {"path", w.path}, {"action", "status"}, {"status", 400},
              {"body", R"([{"msg": "Simulated connection failure."}])"}};
}

// Over REST 2.x the call's new clones are connected in one request; when it
// fails, each record is connected on its own and ends as it would have
// without it (over 1.x, where each is on its own anyway, the same).
TEST_F(MapTest, AFailedConnectionOfManyClonesLeavesEachRecordItsOwnOutcome) {
  struct Case {
    const char* what;
    bool failMany;
    int failOwn;  // the record whose own connection fails, -1 none
    int code;
    std::vector<int> statuses;
  };
  // A failed shared request alone changes no outcome. If the second record's own connection then
  // fails, record 0 gets status 9, record 1 fails with 62009, and record 2 gets status 11 without
  // being touched.
  const std::vector<Case> cases = {
      {"nothing fails", false, -1, 0, {12, 12, 12}},
      {"the shared request fails", true, -1, 0, {12, 12, 12}},
      {"then the second record's own", true, 1, 1, {9, 11, 11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Snap> snaps = sim_.snapVolumes("fa1", {"vol1", "vol2", "vol3"}, suffix());
    // Faults from the previous case are cleared first, so each case runs with only its own rules.
    sim_.clearFaults("fa1");
    if (c.failMany) sim_.fault("fa1", refused(kManyConnect));
    if (c.failOwn >= 0) sim_.fault("fa1", refused(cloneConnect(clone(snaps[c.failOwn]))));
    auto j = job(snaps, fcHost({kWwnGrouped}));
    // Cleared after the job is built, so the requests checked below are those of map alone.
    sim_.clearRequests("fa1");

    Step map = j->run("map");
    EXPECT_EQ(map.code, c.code) << map.output << j->log();
    const std::string together = clone(snaps[0]) + "," + clone(snaps[1]) + "," + clone(snaps[2]);
    // The three clone names joined by commas appear in a request only on REST 2.x, which sends one
    // connection request for all clones.
    EXPECT_EQ(hasRequest(sim_.requests("fa1"), "POST", together), kxtest::rest2Family());
    for (size_t i = 0; i < snaps.size(); ++i) {
      SCOPED_TRACE(i);
      json r = map.record(i);
      EXPECT_EQ(r["status"], c.statuses[i]);
      // Records after the failing one are untouched: they get no clone serial and no connection,
      // and their error code stays 0.
      const bool untouched = c.failOwn >= 0 && static_cast<int>(i) > c.failOwn;
      const bool failed = static_cast<int>(i) == c.failOwn;
      EXPECT_EQ(r["metadata"].contains("127"), !untouched);
      EXPECT_EQ(r["error_code"], failed ? 62009 : 0);
      if (failed) {
        EXPECT_EQ(r["error_message"].get<std::string>().rfind(
                      "Error in connecting volumes to host on array[", 0), 0u)
            << r["error_message"];
      }
      const bool connected = !failed && !untouched;
      EXPECT_EQ(sim_.connectedHosts("fa1", clone(snaps[i])),
                connected ? Names{"fc-grouped"} : Names{});
    }
    EXPECT_EQ(sim_.openSessions(), 0);
  }
}

// When the call ends at a record whose own connection fails, the clones made
// for the records after it (over 2.x, made before the connections were
// sent) are destroyed and eradicated; one that cannot be removed stays and
// changes no record. Over 1.x they are never made.
TEST_F(MapTest, AConnectionThatEndsTheCallLeavesNoCloneOfTheRecordsAfterIt) {
  struct Case {
    const char* what;
    int failOwn;      // the record whose own connection fails
    int keepRemoved;  // a record after it whose clone cannot be destroyed, -1 none
  };
  const std::vector<Case> cases = {
      {"the first record's own fails", 0, -1},
      {"the second record's own fails", 1, -1},
      {"a clone after it cannot be destroyed", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Snap> snaps = sim_.snapVolumes("fa1", {"vol1", "vol2", "vol3"}, suffix());
    sim_.clearFaults("fa1");
    sim_.fault("fa1", refused(kManyConnect));
    // Both the shared request and the own connection of record failOwn are refused, so the call
    // always ends at that record.
    sim_.fault("fa1", refused(cloneConnect(clone(snaps[c.failOwn]))));
    if (c.keepRemoved >= 0) {
      const std::string kept = clone(snaps[c.keepRemoved]);
      // The kept clone's destroy is refused: DELETE on 1.4, PATCH on 2.26.
      const kxtest::Wire destroy =
          kxtest::onWire({"DELETE", "^/api/1\\.4/volume/" + kept + "$"},
                         {"PATCH", "^/api/2\\.26/volumes\\?names=" + kept + "$"});
      sim_.fault("fa1", refused(destroy));
    }
    auto j = job(snaps, fcHost({kWwnGrouped}));

    Step map = j->run("map");
    EXPECT_EQ(map.code, 1) << map.output << j->log();
    for (int i = 0; i < static_cast<int>(snaps.size()); ++i) {
      SCOPED_TRACE(i);
      json r = map.record(i);
      const std::string name = clone(snaps[i]);
      // Records before the failing one were connected and end with status 9.
      if (i < c.failOwn) {
        EXPECT_EQ(r["status"], 9);
        EXPECT_EQ(sim_.connectedHosts("fa1", name), Names{"fc-grouped"});
      } else if (i == c.failOwn) {
        EXPECT_EQ(r["status"], 11);
        EXPECT_EQ(r["error_code"], 62009);
        EXPECT_EQ(r["error_message"].get<std::string>().rfind(
                      "Error in connecting volumes to host on array[", 0), 0u)
            << r["error_message"];
        EXPECT_TRUE(r["metadata"].contains("127"));
        // Its clone stays, as it would have without the wait.
        EXPECT_FALSE(sim_.volume("fa1", name).is_null());
        EXPECT_EQ(sim_.connectedHosts("fa1", name), Names{});
      } else {
        EXPECT_EQ(r["error_code"], 0);
        EXPECT_FALSE(r["metadata"].contains("127"));
        // Only on 2.x is a later clone made before the connections, so only there can it stay; the
        // log names it, and its record is not changed.
        const bool kept = i == c.keepRemoved && kxtest::rest2Family();
        EXPECT_EQ(sim_.volume("fa1", name).is_null(), !kept) << sim_.volume("fa1", name);
        if (kept) {
          EXPECT_NE(j->log().find("Unable to remove the clone [" + name + "]"), std::string::npos);
        }
        EXPECT_EQ(sim_.connectedHosts("fa1", name), Names{});
      }
    }
    EXPECT_EQ(sim_.openSessions(), 0);
  }
}

// The clone's device is found after the rescan, on a retry, or not at all;
// every wait goes through the host's sleep.
TEST_F(MapTest, NewDevicesAreMatchedWithTheConfiguredRetries) {
  struct Case {
    const char* what;
    int discoveryDelay, retries;
    int code;
    std::vector<unsigned int> sleeps;
  };
  // Sleeps are in milliseconds. Whenever the device is not seen at the first rescan, two 3000 ms
  // waits appear, even with a count of 0. After that, each further retry adds one 1000 ms wait,
  // the 1 s interval. With a delay of 4, both retries run out and map fails.
  const std::vector<Case> cases = {
      {"seen at the first rescan", 0, 2, 0, {3000}},
      {"seen at the first retry", 1, 2, 0, {3000, 3000}},
      {"seen at the second retry", 2, 2, 0, {3000, 3000, 1000}},
      {"no retry with a count of 0", 1, 0, 1, {3000, 3000}},
      {"not seen within the retries", 4, 2, 1, {3000, 3000, 1000, 1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Snap> snaps = sim_.snapVolumes("fa1", {"vol1"}, suffix());
    json host = fcHost({kWwnGrouped});
    host["discovery_delay"] = c.discoveryDelay;
    auto j = job(snaps, host, {{"options", quickRetries(c.retries, 1)}});

    Step map = j->run("map");
    EXPECT_EQ(map.code, c.code) << map.output;
    EXPECT_EQ(map.sleeps(), c.sleeps);
    // Status 12 when the device is found, status 9 when it is not. In both cases the clone stays
    // connected.
    EXPECT_EQ(map.record(0)["status"], c.code == 0 ? 12 : 9);
    // A clone not found by the host stays on the array for the unmount.
    EXPECT_EQ(sim_.connectedHosts("fa1", clone(snaps[0])), Names{"fc-grouped"});
  }
}

// A job of block snapshots that all fail is a failure, not a partial one.
TEST_F(MapTest, BlockRecordsThatAllFailGiveOne) {
  std::vector<Snap> snaps = sim_.snapVolumes("fa1", {"vol1", "vol2"}, suffix());
  // No simulated host has this WWN, so every record fails with 62009, the exit code is 1, and no
  // clone is made.
  auto j = job(snaps, fcHost({"10:00:00:00:c9:00:00:99"}));  // no host has it

  Step map = j->run("map");
  EXPECT_EQ(map.code, 1) << map.output;
  EXPECT_EQ(map.record(0)["status"], 11);
  EXPECT_EQ(map.record(0)["error_code"], 62009);
  EXPECT_EQ(map.record(1)["status"], 11);
  EXPECT_NE(j->log().find("End Pure Storage FlashArray-MAP with errors"), std::string::npos);
  EXPECT_TRUE(sim_.clones("fa1").empty());
}

}  // namespace
}  // namespace mounttest
