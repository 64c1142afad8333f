// FlashArray protection groups: create, allow on the target, volume lists,
// group snapshots with their per-volume snapshots, replication of a group
// snapshot to the target arrays of the same process.
#include <algorithm>
#include <functional>
#include <mutex>

#include "fa_objects.h"
#include "handlers.h"

namespace arraysim {

using nlohmann::json;

namespace {

// Shared error texts. faError pairs each one with the name that caused it.
const char kGroupMissing[] = "Protection group does not exist.";
const char kGroupDestroyed[] = "Protection group has been destroyed.";
const char kBadGroupName[] = "Invalid protection group name.";
const char kPgSnapMissing[] = "Protection group snapshot does not exist.";
const char kPgSnapDestroyed[] = "Protection group snapshot has been destroyed.";

// An empty list is serialized as null rather than [], so a group with no hosts shows "hosts":
// null.
json listOrNull(const std::vector<std::string>& v) {
  return v.empty() ? json(nullptr) : json(v);
}

json groupJson(const PGroup& g) {
  // Null when the group has no targets. Otherwise each target appears with its own allowed flag.
  json targets = nullptr;
  if (!g.targets.empty()) {
    targets = json::array();
    for (const auto& t : g.targets) targets.push_back({{"name", t.name}, {"allowed", t.allowed}});
  }
  return {{"name", g.name},       {"source", g.source},           {"volumes", listOrNull(g.volumes)},
          {"hosts", listOrNull(g.hosts)}, {"hgroups", listOrNull(g.hgroups)}, {"targets", targets}};
}

// Only a pending listing gets time_remaining. For a destroyed snapshot it is kEradicationDelay
// minus the seconds since destroyed_at, floored at 0. For example, destroyed 100 seconds ago gives
// kEradicationDelay − 100. For a live one it is null.
json pgsnapJson(const PgSnap& s, bool pending) {
  json j = {{"name", s.name}, {"source", s.group}, {"created", isoTime(s.created)}};
  if (pending) {
    j["time_remaining"] = s.destroyed ? json(std::max<int64_t>(
                                            0, kEradicationDelay - (nowSeconds() - s.destroyed_at)))
                                      : json(nullptr);
  }
  return j;
}

// Per-volume snapshot name of a group snapshot; a pod group names its
// volumes without their pod prefix.
std::string memberName(const std::string& group, const std::string& suffix,
                       const std::string& volume) {
  // For example, group "p::pg", suffix "s1" and volume "p::v" give "p::pg.s1.v". Group "pg" with
  // volume "v" gives "pg.s1.v".
  std::string v = volume;
  size_t pod = group.find("::");
  // Only strips the prefix when the volume starts with the same "POD::" prefix as the group. rfind
  // at position 0 is a starts-with test.
  if (pod != std::string::npos && v.rfind(group.substr(0, pod + 2), 0) == 0) {
    v = v.substr(pod + 2);
  }
  return group + "." + suffix + "." + v;
}

// What a change on this array means for another one, applied after this
// array's lock is released so that no two locks are ever held.
struct Remote {
  // Looked up with fleet.find when applied. An unknown name makes the change a no-op.
  std::string array;
  std::function<void(ArrayState&)> apply;
};

// Skips arrays that are missing or are not FlashArrays, and locks each remaining array only while
// its own change runs.
void applyRemote(Fleet& fleet, const std::vector<Remote>& todo) {
  for (const auto& r : todo) {
    SimArray* other = fleet.find(r.array);
    if (!other || other->cfg().kind != Kind::kFlashArray) continue;
    std::lock_guard<std::mutex> lk(other->mu);
    r.apply(other->state);
  }
}

// For example, source "A" with volumes v1 and v2 gives "A:v1" and "A:v2".
std::vector<std::string> replicaVolumes(const std::string& src, const PGroup& g) {
  std::vector<std::string> out;
  for (const auto& v : g.volumes) out.push_back(src + ":" + v);
  return out;
}

// The target's view of a group of `src`: "SRC:G", volumes "SRC:V".
Remote mirrorGroup(const std::string& src, const PGroup& g, const std::string& target) {
  PGroup copy;
  copy.name = src + ":" + g.name;
  copy.source = src;
  copy.volumes = replicaVolumes(src, g);
  // The copy keeps only this target's entry, carrying the allowed flag the source holds for it. An
  // unlisted target gets false.
  bool allowed = false;
  for (const auto& t : g.targets) {
    if (t.name == target) allowed = t.allowed;
  }
  copy.targets = {PgTarget{target, allowed}};
  // The lambda holds its own copy, so it stays usable after g is gone. When the replica already
  // exists, only its volume list is replaced, and its allowed flag and destroyed state stay as the
  // target has them.
  return {target, [copy](ArrayState& st) {
            auto it = st.pgroups.find(copy.name);
            if (it == st.pgroups.end()) {
              st.pgroups[copy.name] = copy;
            } else {
              it->second.volumes = copy.volumes;
            }
          }};
}

struct MemberCopy {
  std::string volume;
  int64_t size;
};

Remote replicateSnap(const std::string& src, const PgSnap& ps, const std::vector<MemberCopy>& m,
                     const PGroup& g, const std::string& target) {
  // Applying the mirror first creates the replica group on the target before its snapshot is
  // recorded.
  Remote mirror = mirrorGroup(src, g, target);
  // Captures by value, because ps, m and g are references into the source's state and the lambda
  // runs after that lock is released.
  return {target, [=](ArrayState& st) {
            mirror.apply(st);
            PgSnap copy;
            copy.group = src + ":" + ps.group;
            copy.suffix = ps.suffix;
            copy.name = copy.group + "." + ps.suffix;
            copy.created = nowSeconds();
            copy.seq = ++st.seq;
            // A group snapshot already present on the target is left alone, apart from the mirror
            // refresh above.
            if (st.pgsnaps.count(copy.name)) return;
            for (const auto& mc : m) {
              Volume origin;
              origin.name = src + ":" + mc.volume;
              origin.size = mc.size;
              // For example, source A, group pg, suffix s1 and volume v1 give member "A:pg.s1.v1"
              // with origin "A:v1".
              std::string name = src + ":" + memberName(ps.group, ps.suffix, mc.volume);
              addSnapshot(st, name, origin, ps.suffix, copy.name);
              copy.members.push_back(name);
            }
            st.pgsnaps[copy.name] = copy;
          }};
}

Reply getGroupOrSnap(ArrayState& st, const std::string& name, const Params& p) {
  // Either pending flag includes destroyed entries and adds time_remaining to each.
  bool pending = p.flag("pending") || p.flag("pending_only");
  // With snap, the name is tried first as a group snapshot, which gives a one-element array. Then
  // it is tried as a group, which lists that group's snapshots.
  if (p.flag("snap")) {
    if (auto ps = st.pgsnaps.find(name); ps != st.pgsnaps.end()) {
      if (ps->second.destroyed && !pending) return faError(kPgSnapDestroyed, name);
      return jsonReply(json::array({pgsnapJson(ps->second, pending)}));
    }
    auto g = st.pgroups.find(name);
    if (g == st.pgroups.end()) {
      // A dotted name looks like a group snapshot, so a miss reports the snapshot as missing.
      return faError(name.find('.') != std::string::npos ? kPgSnapMissing : kGroupMissing, name);
    }
    std::vector<const PgSnap*> list;
    for (const auto& [n, s] : st.pgsnaps) {
      if (s.group == name && (pending || !s.destroyed)) list.push_back(&s);
    }
    // Sorted by seq, the counter bumped on each snapshot creation, so the list runs oldest first
    // regardless of map order.
    std::sort(list.begin(), list.end(), [](auto* a, auto* b) { return a->seq < b->seq; });
    json out = json::array();
    for (const PgSnap* s : list) out.push_back(pgsnapJson(*s, pending));
    return jsonReply(out);
  }
  // Without snap, a dotted name cannot be a group and is refused before lookup.
  if (!validObjectName(name) || name.find('.') != std::string::npos) {
    return faError(kBadGroupName, name);
  }
  auto g = st.pgroups.find(name);
  if (g == st.pgroups.end()) return faError(kGroupMissing, name);
  if (g->second.destroyed && !pending) return faError(kGroupDestroyed, name);
  return jsonReply(groupJson(g->second));
}

// The listing has no pending option, so destroyed groups and snapshots are always left out.
Reply listAll(ArrayState& st, const Params& p) {
  json out = json::array();
  if (p.flag("snap")) {
    for (const auto& [n, s] : st.pgsnaps) {
      if (!s.destroyed) out.push_back(pgsnapJson(s, false));
    }
  } else {
    for (const auto& [n, g] : st.pgroups) {
      if (!g.destroyed) out.push_back(groupJson(g));
    }
  }
  return jsonReply(out);
}

bool knownTarget(const ArrayState& st, const std::string& t) {
  const auto& r = st.cfg.replication_targets;
  return std::find(r.begin(), r.end(), t) != r.end();
}

Reply createGroup(ArrayState& st, const std::string& name, const Params& p,
                  std::vector<Remote>* todo) {
  // Names may not contain '.', and may contain ':' only as part of a "::" pod prefix. So "p::pg"
  // is accepted and "A:pg" is refused, and a replica name like "A:pg" only appears through
  // mirroring.
  if (!validObjectName(name) || name.find('.') != std::string::npos ||
      (name.find(':') != std::string::npos && name.find("::") == std::string::npos)) {
    return faError(kBadGroupName, name);
  }
  if (st.pgroups.count(name)) return faError("Protection group already exists.", name);
  PGroup g;
  g.name = name;
  g.source = st.cfg.name;
  // Each check returns before st.pgroups is written, so a refused create leaves nothing behind.
  for (const auto& v : p.list("vollist")) {
    auto it = st.volumes.find(v);
    if (it == st.volumes.end() || it->second.destroyed) return faError(kVolumeMissing, v);
    g.volumes.push_back(v);
  }
  for (const auto& h : p.list("hostlist")) {
    if (!st.hosts.count(h)) return faError("Host does not exist.", h);
    g.hosts.push_back(h);
  }
  for (const auto& h : p.list("hgrouplist")) {
    if (!st.hgroups.count(h)) return faError("Host group does not exist.", h);
    g.hgroups.push_back(h);
  }
  for (const auto& t : p.list("targetlist")) {
    if (!knownTarget(st, t)) return faError("Array " + t + " is not connected.", t);
    // Targets start disallowed. The target array has to allow the replica before replication sends
    // anything.
    g.targets.push_back({t, false});
  }
  st.pgroups[name] = g;
  // Each target is queued a mirror of the new group, applied once this array's lock is gone.
  for (const auto& t : g.targets) todo->push_back(mirrorGroup(st.cfg.name, g, t.name));
  return jsonReply(groupJson(g));
}

// PUT pgroup/SRC:G {"allowed": B} on the target array; the source's record
// of the target follows.
Reply allow(ArrayState& st, PGroup& g, bool allowed, std::vector<Remote>* todo) {
  // Only a replica, meaning a group from another source that has a target entry, can be allowed or
  // disallowed here.
  if (g.source == st.cfg.name || g.targets.empty()) {
    return faError("Protection group " + g.name + " is not a replica on this array.", g.name);
  }
  for (auto& t : g.targets) t.allowed = allowed;
  // Strips the "SRC:" prefix. For example, "A:pg" with source A gives "pg" on array A.
  std::string local = g.name.substr(g.source.size() + 1);
  std::string me = st.cfg.name;
  // On the source, only this array's target entry is updated. A group deleted there in the
  // meantime is ignored.
  todo->push_back({g.source, [local, me, allowed](ArrayState& src) {
                     auto it = src.pgroups.find(local);
                     if (it == src.pgroups.end()) return;
                     for (auto& t : it->second.targets) {
                       if (t.name == me) t.allowed = allowed;
                     }
                   }});
  return jsonReply(groupJson(g));
}

// PUT pgroup/G {"addtargetlist": [A]}: the new target sees the group as
// A's replica, not yet allowed.
Reply addTargets(ArrayState& st, PGroup& g, const Params& p, std::vector<Remote>* todo) {
  // Only the array that owns the group can add targets to it.
  if (g.source != st.cfg.name) {
    return faError("Protection group " + g.name + " is a replica.", g.name);
  }
  auto add = p.list("addtargetlist");
  // All new targets are checked first, so one unknown or duplicate target adds none.
  for (const auto& t : add) {
    if (!knownTarget(st, t)) return faError("Array " + t + " is not connected.", t);
    for (const auto& have : g.targets)
      if (have.name == t) {
        return faError("Protection group " + g.name + " already includes " + t + ".", t);
      }
  }
  for (const auto& t : add) {
    g.targets.push_back({t, false});
    // The mirror is built after the push, so the new target's entry (allowed=false) is what it
    // receives.
    todo->push_back(mirrorGroup(st.cfg.name, g, t));
  }
  return jsonReply(groupJson(g));
}

Reply updateVolumes(ArrayState& st, PGroup& g, const Params& p, std::vector<Remote>* todo) {
  auto add = p.list("addvollist");
  auto rem = p.list("remvollist");
  // Both lists are checked against the group's current volumes before either is applied. A refusal
  // therefore changes neither list.
  for (const auto& v : add) {
    auto it = st.volumes.find(v);
    if (it == st.volumes.end() || it->second.destroyed) return faError(kVolumeMissing, v);
    if (std::find(g.volumes.begin(), g.volumes.end(), v) != g.volumes.end()) {
      return faError("Volume " + v + " already belongs to " + g.name + ".", v);
    }
  }
  for (const auto& v : rem) {
    if (std::find(g.volumes.begin(), g.volumes.end(), v) == g.volumes.end()) {
      return faError("Volume " + v + " could not be found in " + g.name + ".", v);
    }
  }
  for (const auto& v : add) g.volumes.push_back(v);
  for (const auto& v : rem) g.volumes.erase(std::find(g.volumes.begin(), g.volumes.end(), v));
  // Every target gets the new volume list, which replaces the volume list of its existing replica.
  for (const auto& t : g.targets) todo->push_back(mirrorGroup(st.cfg.name, g, t.name));
  return jsonReply(groupJson(g));
}

Reply recoverOne(ArrayState& st, const std::string& name) {
  // Recovering a group snapshot also recovers each member snapshot that still exists. Recovering a
  // group does not touch its snapshots.
  if (auto ps = st.pgsnaps.find(name); ps != st.pgsnaps.end()) {
    if (!ps->second.destroyed) return faError("Protection group snapshot is not destroyed.", name);
    ps->second.destroyed = false;
    for (const auto& m : ps->second.members) {
      if (auto s = st.snaps.find(m); s != st.snaps.end()) s->second.destroyed = false;
    }
    return jsonReply({{"name", name}});
  }
  auto g = st.pgroups.find(name);
  if (g == st.pgroups.end()) return faError(kGroupMissing, name);
  if (!g->second.destroyed) return faError("Protection group is not destroyed.", name);
  g->second.destroyed = false;
  return jsonReply({{"name", name}});
}

Reply update(ArrayState& st, const std::string& name, const Params& p,
             std::vector<Remote>* todo) {
  // Recover is dispatched before the destroyed check below, because it acts on destroyed objects.
  if (p.str("action") == "recover") return recoverOne(st, name);
  auto g = st.pgroups.find(name);
  if (g == st.pgroups.end()) return faError(kGroupMissing, name);
  if (g->second.destroyed) return faError(kGroupDestroyed, name);
  // Each PUT makes one kind of change, tried in this order: allowed, volume lists, then targets.
  if (p.has("allowed")) return allow(st, g->second, p.flag("allowed"), todo);
  if (p.has("addvollist") || p.has("remvollist")) return updateVolumes(st, g->second, p, todo);
  if (p.has("addtargetlist")) return addTargets(st, g->second, p, todo);
  return faError("Invalid request.", name);
}

Reply createSnaps(ArrayState& st, const Params& p, std::vector<Remote>* todo) {
  std::vector<std::string> groups = p.list("source");
  if (groups.empty()) return faError("Missing source.", "source");
  std::string suffix;
  if (!snapSuffix(st, p, &suffix)) return faError("Invalid suffix.", suffix);
  // Every group and the resulting "GROUP.SUFFIX" names are checked before any snapshot is taken,
  // so the call is all or nothing.
  for (const auto& gname : groups) {
    auto g = st.pgroups.find(gname);
    if (g == st.pgroups.end()) return faError(kGroupMissing, gname);
    if (g->second.destroyed) return faError(kGroupDestroyed, gname);
    if (st.pgsnaps.count(gname + "." + suffix)) {
      return faError("Protection group snapshot already exists.", gname + "." + suffix);
    }
  }
  bool replicate = p.flag("replicate_now") || p.flag("replicate");
  json out = json::array();
  for (const auto& gname : groups) {
    // Every name was found in the first loop, so [] returns an existing group here.
    const PGroup& g = st.pgroups[gname];
    PgSnap ps;
    ps.name = gname + "." + suffix;
    ps.group = gname;
    ps.suffix = suffix;
    ps.created = nowSeconds();
    ps.seq = ++st.seq;
    std::vector<MemberCopy> copies;
    for (const auto& vname : g.volumes) {
      auto v = st.volumes.find(vname);
      // Missing or destroyed member volumes are skipped rather than refused, so a group snapshot
      // can have fewer members than the group has volumes.
      if (v == st.volumes.end() || v->second.destroyed) continue;
      std::string sn = memberName(gname, suffix, vname);
      addSnapshot(st, sn, v->second, suffix, ps.name);
      ps.members.push_back(sn);
      copies.push_back({vname, v->second.size});
    }
    st.pgsnaps[ps.name] = ps;
    out.push_back(pgsnapJson(ps, false));
    if (!replicate) continue;
    for (const auto& t : g.targets) {
      // Replication is only queued when the request asks for it, and only to targets the target
      // side has allowed.
      if (t.allowed) todo->push_back(replicateSnap(st.cfg.name, ps, copies, g, t.name));
    }
  }
  return jsonReply(out);
}

Reply destroyOrEradicate(ArrayState& st, const std::string& name, const Params& p) {
  bool eradicate = p.flag("eradicate");
  if (auto ps = st.pgsnaps.find(name); ps != st.pgsnaps.end()) {
    PgSnap& s = ps->second;
    if (!eradicate) {
      if (s.destroyed) return faError(kPgSnapDestroyed, name);
      // Member snapshots get the same destroyed_at, so their time_remaining matches the group
      // snapshot's.
      s.destroyed = true;
      s.destroyed_at = nowSeconds();
      for (const auto& m : s.members) {
        if (auto sn = st.snaps.find(m); sn != st.snaps.end()) {
          sn->second.destroyed = true;
          sn->second.destroyed_at = s.destroyed_at;
        }
      }
      return jsonReply({{"name", name}});
    }
    if (!s.destroyed) {
      return faError("Protection group snapshot must be destroyed before it can be eradicated.",
                     name);
    }
    if (st.cfg.safemode) return faError(kEradicationDisabled, name);
    for (const auto& m : std::vector<std::string>(s.members)) st.snaps.erase(m);
    st.pgsnaps.erase(ps);
    return jsonReply({{"name", name}});
  }
  auto g = st.pgroups.find(name);
  if (g == st.pgroups.end()) {
    return faError(name.find('.') != std::string::npos ? kPgSnapMissing : kGroupMissing, name);
  }
  if (!eradicate) {
    if (g->second.destroyed) return faError(kGroupDestroyed, name);
    g->second.destroyed = true;
    return jsonReply({{"name", name}});
  }
  if (!g->second.destroyed) {
    return faError("Protection group must be destroyed before it can be eradicated.", name);
  }
  if (st.cfg.safemode) return faError(kEradicationDisabled, name);
  // Eradicating a group also erases every snapshot of that group, live or destroyed, together with
  // their member snapshots. Destroying a group leaves its snapshots as they are.
  for (auto it = st.pgsnaps.begin(); it != st.pgsnaps.end();) {
    if (it->second.group != name) {
      ++it;
      continue;
    }
    for (const auto& m : it->second.members) st.snaps.erase(m);
    it = st.pgsnaps.erase(it);
  }
  st.pgroups.erase(g);
  return jsonReply({{"name", name}});
}

Reply route(Call& c, std::vector<Remote>* todo) {
  std::lock_guard<std::mutex> lk(c.arr.mu);
  ArrayState& st = c.arr.state;
  if (c.seg.size() == 1) {
    if (c.method == "GET") return listAll(st, c.params);
    if (c.method == "POST" && c.params.flag("snap")) return createSnaps(st, c.params, todo);
    return faError("Invalid request.", "pgroup");
  }
  if (c.seg.size() != 2) return faError("Invalid request.", "pgroup");
  const std::string& name = c.seg[1];
  if (c.method == "GET") return getGroupOrSnap(st, name, c.params);
  if (c.method == "POST") return createGroup(st, name, c.params, todo);
  if (c.method == "PUT") return update(st, name, c.params, todo);
  if (c.method == "DELETE") return destroyOrEradicate(st, name, c.params);
  return faError("Invalid request.", name);
}

}  // namespace

Reply faPgroup(Call& c) {
  std::vector<Remote> todo;
  Reply r = route(c, &todo);
  // Runs after route has returned and its lock guard has been released.
  applyRemote(c.fleet, todo);
  return r;
}

}  // namespace arraysim
