/*
 * Builds the state of every simulated array from a scenario document, with a built-in default
 * scenario. loadScenario runs checkScenario first. For each array, configOf reads the
 * configuration and either loadFlashArray or loadFlashBlade fills in that array's objects. Once
 * every array is loaded, it hands out generated volume serials, copies pod volumes to the other
 * pod members, places mirrored protection groups on their targets, and finally checks replication
 * targets by name. Any broken rule throws std::invalid_argument worded "scenario: <where>:
 * <what>", and no arrays are returned in that case.
 */
#include "scenario.h"

#include <cctype>
#include <set>
#include <stdexcept>

#include "scenario_check.h"

namespace arraysim {

using nlohmann::json;

namespace {

// Five arrays: fa-east and fa-west share pod1 and name each other as replication targets,
// fa-east's pg-db targets fa-west, fa-next is the only array with a host connection from the
// start, and fb-next's page_size of 2 splits any listing of more than two items across pages.
const char kDefault[] = R"json({
  "arrays": [
    {
      "name": "fa-east", "kind": "flasharray", "port": 0,
      "id": "4f8e2c1a-93d7-4b60-a2f5-7c1e0d9b3a11", "version": "6.1.8",
      "users": [{"name": "pureuser", "api_token": "0b6e1f52-7c1d-4a8e-9f3b-6d2a5c8e1f01"}],
      "ports": [
        {"name": "CT0.FC0", "wwn": "52:4A:93:70:11:22:33:00"},
        {"name": "CT1.FC0", "wwn": "52:4A:93:70:11:22:33:10"},
        {"name": "CT0.ETH4", "iqn": "iqn.2010-06.com.purestorage:flasharray.fa-east"}
      ],
      "volumes": [
        {"name": "db01", "size": 10737418240},
        {"name": "db02", "size": 10737418240},
        {"name": "logs01", "size": 5368709120},
        {"name": "pod1::app01", "size": 21474836480}
      ],
      "hosts": [
        {"name": "backup01", "wwn": ["10:00:00:00:c9:a0:00:01"],
         "iqn": ["iqn.1994-05.com.redhat:backup01"], "hgroup": "backup-cluster"},
        {"name": "backup02", "wwn": ["10:00:00:00:c9:a0:00:02"], "hgroup": "backup-cluster"},
        {"name": "mount01", "iqn": ["iqn.1994-05.com.redhat:mount01"]}
      ],
      "pgroups": [
        {"name": "pg-db", "volumes": ["db01", "db02"],
         "targets": [{"name": "fa-west", "allowed": true}]}
      ],
      "pods": [{"name": "pod1", "arrays": ["fa-east", "fa-west"]}],
      "replication_targets": ["fa-west"]
    },
    {
      "name": "fa-west", "kind": "flasharray", "port": 0,
      "id": "9d42b7e0-15c8-4e3a-b6f1-2a7d9c0e4b22", "version": "6.1.8",
      "users": [{"name": "pureuser", "api_token": "5c3a9e71-2b8d-4f16-a0c4-9e7b1d3f5a02"}],
      "ports": [
        {"name": "CT0.FC0", "wwn": "52:4A:93:70:44:55:66:00"},
        {"name": "CT0.ETH4", "iqn": "iqn.2010-06.com.purestorage:flasharray.fa-west"}
      ],
      "volumes": [
        {"name": "web01", "size": 10737418240}
      ],
      "hosts": [
        {"name": "backup01", "wwn": ["10:00:00:00:c9:a0:00:01"],
         "iqn": ["iqn.1994-05.com.redhat:backup01"]},
        {"name": "dr-mount01", "iqn": ["iqn.1994-05.com.redhat:dr-mount01"]}
      ],
      "pods": [{"name": "pod1", "arrays": ["fa-east", "fa-west"]}],
      "replication_targets": ["fa-east"]
    },
    {
      "name": "fb-main", "kind": "flashblade", "port": 0,
      "id": "c1d2e3f4-a5b6-4c7d-8e9f-0a1b2c3d4e03", "version": "3.3.2",
      "api_versions": ["1.0", "1.1", "1.2", "1.3", "1.4", "1.5"],
      "users": [{"name": "pureuser", "api_token": "T-7f3c2e1d-8a9b-4c5d-b6e7-f8a9b0c1d203"}],
      "file_systems": [
        {"name": "fs01", "nfs": true},
        {"name": "fs02", "nfs": true},
        {"name": "smb-only", "nfs": false}
      ],
      "network_interfaces": [
        {"name": "nfs1", "address": "127.0.0.1", "services": ["data"]},
        {"name": "vir0", "address": "127.0.0.2", "services": ["management"]},
        {"name": "repl0", "address": "127.0.0.3", "services": ["replication"]}
      ]
    },
    {
      "name": "fa-next", "kind": "flasharray", "port": 0,
      "id": "6a0e9c3d-7b21-4f58-9c4e-3d5b8a1f2e04", "version": "6.7.2",
      "api_versions": ["2.0", "2.1", "2.2", "2.3", "2.4", "2.5", "2.6", "2.7", "2.8", "2.9", "2.10", "2.11", "2.13", "2.14", "2.15", "2.16", "2.17", "2.18", "2.19", "2.20", "2.21", "2.22", "2.23", "2.24", "2.25", "2.26"],
      "users": [{"name": "pureuser", "api_token": "8e2d4c6a-1f3b-4d5e-9a7c-2b4d6f8a0c04"}],
      "ports": [
        {"name": "CT0.FC0", "wwn": "52:4A:93:70:77:88:99:00"},
        {"name": "CT0.ETH4", "iqn": "iqn.2010-06.com.purestorage:flasharray.fa-next"}
      ],
      "volumes": [
        {"name": "app02", "size": 10737418240}
      ],
      "hosts": [
        {"name": "backup01", "wwn": ["10:00:00:00:c9:a0:00:01"],
         "iqn": ["iqn.1994-05.com.redhat:backup01"], "volumes": ["app02"]}
      ]
    },
    {
      "name": "fb-next", "kind": "flashblade", "port": 0,
      "id": "d2e3f4a5-b6c7-4d8e-9f0a-1b2c3d4e5f05", "version": "4.5.0",
      "api_versions": ["2.0", "2.1", "2.2", "2.3", "2.4", "2.5", "2.6", "2.7", "2.8", "2.9", "2.10", "2.11", "2.12", "2.13", "2.14", "2.15", "2.16", "2.17", "2.18", "2.19", "2.20", "2.21", "2.22", "2.23", "2.24", "2.25", "2.26"],
      "page_size": 2,
      "users": [{"name": "pureuser", "api_token": "T-3b9d1f7e-2c4a-4e6b-8d0f-a1c3e5f7b905"}],
      "file_systems": [
        {"name": "fs03", "nfs": false, "nfs_v4_1": true},
        {"name": "fs04", "nfs": true}
      ],
      "network_interfaces": [
        {"name": "mgmt0", "address": "127.0.0.4", "services": ["management"]},
        {"name": "nfs1", "address": "127.0.0.1", "services": ["data"]}
      ]
    }
  ]
})json";

// Being [[noreturn]], it can end a check in a function that returns a value.
[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw std::invalid_argument("scenario: " + where + ": " + what);
}

// An absent, non-string or empty value fails the same way.
std::string reqString(const json& j, const char* key, const std::string& where) {
  if (!j.contains(key) || !j[key].is_string() || j[key].get<std::string>().empty()) {
    fail(where, std::string("\"") + key + "\" must be a non-empty string");
  }
  return j[key].get<std::string>();
}

// An absent key is an empty list; a present one must be a list holding only strings.
std::vector<std::string> stringList(const json& j, const char* key, const std::string& where) {
  std::vector<std::string> out;
  if (!j.contains(key)) return out;
  if (!j[key].is_array()) fail(where, std::string("\"") + key + "\" must be a list");
  for (const auto& e : j[key]) {
    if (!e.is_string()) fail(where, std::string("\"") + key + "\" holds a non-string");
    out.push_back(e.get<std::string>());
  }
  return out;
}

const json& listOf(const json& j, const char* key) {
  // An absent list resolves to this shared empty array, so callers can loop without a check;
  // errors here name only the key, not the array.
  static const json empty = json::array();
  if (!j.contains(key)) return empty;
  if (!j[key].is_array()) fail(key, "must be a list");
  return j[key];
}

// 1.0 ... 1.19 and 2.0 ... 2.26 without 2.12, as arrays announce them.
std::vector<std::string> defaultFaVersions() {
  std::vector<std::string> v;
  for (int i = 0; i <= 19; ++i) v.push_back("1." + std::to_string(i));
  // i runs to 26 inclusive, so 27 values minus 2.12 leaves 26 versions of 2.x, after 20 of 1.x.
  for (int i = 0; i <= 26; ++i) {
    if (i != 12) v.push_back("2." + std::to_string(i));
  }
  return v;
}

ArrayConfig configOf(const json& a, const std::string& where) {
  ArrayConfig c;
  c.name = reqString(a, "name", where);
  std::string kind = reqString(a, "kind", where);
  if (kind == "flasharray") {
    c.kind = Kind::kFlashArray;
  } else if (kind == "flashblade") {
    c.kind = Kind::kFlashBlade;
  } else {
    fail(where, "\"kind\" must be flasharray or flashblade");
  }
  c.port = a.value("port", 0);
  // The port must lie in 0..65535; 0 is the default.
  if (c.port < 0 || c.port > 65535) fail(where, "bad port");
  c.id = reqString(a, "id", where);
  // The version defaults by kind; an empty or absent api_versions list falls back to
  // defaultFaVersions, or to 1.0 through 1.5 for kFlashBlade.
  c.version = a.value("version", c.kind == Kind::kFlashArray ? "6.1.8" : "3.3.2");
  c.api_versions = stringList(a, "api_versions", where);
  if (c.api_versions.empty()) {
    c.api_versions = c.kind == Kind::kFlashArray ? defaultFaVersions()
                                                 : std::vector<std::string>{"1.0", "1.1", "1.2",
                                                                            "1.3", "1.4", "1.5"};
  }
  for (const auto& u : listOf(a, "users")) {
    // Name and token are required for each user; the role keeps the struct's array_admin default
    // unless given, and an unknown role fails the whole scenario.
    User user{reqString(u, "name", where + " user"), reqString(u, "api_token", where + " user")};
    user.role = u.value("role", user.role);
    if (!knownRole(user.role)) {
      fail(where, "user role must be readonly, ops_admin, storage_admin or array_admin");
    }
    c.users.push_back(user);
  }
  if (c.users.empty()) fail(where, "needs at least one user");
  c.safemode = a.value("safemode", false);
  c.page_size = a.value("page_size", 100);
  // page_size is bounded to 1..10000 and defaults to 100.
  if (c.page_size < 1 || c.page_size > 10000) fail(where, "page_size must be from 1 to 10000");
  c.replication_targets = stringList(a, "replication_targets", where);
  c.certificate_names = a.value("certificate_names", c.certificate_names);
  return c;
}

void loadFlashArray(const json& a, ArrayState& st, const std::string& where) {
  for (const auto& p : listOf(a, "ports")) {
    Port port;
    port.name = reqString(p, "name", where + " port");
    port.wwn = normalizeWwn(p.value("wwn", ""));
    port.iqn = p.value("iqn", "");
    port.portal = p.value("portal", port.iqn.empty() ? "" : "127.0.0.1:3260");
    if (port.wwn.empty() == port.iqn.empty()) fail(where, "a port has one of wwn or iqn");
    st.ports.push_back(port);
  }
  for (const auto& v : listOf(a, "volumes")) {
    Volume vol;
    vol.name = reqString(v, "name", where + " volume");
    // Size defaults to 1 GiB (1073741824 bytes); the creation time is the load time.
    vol.size = v.value("size", int64_t{1073741824});
    vol.created = nowSeconds();
    if (v.contains("serial")) {
      vol.serial = reqString(v, "serial", where + " volume");
      // A given serial must have 24 characters and is upper-cased before the duplicate check, so
      // two spellings that differ only in case collide. A volume without one keeps an empty serial
      // until loadScenario assigns it.
      if (vol.serial.size() != 24) fail(where, "serial " + vol.serial + " is not 24 hex digits");
      for (auto& ch : vol.serial) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (st.serials.taken(vol.serial)) fail(where, "serial used twice: " + vol.serial);
      st.serials.reserve(vol.serial);
    }
    if (st.volumes.count(vol.name)) fail(where, "volume listed twice: " + vol.name);
    st.volumes.put(vol);
  }
  for (const auto& h : listOf(a, "hosts")) {
    Host host;
    host.name = reqString(h, "name", where + " host");
    for (const auto& w : stringList(h, "wwn", where)) host.wwns.push_back(normalizeWwn(w));
    host.iqns = stringList(h, "iqn", where);
    host.hgroup = h.value("hgroup", "");
    // A host's group is created on the fly with only its name; its shared connections start empty.
    if (!host.hgroup.empty()) st.hgroups[host.hgroup].name = host.hgroup;
    // Volumes the host sees from the start, at LUN 1, 2, ... in list order.
    for (const auto& v : stringList(h, "volumes", where)) {
      if (!st.volumes.count(v)) fail(where, "host " + host.name + " names unknown volume " + v);
      if (host.volumes.count(v)) fail(where, "host " + host.name + " names volume " + v + " twice");
      // The LUN is the count so far plus one, so volumes ["a","b"] get LUN 1 and LUN 2.
      int lun = static_cast<int>(host.volumes.size()) + 1;
      host.volumes[v] = lun;
    }
    st.hosts[host.name] = host;
  }
  for (const auto& g : listOf(a, "pgroups")) {
    PGroup pg;
    pg.name = reqString(g, "name", where + " pgroup");
    // source marks the group as this array's own; mirrorGroups copies only such groups.
    pg.source = st.cfg.name;
    pg.volumes = stringList(g, "volumes", where);
    for (const auto& v : pg.volumes) {
      // Member volumes must already be loaded on this array, which is why volumes are read before
      // pgroups; target names are not checked here.
      if (!st.volumes.count(v)) fail(where, "pgroup " + pg.name + " names unknown volume " + v);
    }
    for (const auto& t : listOf(g, "targets")) {
      pg.targets.push_back({reqString(t, "name", where + " target"), t.value("allowed", false)});
    }
    st.pgroups[pg.name] = pg;
  }
  for (const auto& p : listOf(a, "pods")) {
    Pod pod;
    pod.name = reqString(p, "name", where + " pod");
    // Member names are kept as given; sharePods ignores names that match no kFlashArray array in
    // the scenario.
    pod.arrays = stringList(p, "arrays", where);
    st.pods[pod.name] = pod;
  }
}

void loadFlashBlade(const json& a, ArrayState& st, const std::string& where) {
  for (const auto& f : listOf(a, "file_systems")) {
    FileSystem fs;
    fs.name = reqString(f, "name", where + " file system");
    // nfs defaults to true, nfs_v4_1 to false and provisioned to 1 TiB (1099511627776 bytes).
    fs.nfs = f.value("nfs", true);
    fs.nfs_v4_1 = f.value("nfs_v4_1", false);
    fs.created_ms = nowMillis();
    fs.provisioned = f.value("provisioned", int64_t{1099511627776});
    st.file_systems[fs.name] = fs;
  }
  for (const auto& n : listOf(a, "network_interfaces")) {
    NetIf ni;
    ni.name = reqString(n, "name", where + " network interface");
    ni.address = reqString(n, "address", where + " network interface");
    ni.services = stringList(n, "services", where);
    st.netifs.push_back(ni);
  }
}

// Linear search by display name, returning nullptr when absent. The pointer stays valid because
// the vector is complete before sharePods and mirrorGroups run.
ArrayState* byName(std::vector<ArrayState>& all, const std::string& name) {
  for (auto& a : all) {
    if (a.cfg.name == name) return &a;
  }
  return nullptr;
}

// Every pod member of the process knows the pod and holds its volumes,
// with the serials of the array that listed them.
void sharePods(std::vector<ArrayState>& all) {
  for (auto& owner : all) {
    for (const auto& [pname, pod] : owner.pods) {
      for (const auto& member : pod.arrays) {
        ArrayState* m = byName(all, member);
        // Skips names outside the scenario, the owner itself and kFlashBlade members.
        if (!m || m == &owner || m->cfg.kind != Kind::kFlashArray) continue;
        if (!m->pods.count(pname)) m->pods[pname] = pod;
        for (const auto& [vname, v] : owner.volumes) {
          // Only volumes named "<pod>::..." belong to the pod, and a member that already has a
          // volume of that name keeps its own; in the default scenario, fa-east's pod1::app01
          // reaches fa-west with the same serial.
          if (vname.rfind(pname + "::", 0) != 0 || m->volumes.count(vname)) continue;
          m->volumes.put(v);
          // Reserving the copied serial keeps the member's own generator from ever issuing it.
          m->serials.reserve(v.serial);
        }
      }
    }
  }
}

void mirrorGroups(std::vector<ArrayState>& all) {
  for (auto& src : all) {
    for (const auto& [gname, g] : src.pgroups) {
      // Copies placed on a target carry the source array's name, so they are not mirrored again
      // when the target's turn comes.
      if (g.source != src.cfg.name) continue;
      for (const auto& t : g.targets) {
        ArrayState* tgt = byName(all, t.name);
        // A target name not in the scenario gets no copy.
        if (!tgt) continue;
        PGroup copy;
        // The copy is named "<source>:<group>" and prefixes each volume the same way, so fa-west
        // holds fa-east:pg-db with fa-east:db01 and fa-east:db02; it lists only that one target
        // and no hosts or host groups.
        copy.name = src.cfg.name + ":" + gname;
        copy.source = src.cfg.name;
        for (const auto& v : g.volumes) copy.volumes.push_back(src.cfg.name + ":" + v);
        copy.targets = {t};
        tgt->pgroups[copy.name] = copy;
      }
    }
  }
}

}  // namespace

const json& defaultScenario() {
  // Parsed once on first use and shared by every later call.
  static const json j = json::parse(kDefault);
  return j;
}

std::vector<ArrayState> loadScenario(const json& scenario) {
  checkScenario(scenario);
  if (!scenario.is_object() || !scenario.contains("arrays") || !scenario["arrays"].is_array() ||
      scenario["arrays"].empty()) {
    fail("top level", "\"arrays\" must be a non-empty list");
  }
  std::vector<ArrayState> all;
  std::set<std::string> names;
  for (const auto& a : scenario["arrays"]) {
    if (!a.is_object()) fail("arrays", "each array is an object");
    ArrayState st;
    // Errors from configOf carry "array <name>", or "array ?" when the name is missing; later
    // steps use the bare name.
    st.cfg = configOf(a, "array " + a.value("name", std::string("?")));
    // Display names must be unique across the scenario, since byName and the replication check
    // look arrays up by them.
    if (!names.insert(st.cfg.name).second) fail(st.cfg.name, "array name used twice");
    // Set before any volume is loaded, so every serial this array reserves or generates shares the
    // prefix derived from its id.
    st.serials.setPrefix(st.cfg.id);
    if (st.cfg.kind == Kind::kFlashArray) {
      loadFlashArray(a, st, st.cfg.name);
    } else {
      loadFlashBlade(a, st, st.cfg.name);
    }
    all.push_back(std::move(st));
  }
  // Generated serials only after every given one is reserved.
  for (auto& st : all) {
    for (auto it = st.volumes.begin(); it != st.volumes.end(); ++it) {
      if (it->second.serial.empty()) st.volumes.setSerial(it, st.serials.next());
    }
  }
  // Runs after serial assignment, so every pod volume it copies carries its final serial.
  sharePods(all);
  mirrorGroups(all);
  for (auto& st : all) {
    // Replication targets are checked last and only by name; a target may be of either kind.
    for (const auto& t : st.cfg.replication_targets) {
      if (!names.count(t)) fail(st.cfg.name, "replication target " + t + " is not in this scenario");
    }
  }
  return all;
}

}  // namespace arraysim
