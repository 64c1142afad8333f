// FlashArray volumes and volume snapshots: listing with filters, snapshots by
// suffix, copies from snapshots, rename, destroy, recover and eradicate.
#include <mutex>

#include "fa_objects.h"
#include "handlers.h"

namespace arraysim {

using nlohmann::json;

namespace {

bool parseFilterParam(const Params& p, std::vector<FilterTerm>* terms) {
  // No filter means no terms. An unparseable one makes listVolumes answer "Invalid filter.".
  if (!p.has("filter")) return true;
  auto f = parseFilter(p.str("filter"));
  if (!f) return false;
  *terms = *f;
  return true;
}

// Which destroyed objects a listing shows: none, all, or only those.
struct Pending {
  bool with = false;
  bool only = false;
  // Without either flag, only live objects. With pending, everything. With pending_only, only
  // destroyed ones.
  bool shows(bool destroyed) const { return only ? destroyed : (with || !destroyed); }
};

Pending pendingOf(const Params& p) {
  Pending pd;
  pd.only = p.flag("pending_only");
  // pending_only implies with, so destroyed objects shown that way also carry their pending
  // fields.
  pd.with = pd.only || p.flag("pending");
  return pd;
}

Reply listSnapshots(ArrayState& st, const Params& p, const std::vector<FilterTerm>& terms) {
  Pending pd = pendingOf(p);
  json out = json::array();
  auto add = [&](const Snapshot& s) {
    if (!pd.shows(s.destroyed)) return;
    json v = snapJson(s, pd.with);
    if (matchesFilter(v, terms)) out.push_back(std::move(v));
  };
  std::vector<std::string> names = p.list("names");
  if (names.empty()) {
    for (const auto& [n, s] : st.snaps) add(s);
    return jsonReply(out);
  }
  // Each name may be a snapshot or a volume, in which case all its snapshots are listed. A name
  // that is neither aborts the whole listing.
  for (const auto& name : names) {
    auto sn = st.snaps.find(name);
    auto own = snapsOf(st, name);
    if (sn != st.snaps.end()) {
      add(sn->second);
    } else if (st.volumes.count(name) || !own.empty()) {
      for (const Snapshot* s : own) add(*s);
    } else {
      return faError(kNoSuchVolOrSnap, name);
    }
  }
  return jsonReply(out);
}

// Calls f with each volume a filter can match, in name order: a term naming
// one serial or one name, or a name prefix ("P*"), is looked up instead of
// walking the array. f still applies every term.
template <typename F>
void forEachCandidate(const VolumeTable& vols, const std::vector<FilterTerm>& terms, F&& f) {
  auto plain = [](const FilterTerm& t) { return t.pattern.find('*') == std::string::npos; };
  // The first plain serial or name term decides the candidates and ends the search. The remaining
  // terms are still applied inside f through matchesFilter.
  for (const auto& t : terms) {
    if (t.field == "serial" && plain(t)) {
      for (const Volume* v : vols.withSerial(t.pattern)) f(*v);
      return;
    }
    if (t.field == "name" && plain(t)) {
      if (auto it = vols.find(t.pattern); it != vols.end()) f(it->second);
      return;
    }
  }
  for (const auto& t : terms) {
    // Only a single trailing '*' counts as a prefix. For example, "db*" walks withPrefix("db"),
    // but "d*b*" falls through to a full walk.
    if (t.field == "name" && t.pattern.find('*') == t.pattern.size() - 1) {
      auto [b, e] = vols.withPrefix(t.pattern.substr(0, t.pattern.size() - 1));
      for (auto it = b; it != e; ++it) f(it->second);
      return;
    }
  }
  for (const auto& [n, v] : vols) f(v);
}

Reply listVolumes(ArrayState& st, const Params& p) {
  std::vector<FilterTerm> terms;
  if (!parseFilterParam(p, &terms)) return faError("Invalid filter.", p.str("filter"));
  if (p.flag("snap")) return listSnapshots(st, p, terms);
  Pending pd = pendingOf(p);
  json out = json::array();
  auto add = [&](const Volume& v) {
    if (!pd.shows(v.destroyed)) return;
    json j = volumeJson(v, pd.with);
    if (matchesFilter(j, terms)) out.push_back(std::move(j));
  };
  std::vector<std::string> names = p.list("names");
  if (names.empty()) {
    forEachCandidate(st.volumes, terms, add);
  } else {
    // An explicit name skips the candidate search, and a missing one refuses the whole listing.
    for (const auto& name : names) {
      auto it = st.volumes.find(name);
      if (it == st.volumes.end()) return faError(kVolumeMissing, name);
      add(it->second);
    }
  }
  return jsonReply(out);
}

Reply getOne(ArrayState& st, const std::string& name, const Params& p) {
  Pending pd = pendingOf(p);
  auto vol = st.volumes.find(name);
  auto snap = st.snaps.find(name);
  // With snap, a name that is neither a snapshot nor a volume but still has snapshots lists those
  // snapshots.
  if (p.flag("snap")) {
    if (snap != st.snaps.end()) {
      if (snap->second.destroyed && !pd.with) return faError(kSnapDestroyed, name);
      return jsonReply(json::array({snapJson(snap->second, pd.with)}));
    }
    auto own = snapsOf(st, name);
    if (vol == st.volumes.end() && own.empty()) return faError(kNoSuchVolOrSnap, name);
    json out = json::array();
    for (const Snapshot* s : own) {
      if (pd.shows(s->destroyed)) out.push_back(snapJson(*s, pd.with));
    }
    return jsonReply(out);
  }
  if (vol == st.volumes.end()) return faError(kVolumeMissing, name);
  // A destroyed volume is only returned when a pending flag asks for it.
  if (vol->second.destroyed && !pd.with) return faError(kVolumeDestroyed, name);
  return jsonReply(volumeJson(vol->second, pd.with));
}

Reply connectionsOf(ArrayState& st, const std::string& name, bool groups) {
  auto vol = st.volumes.find(name);
  if (vol == st.volumes.end()) return faError(kVolumeMissing, name);
  json out = json::array();
  if (!groups) {
    for (const auto& [hn, h] : st.hosts) {
      auto c = h.volumes.find(name);
      if (c == h.volumes.end()) continue;
      out.push_back({{"host", hn}, {"name", name}, {"lun", c->second}, {"size", vol->second.size}});
    }
    return jsonReply(out);
  }
  // A group connection gives one row per member host. A group with no hosts still gets one row,
  // with host null.
  for (const auto& [gn, g] : st.hgroups) {
    auto c = g.volumes.find(name);
    if (c == g.volumes.end()) continue;
    bool any = false;
    for (const auto& [hn, h] : st.hosts) {
      if (h.hgroup != gn) continue;
      any = true;
      out.push_back({{"hgroup", gn}, {"host", hn}, {"name", name}, {"lun", c->second},
                     {"size", vol->second.size}});
    }
    if (!any) {
      out.push_back({{"hgroup", gn}, {"host", nullptr}, {"name", name}, {"lun", c->second},
                     {"size", vol->second.size}});
    }
  }
  return jsonReply(out);
}

// POST volume {"snap": true, "source": [...], "suffix": S}: all or nothing.
Reply createSnapshots(ArrayState& st, const Params& p) {
  std::vector<std::string> sources = p.list("source");
  if (sources.empty()) return faError("Missing source.", "source");
  std::string suffix;
  if (!snapSuffix(st, p, &suffix)) return faError("Invalid suffix.", suffix);
  // Sources and the "SOURCE.SUFFIX" names are all checked before any snapshot is added.
  for (const auto& src : sources) {
    auto v = st.volumes.find(src);
    if (v == st.volumes.end()) return faError(kVolumeMissing, src);
    if (v->second.destroyed) return faError(kVolumeDestroyed, src);
    if (st.snaps.count(src + "." + suffix)) {
      return faError("Snapshot already exists.", src + "." + suffix);
    }
  }
  json out = json::array();
  for (const auto& src : sources) {
    const Snapshot& s = addSnapshot(st, src + "." + suffix, st.volumes.find(src)->second, suffix, "");
    out.push_back(snapJson(s, false));
  }
  return jsonReply(out);
}

// POST volume/NAME: a new volume of a size, or a copy of a volume or
// snapshot, with "overwrite" refreshing an existing one.
Reply createVolume(ArrayState& st, const std::string& name, const Params& p) {
  if (!validObjectName(name) || name.find('.') != std::string::npos) {
    return faError("Invalid volume name.", name);
  }
  auto existing = st.volumes.find(name);
  if (!p.has("source")) {
    auto size = p.integer("size");
    // A missing or non-positive size is refused even when the name is already taken.
    if (!size || *size <= 0) return faError("Missing size.", name);
    if (existing != st.volumes.end()) return faError("Volume already exists.", name);
    Volume v{name, st.serials.next(), "", *size, nowSeconds()};
    return jsonReply(volumeJson(st.volumes.put(v), false));
  }
  std::string src = p.str("source");
  std::string origin;
  int64_t size = 0;
  // A snapshot name is tried before a volume name. A copy of a snapshot records the snapshot's own
  // source volume as its origin. For example, copying a.s1, taken from volume a with size 10,
  // gives source a and size 10.
  if (auto s = st.snaps.find(src); s != st.snaps.end()) {
    if (s->second.destroyed) return faError(kSnapDestroyed, src);
    origin = s->second.source;
    size = s->second.size;
  } else if (auto v = st.volumes.find(src); v != st.volumes.end()) {
    if (v->second.destroyed) return faError(kVolumeDestroyed, src);
    origin = src;
    size = v->second.size;
  } else {
    return faError(kNoSuchVolOrSnap, src);
  }
  // Overwrite keeps the existing volume's serial and only replaces its source and size.
  if (existing != st.volumes.end()) {
    if (!p.flag("overwrite")) return faError("Volume already exists.", name);
    if (existing->second.destroyed) return faError(kVolumeDestroyed, name);
    existing->second.source = origin;
    existing->second.size = size;
    return jsonReply(volumeJson(existing->second, false));
  }
  Volume v{name, st.serials.next(), origin, size, nowSeconds()};
  return jsonReply(volumeJson(st.volumes.put(v), false));
}

Reply recover(ArrayState& st, const std::string& name) {
  if (auto s = st.snaps.find(name); s != st.snaps.end()) {
    if (!s->second.destroyed) return faError("Volume snapshot is not destroyed.", name);
    s->second.destroyed = false;
    return jsonReply({{"name", name}});
  }
  auto v = st.volumes.find(name);
  if (v == st.volumes.end()) return faError(kVolumeMissing, name);
  if (!v->second.destroyed) return faError("Volume is not destroyed.", name);
  v->second.destroyed = false;
  // Only snapshots marked as destroyed together with the volume come back. One destroyed on its
  // own before that stays destroyed.
  for (auto& [n, s] : st.snaps) {
    if (s.source == name && s.destroyed_with_volume) s.destroyed = s.destroyed_with_volume = false;
  }
  return jsonReply({{"name", name}});
}

Reply renameSnapshot(ArrayState& st, const std::string& name, const std::string& to) {
  // Copied before eraseSnapshot removes the entry it came from.
  Snapshot s = st.snaps[name];
  // The new name must keep the "SOURCE." prefix. For example, vol.a can become vol.b, and the
  // suffix is then recomputed as "b".
  if (to.rfind(s.source + ".", 0) != 0) return faError("Invalid snapshot name.", to);
  eraseSnapshot(st, name);
  s.name = to;
  s.suffix = to.substr(s.source.size() + 1);
  // The renamed snapshot no longer belongs to a group snapshot.
  s.pgsnap.clear();
  st.snaps[to] = s;
  return jsonReply({{"name", to}});
}

// A volume's snapshots follow it (NEW.suffix), and copies made from it
// report its new name as their source: the array keeps the source by
// reference, not by name.
Reply renameVolume(ArrayState& st, const std::string& name, const std::string& to) {
  st.volumes.rename(name, to);
  for (auto& [n, v] : st.volumes) {
    if (v.source == name) v.source = to;
  }
  for (const Snapshot* sp : snapsOf(st, name)) {
    Snapshot s = *sp;
    // Group-snapshot members keep their names and only get the new source. Every other snapshot is
    // moved to NEW.suffix.
    if (!s.pgsnap.empty()) {
      st.snaps[s.name].source = to;
      continue;
    }
    st.snaps.erase(s.name);
    s.source = to;
    s.name = to + "." + s.suffix;
    st.snaps[s.name] = s;
  }
  // Host and host-group connections are re-keyed to the new name with the same LUN.
  for (auto& [n, h] : st.hosts) {
    if (auto c = h.volumes.find(name); c != h.volumes.end()) {
      h.volumes[to] = c->second;
      h.volumes.erase(c);
    }
  }
  for (auto& [n, g] : st.hgroups) {
    if (auto c = g.volumes.find(name); c != g.volumes.end()) {
      g.volumes[to] = c->second;
      g.volumes.erase(c);
    }
  }
  for (auto& [n, g] : st.pgroups) {
    for (auto& m : g.volumes) {
      if (m == name) m = to;
    }
  }
  return jsonReply({{"name", to}});
}

Reply update(ArrayState& st, const std::string& name, const Params& p) {
  if (p.str("action") == "recover") return recover(st, name);
  bool is_snap = st.snaps.count(name) != 0;
  auto v = st.volumes.find(name);
  if (!is_snap && v == st.volumes.end()) return faError(kVolumeMissing, name);
  if (p.has("name")) {
    std::string to = p.str("name");
    if (!validObjectName(to)) return faError("Invalid volume name.", to);
    // The new name must not be taken by either a volume or a snapshot.
    if (st.volumes.count(to) || st.snaps.count(to)) return faError("Volume already exists.", to);
    if (is_snap) {
      if (st.snaps[name].destroyed) return faError(kSnapDestroyed, name);
      return renameSnapshot(st, name, to);
    }
    if (v->second.destroyed) return faError(kVolumeDestroyed, name);
    return renameVolume(st, name, to);
  }
  if (p.has("size") && !is_snap) {
    auto size = p.integer("size");
    // A volume can only grow. For example, a size-10 volume accepts 10 or 20 but refuses 5.
    if (!size || *size < v->second.size) return faError("Invalid size.", name);
    v->second.size = *size;
    return jsonReply(volumeJson(v->second, false));
  }
  return faError("Invalid request.", name);
}

Reply destroyOrEradicate(ArrayState& st, const std::string& name, const Params& p) {
  bool eradicate = p.flag("eradicate");
  if (auto s = st.snaps.find(name); s != st.snaps.end()) {
    if (!eradicate) {
      if (s->second.destroyed) return faError(kSnapDestroyed, name);
      s->second.destroyed = true;
      s->second.destroyed_at = nowSeconds();
      return jsonReply({{"name", name}});
    }
    if (!s->second.destroyed) {
      return faError("Volume snapshot must be destroyed before it can be eradicated.", name);
    }
    if (st.cfg.safemode) return faError(kEradicationDisabled, name);
    eraseSnapshot(st, name);
    return jsonReply({{"name", name}});
  }
  auto v = st.volumes.find(name);
  if (v == st.volumes.end()) {
    // A dotted missing name looks like a snapshot, so the error names both kinds.
    return faError(name.find('.') != std::string::npos ? kNoSuchVolOrSnap : kVolumeMissing, name);
  }
  if (!eradicate) {
    if (v->second.destroyed) return faError(kVolumeDestroyed, name);
    v->second.destroyed = true;
    v->second.destroyed_at = nowSeconds();
    // Destroying a volume drops its connections. Its live snapshots are marked with the same time
    // and flagged destroyed_with_volume, so recover brings back exactly those.
    dropConnections(st, name);
    for (auto& [n, s] : st.snaps) {
      if (s.source == name && !s.destroyed) {
        s.destroyed = s.destroyed_with_volume = true;
        s.destroyed_at = v->second.destroyed_at;
      }
    }
    return jsonReply({{"name", name}});
  }
  if (!v->second.destroyed) return faError("Volume must be destroyed before it can be eradicated.", name);
  if (st.cfg.safemode) return faError(kEradicationDisabled, name);
  // Member snapshots of group snapshots are kept. Only the volume's own snapshots are erased with
  // it.
  for (const Snapshot* s : snapsOf(st, name)) {
    if (s->pgsnap.empty()) eraseSnapshot(st, s->name);
  }
  forgetVolume(st, name);
  st.volumes.erase(v);
  return jsonReply({{"name", name}});
}

}  // namespace

Reply faVolume(Call& c) {
  std::lock_guard<std::mutex> lk(c.arr.mu);
  ArrayState& st = c.arr.state;
  const auto& s = c.seg;
  // A single segment is the collection, which supports listing and, with snap=true, snapshot
  // creation.
  if (s.size() == 1) {
    if (c.method == "GET") return listVolumes(st, c.params);
    if (c.method == "POST" && c.params.flag("snap")) return createSnapshots(st, c.params);
    return faError("Invalid request.", "volume");
  }
  const std::string& name = s[1];
  // volume/NAME/host and volume/NAME/hgroup list that volume's connections.
  if (s.size() == 3 && c.method == "GET" && (s[2] == "host" || s[2] == "hgroup")) {
    return connectionsOf(st, name, s[2] == "hgroup");
  }
  if (s.size() != 2) return faError("Invalid request.", name);
  if (c.method == "GET") return getOne(st, name, c.params);
  if (c.method == "POST") return createVolume(st, name, c.params);
  if (c.method == "PUT") return update(st, name, c.params);
  if (c.method == "DELETE") return destroyOrEradicate(st, name, c.params);
  return faError("Invalid request.", name);
}

}  // namespace arraysim
