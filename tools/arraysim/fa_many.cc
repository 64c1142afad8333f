/*
 * Answers requests that name several objects at once by checking every name under the array's
 * mutex, then releasing it and making the changes one object at a time through the single-object
 * handlers via via1. fa1ManyNames and fa2ManyNames only match. For any request outside their shape
 * they return false and leave *r untouched, so the caller can route it elsewhere. The lock is
 * released before the writes because faVolume, one of the handlers passed to via1, locks the
 * array's mutex itself. A failing write ends the loop and its reply is returned as is.
 */
#include "fa_many.h"

#include <mutex>

#include "fa2.h"
#include "fa_objects.h"

namespace arraysim {

using nlohmann::json;

namespace {

// host?connect=true: a row per host and volume, shared ones (through the
// host's group) unless private=true; hgroup?connect=true: a row per group
// and volume.
Reply connectionList(Call& c, bool groups) {
  // The whole listing is built under one lock, so host rows and group rows come from the same
  // state.
  std::lock_guard<std::mutex> lk(c.arr.mu);
  const ArrayState& st = c.arr.state;
  json out = json::array();
  // Group rows carry no "hgroup" field. Only host rows use it, to tell private rows from shared
  // ones.
  if (groups) {
    for (const auto& [gn, g] : st.hgroups)
      for (const auto& [v, lun] : g.volumes) out.push_back({{"name", gn}, {"vol", v}, {"lun", lun}});
    return jsonReply(out);
  }
  // With private=true each host contributes only its own connections, none inherited from its
  // group.
  const bool onlyPrivate = c.params.flag("private");
  for (const auto& [hn, h] : st.hosts) {
    for (const auto& [v, lun] : h.volumes)
      out.push_back({{"name", hn}, {"vol", v}, {"lun", lun}, {"hgroup", nullptr}});
    // A host whose hgroup is not a key of st.hgroups gets only its private rows, with "hgroup"
    // null.
    auto g = st.hgroups.find(h.hgroup);
    if (onlyPrivate || g == st.hgroups.end()) continue;
    for (const auto& [v, lun] : g->second.volumes)
      out.push_back({{"name", hn}, {"vol", v}, {"lun", lun}, {"hgroup", h.hgroup}});
  }
  return jsonReply(out);
}

// Why the object cannot be destroyed (eradicate: eradicated); empty when it can.
Reply refusal(const ArrayState& st, bool snapshots, const std::string& n, bool eradicate) {
  // Any non-empty reply is an fa2Error for the first rule the object breaks. The caller treats
  // status 200 as "allowed".
  bool destroyed = false;
  if (snapshots) {
    auto s = st.snaps.find(n);
    if (s == st.snaps.end()) return fa2Error(kNoSuchVolOrSnap, n);
    destroyed = s->second.destroyed;
  } else {
    auto v = st.volumes.find(n);
    if (v == st.volumes.end()) return fa2Error(kVolumeMissing, n);
    destroyed = v->second.destroyed;
  }
  // For eradicate, the "must be destroyed" check runs before the safemode check. So a live object
  // under safemode reports that it is not destroyed.
  if (!eradicate && destroyed) return fa2Error(snapshots ? kSnapDestroyed : kVolumeDestroyed, n);
  if (eradicate && !destroyed) return fa2Error("Volume must be destroyed before it can be eradicated.", n);
  if (eradicate && st.cfg.safemode) return fa2Error(kEradicationDisabled, n);
  return Reply{};
}

// Every name is checked in one locked pass before any DELETE is sent. The loop stops at the first
// refusal.
Reply destroyMany(Call& c, bool snapshots, const std::vector<std::string>& list, bool eradicate) {
  {
    std::lock_guard<std::mutex> lk(c.arr.mu);
    for (const auto& n : list) {
      Reply r = refusal(c.arr.state, snapshots, n, eradicate);
      if (r.status != 200) return r;
    }
  }
  // Both destroy and eradicate go out as a DELETE of the volume. Only the eradicate flag tells
  // them apart, and faVolume resolves a snapshot name before a volume name.
  json params = eradicate ? json{{"eradicate", true}} : json::object();
  for (const auto& n : list) {
    Reply r = via1(c, faVolume, "DELETE", {"volume", n}, params);
    if (r.status != 200) return r;
  }
  if (eradicate) return Reply{};  // no body, as arrays answer a DELETE
  // Every object in one answer, as a PATCH answers, whatever the page size.
  const json query = {{"names", c.params.str("names")}, {"limit", list.size()}};
  Call get{c.arr, c.fleet, "GET", c.seg, Params::parse("", query.dump())};
  return snapshots ? fa2VolumeSnapshots(get) : fa2Volumes(get);
}

Reply disconnectMany(Call& c, bool group, const std::string& owner,
                     const std::vector<std::string>& volumes) {
  {
    std::lock_guard<std::mutex> lk(c.arr.mu);
    const ArrayState& st = c.arr.state;
    // Points into the locked state and is only read before the lock guard's scope ends.
    const std::map<std::string, int>* conns = nullptr;
    if (group) {
      auto g = st.hgroups.find(owner);
      if (g == st.hgroups.end()) return fa2Error("Host group does not exist.", owner);
      conns = &g->second.volumes;
    } else {
      auto h = st.hosts.find(owner);
      if (h == st.hosts.end()) return fa2Error("Host does not exist.", owner);
      conns = &h->second.volumes;
    }
    for (const auto& v : volumes)
      if (conns->count(v) == 0) return fa2Error("Connection does not exist.", v);
  }
  const char* kind = group ? "hgroup" : "host";
  for (const auto& v : volumes) {
    // For example, host h1 with volume v1 becomes DELETE host/h1/volume/v1, and group g with v1
    // becomes DELETE hgroup/g/volume/v1.
    Reply r = via1(c, group ? faHgroup : faHost, "DELETE", {kind, owner, "volume", v}, json::object());
    if (r.status != 200) return r;
  }
  return Reply{};
}

}  // namespace

bool fa1ManyNames(Call& c, Reply* r) {
  // Only a single-segment GET with connect=true can match. Anything else goes to the ordinary
  // handlers.
  if (c.method != "GET" || c.seg.size() != 1 || !c.params.flag("connect")) return false;
  if (c.seg[0] != "host" && c.seg[0] != "hgroup") return false;
  *r = connectionList(c, c.seg[0] == "hgroup");
  return true;
}

bool fa2ManyNames(Call& c, Reply* r) {
  if (c.seg.size() != 1) return false;
  const std::string& what = c.seg[0];
  if (what == "connections" && c.method == "DELETE") {
    auto volumes = names(c.params, "volume_names");
    auto hosts = names(c.params, "host_names");
    auto groups = names(c.params, "host_group_names");
    // Needs at least two volumes and exactly one owner across host_names and host_group_names. One
    // volume, or a mix of owners, is left to the single-object path.
    if (volumes.size() < 2 || hosts.size() + groups.size() != 1) return false;
    *r = disconnectMany(c, hosts.empty(), hosts.empty() ? groups[0] : hosts[0], volumes);
    return true;
  }
  if (what != "volumes" && what != "volume-snapshots") return false;
  auto list = names(c.params, "names");
  // A single name is not a batch and falls through to the single-object handlers.
  if (list.size() < 2) return false;
  const bool snapshots = what == "volume-snapshots";
  if (c.method == "DELETE") {
    *r = destroyMany(c, snapshots, list, true);
    return true;
  }
  // Only a pure destroy is batched. A PATCH that also renames or resizes, or lacks destroyed, is
  // left to the single-object path.
  if (c.method != "PATCH" || !c.params.flag("destroyed") || c.params.has("name") ||
      c.params.has("provisioned")) {
    return false;
  }
  *r = destroyMany(c, snapshots, list, false);
  return true;
}

}  // namespace arraysim
