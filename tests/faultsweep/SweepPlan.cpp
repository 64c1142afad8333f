#include "SweepPlan.h"

namespace kxsweep {

// The client's array details (serial, versions) are asked and their answer
// ignored when a client is made for a step; over REST 2.x a failed read of
// the live volumes in one page leaves the serials to be asked by filter.
const char kTolerated[] =
    R"(^GET /api/(api_version|1\.4/array|2\.[0-9]+/arrays|)"
    R"(2\.[0-9]+/volumes\?destroyed=false&limit=[0-9]+)$)";

namespace {

// Status values and error codes the host and the plug-in share.
enum : int {
  kPrepareFailed = 2, kSnapFailed = 6, kMapped = 9, kMapFailed = 11, kFound = 12, kUnmapped = 14,
  kDeviceError = 15, kDeleted = 20, kDeleteFailed = 21, kRevertFailed = 23,
};
enum : int {
  kSnapError = 60001, kMountError = 60002, kUnmountError = 60003, kDeleteError = 60004,
  kRevertError = 60005, kNoSourceName = 62001, kHbaError = 62003, kArrayError = 62008,
  kMountStepError = 62009, kIdentifyError = 62013,
};

// Eradication failures never undo a deletion or an unmount.
const char kEradicate[] =
    R"(^DELETE (/api/[0-9.]+/.*eradicate=true|/api/1\.5/file-system-snapshots|)"
    R"(/api/2\.[0-9]+/(volumes|volume-snapshots|protection-group-snapshots|file-system-snapshots)\?))";
// The current name of a volume asked by its serial (REST 1.7 or 2.x filter,
// the whole list under 1.4, or its one page under 2.x): a failed answer
// keeps the name the record holds.
const char kNameLookup[] =
    R"(^GET /api/(1\.([0-9]+/volume\?filter=serial=|4/volume$)|)"
    R"(2\.[0-9]+/volumes\?destroyed=false&(filter=serial|limit=[0-9]+$)))";

// The snapshots of many records of one array read in one list (1.x names
// list, 2.x name filter): a failed list leaves each record to be asked on
// its own, so it fails no record.
const char kSnapList[] =
    R"(^GET /api/(1\.[0-9]+/volume\?snap=true&names=|)"
    R"(2\.[0-9]+/volume-snapshots\?destroyed=false&filter=name))";

// The one listing of the clones many records share: a name prefix shorter
// than a clone's (KX_ and 24 hex digits).
const char kCloneListing[] =
    R"(^GET /api/(1\.[0-9]+/volume\?(pending_only=true&)?filter=name="KX_[0-9A-F]{0,23}\*"|)"
    R"(2\.[0-9]+/volumes\?destroyed=(true|false)&filter=name%3D%27KX_[0-9A-F]{0,23}%2A%27)$)";

// The connections of many records' clones read in one request per array
// (1.x: its connection lists; 2.x: a list of volume names): a failed read
// leaves each record to ask for its own.
const char kConnectionLists[] =
    R"(^GET /api/(1\.[0-9]+/(host\?connect=true&private=true|hgroup\?connect=true)$|)"
    R"(2\.[0-9]+/connections\?volume_names=[^&]*,))";

// A REST 2.x write that names many records' objects (a disconnect or a
// destroy): when it fails, each record's object is handled on its own.
const char kManyNames[] =
    R"(^(DELETE /api/2\.[0-9]+/connections\?host(_group)?_names=[^&]*&volume_names=[^&]*,|)"
    R"(PATCH /api/2\.[0-9]+/(volumes|volume-snapshots)\?names=[^&]*,))";

// The REST 2.x connection of many clones to one host or group in one
// request: a failed one leaves each clone to be connected on its own.
const char kConnectMany[] =
    R"(^POST /api/2\.[0-9]+/connections\?host(_group)?_names=[^&]*&volume_names=[^&]*,)";

std::string either(const std::string& a, const std::string& b) { return "(" + a + ")|(" + b + ")"; }

StepExpect failing(std::set<int> results, std::set<int> statuses, std::set<int> codes) {
  StepExpect e;
  e.results = std::move(results);
  e.statuses = std::move(statuses);
  e.codes = std::move(codes);
  return e;
}

// The expectations, step by step, from the failure rules of each driver.
StepExpect expectFor(const std::string& step) {
  StepExpect e;
  if (step == "nfsprepare") {
    // A share is matched by walking the registered arrays in turn; an array
    // that cannot be asked only fails to match, and the walk goes on. The
    // shares live on the FlashBlade, after the FlashArrays.
    e = failing({1}, {kPrepareFailed}, {kArrayError, kNoSourceName});
    e.harmlessArrays = "^fa-";
  } else if (step == "prepare" || step == "processvpd") {
    // The first failing record stops the call; its end sets 2 on every
    // record not prepared.
    e = failing({1}, {kPrepareFailed}, {kArrayError, kNoSourceName, kHbaError});
    // A record bound through the identity the host accepted still has its
    // array matched, and that match's outcome is ignored; which records the
    // host accepts depends on what it learned from earlier bindings.
    if (step == "prepare") e.tolerated = R"(^(POST .*/(auth/session|login)|GET .*/ports?)$)";
  } else if (step == "prepare-remote") {
    // A failure ends the call and sets 2 on every record it was given; a
    // failed name lookup by serial keeps the name the record holds.
    e = failing({1}, {kPrepareFailed}, {kArrayError, kSnapError});
    e.everyRecord = kPrepareFailed;
    e.onCopies = true;
    e.harmless = kNameLookup;
  } else if (step == "snap") {
    // Per volume on the first record; a group's on its array's first record,
    // which in these jobs is the first record too.
    e = failing({1}, {kSnapFailed}, {kSnapError});
    e.codeOnFirst = true;
  } else if (step == "postsnap") {
    e = failing({1, 2}, {kSnapFailed}, {kSnapError, kArrayError});
    e.mayHeal = true;  // the serial is asked again
    e.harmless = kSnapList;
  } else if (step == "map" || step == "nfsmap") {
    e = failing({1, 2}, {kMapFailed, kMapped, kFound}, {kMountStepError, kMountError, kNoSourceName});
    // A failed connection lookup answers "not connected": the connection is
    // made. A failed listing of the clones the records share leaves each
    // record to ask for its own clone, and a failed connection of many
    // clones leaves each to be connected on its own.
    e.harmless = either(
        either(kNameLookup, R"(/volume/KX_[^/?]*/(host|hgroup)$|/connections\?volume_names=KX_)"),
        either(kCloneListing, kConnectMany));
  } else if (step == "identify") {
    e = failing({1}, {kDeviceError}, {kIdentifyError});
  } else if (step == "unmap" || step == "nfsunmap") {
    // An array-side failure leaves the record at 15 with its error: a clone
    // that stays is never reported unmapped.
    e = failing({1, 2}, {kDeviceError, kUnmapped}, {kUnmountError});
    e.harmless = either(either(either(kEradicate, kNameLookup), kCloneListing),
                        either(kConnectionLists, kManyNames));
  } else if (step == "revert") {
    // A failed existence question is only logged.
    e = failing({1, 2}, {kRevertFailed}, {kRevertError});
    e.quiet = true;
    e.harmless = kNameLookup;
  } else if (step == "recon") {
    // Failures leave the record uncounted and its status unchanged.
    e = failing({1, 2}, {}, {});
    e.quiet = true;
    e.harmless = kNameLookup;
  } else if (step == "delete") {
    e = failing({1, 2}, {kDeleteFailed}, {kDeleteError});
    // A failed list of the records' snapshots leaves each to be asked on
    // its own.
    e.harmless = either(either(either(kEradicate, kNameLookup), kCloneListing),
                        either(kSnapList, kManyNames));
    // A file-system snapshot's eradication asks first whether it is still
    // there: that question, right after the destroy, is part of it.
    e.harmlessAfter = R"(^PATCH /api/(1\.5|2\.[0-9]+)/file-system-snapshots)";
    // The clean-up of a mount's clone (REST 2.x: found by a name filter).
    e.quietRequests = "/volume/KX_|names=KX_|filter=name%3D%27KX_";
  }
  return e;
}

Step step(const std::string& name, std::vector<std::string> args = {},
          const std::string& table = "") {
  return {name, std::move(args), expectFor(table.empty() ? name : table)};
}

json baseJob() {
  return {{"operation_id", 7},
          {"mount_id", 3},
          {"values", {{"1", 17}, {"18", 42}}},
          {"host",
           {{"name", "backup01"},
            {"fc", {"10:00:00:00:c9:a0:00:01"}},
            {"iscsi", {"iqn.1994-05.com.redhat:backup01"}}}},
          {"registry",
           {{"~Ferrowin/nPureStorPostSnapRetryCount", 3},
            {"~Ferrowin/nPureStorPostSnapRetryInterval", 1}}},
          {"options",
           {{"SMCONFIG_NAME_MOUNT_RETRY_COUNT", 2}, {"SMCONFIG_NAME_MOUNT_RETRY_INTERVAL_IN_SEC", 1}}}};
}

json volume(const std::string& name) { return {{"volume", {{"array", "fa-east"}, {"name", name}}}}; }

Family perVolume() {
  json job = baseJob();
  job["devices"] = {volume("db01"), volume("db02")};
  return {"volume", job, {"db01", "db02"},
          {step("prepare"), step("processvpd"), step("snap"), step("postsnap"), step("map"),
           step("identify", {"--mode", "1"}), step("unmap"), step("revert"), step("recon"),
           step("delete")}};
}

Family groups() {
  json job = baseJob();
  job["consistency_group"] = true;
  job["group_snap_id"] = 3;
  job["arrays"] = {{{"name", "fa-east"},
                    {"config", {{"SMCONFIG_NAME_REPLICATION_TARGET_MANAGEMENT_IP", "fa-west"}}}}};
  json d1 = volume("db01"), d2 = volume("logs01");
  d1["replication_copy"] = true;
  d2["replication_copy"] = true;
  job["devices"] = {d1, d2};
  return {"group", job, {"db01", "logs01"},
          {step("prepare"), step("prepare-remote"), step("snap"), step("postsnap"), step("recon"),
           step("delete")}};
}

Family nfs() {
  json job = baseJob();
  // The mount puts the snapshot's path after the share item, which a comma
  // must end.
  job["devices"] = {{{"source", "{type:nfs,lunuuid:fs01,targethostname:127.0.0.1}"}},
                    {{"source", "{type:nfs,lunuuid:fs02,targethostname:127.0.0.1}"}}};
  return {"nfs", job, {},
          {step("prepare", {}, "nfsprepare"), step("snap"), step("postsnap"),
           step("map", {}, "nfsmap"), step("unmap", {}, "nfsunmap"), step("delete")}};
}

// The shares of fb-next, a blade announcing REST 2.x only: fs03 served over
// NFS v4.1 only, fs04 over v3. The walk asks fb-main first, which has
// neither: a failure there only fails that match.
Family nfsOverRest2() {
  Family f = nfs();
  f.name = "nfs2";
  f.job["devices"] = {{{"source", "{type:nfs,lunuuid:fs03,targethostname:127.0.0.1}"}},
                      {{"source", "{type:nfs,lunuuid:fs04,targethostname:127.0.0.1}"}}};
  f.steps[0].expect.harmlessArrays = "^(fa-|fb-main)";
  return f;
}

// The host reaches no array: every step travels to the proxy px1.
Family proxied() {
  Family f = perVolume();
  f.name = "proxy";
  f.job["arrays"] = json::array();
  for (const char* a : {"fa-east", "fa-west", "fb-main"})
    f.job["arrays"].push_back({{"name", a}, {"config", {{"SMCONFIG_NAME_REMOTE_SNAP_PX", "px1"}}}});
  f.job["options"]["SMCONFIG_NAME_REMOTE_SNAP_PX"] = "px1";
  f.job["unreachable_arrays"] = true;
  f.job["proxies"] = {{{"name", "px1"}, {"simulator", "SIMULATOR"}}};
  f.steps = {step("prepare"), step("snap"), step("postsnap"), step("map"), step("unmap"),
             step("revert"), step("recon"), step("delete")};
  return f;
}

}  // namespace

// The per-volume job once more with REST 2.x forced by the registry value:
// the same steps and rules over the other protocol.
Family perVolumeOverRest2() {
  Family f = perVolume();
  f.name = "volume2";
  f.job["registry"]["~Ferrowin/nPureStorRestProtocol"] = 2;
  return f;
}

std::vector<Family> sweepPlan() {
  return {perVolume(), perVolumeOverRest2(), proxied(), groups(), nfs(), nfsOverRest2()};
}

}  // namespace kxsweep
