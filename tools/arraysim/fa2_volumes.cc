// FlashArray REST 2.x volumes and volume snapshots.
#include <mutex>

#include "fa2.h"
#include "fa_objects.h"

namespace arraysim {

using nlohmann::json;

namespace {

// Both `id` and `serial` carry the serial, and `provisioned` is the size. The pod comes from the
// volume's own name, and the subtype is always `regular`.
json volume2(const Volume& v) {
  return {{"name", v.name},
          {"id", v.serial},
          {"serial", v.serial},
          {"provisioned", v.size},
          {"created", v.created * 1000},
          {"destroyed", v.destroyed},
          {"time_remaining", remainingMs(v.destroyed, v.destroyed_at)},
          {"source", nameRef(v.source)},
          {"pod", nameRef(podOf(v.name))},
          {"subtype", "regular"}};
}

// Unlike a volume, a snapshot's pod is taken from its source volume's name.
json snapshot2(const Snapshot& s) {
  return {{"name", s.name},
          {"id", s.serial},
          {"serial", s.serial},
          {"provisioned", s.size},
          {"created", s.created * 1000},
          {"destroyed", s.destroyed},
          {"time_remaining", remainingMs(s.destroyed, s.destroyed_at)},
          {"source", nameRef(s.source)},
          {"suffix", s.suffix},
          {"pod", nameRef(podOf(s.source))}};
}

// The `destroyed` parameter: absent lists both kinds.
bool shown(const Params& p, bool destroyed) {
  return !p.has("destroyed") || p.flag("destroyed") == destroyed;
}

// Leaves `terms` untouched and returns true when no filter is given. On a parse failure it returns
// false with the refusal in `err`, whose context is the filter text itself.
bool readFilter(const Params& p, std::vector<FilterTerm>* terms, Reply* err) {
  if (!p.has("filter")) return true;
  auto f = parseFilter(p.str("filter"));
  if (!f) {
    *err = fa2Error("Invalid filter.", p.str("filter"));
    return false;
  }
  *terms = *f;
  return true;
}

// Volumes a filter can match, looked up by serial, name or name prefix
// where one term says so, so that 50,000 volumes are not walked.
std::vector<const Volume*> candidates(const VolumeTable& vols, const std::vector<FilterTerm>& terms) {
  std::vector<const Volume*> out;
  // Terms are scanned in order, and the first one that an index can serve decides the candidates.
  // The result may hold more than the filter matches, because the caller still checks every term.
  for (const auto& t : terms) {
    const size_t star = t.pattern.find('*');
    if (t.field == "serial" && star == std::string::npos) return vols.withSerial(t.pattern);
    if (t.field == "name" && star == std::string::npos) {
      if (auto it = vols.find(t.pattern); it != vols.end()) out.push_back(&it->second);
      return out;
    }
    // Only a single trailing star uses the prefix index: `vol*` looks up the prefix `vol`.
    // Patterns such as `*x` or `a*b` fall through to the next term.
    if (t.field == "name" && star == t.pattern.size() - 1) {
      auto [b, e] = vols.withPrefix(t.pattern.substr(0, star));
      for (auto it = b; it != e; ++it) out.push_back(&it->second);
      return out;
    }
  }
  // No term could use an index, so every volume becomes a candidate.
  for (const auto& [n, v] : vols) out.push_back(&v);
  return out;
}

Reply listVolumes(Call& c) {
  std::vector<FilterTerm> terms;
  Reply err;
  if (!readFilter(c.params, &terms, &err)) return err;
  std::lock_guard<std::mutex> lk(c.arr.mu);
  const ArrayState& st = c.arr.state;
  // Views are made for the filter and the page only: a listing of 50,000
  // volumes renders one page.
  std::vector<const Volume*> items;
  // A volume is rendered here only when a filter must be checked. The pointers stay valid because
  // the lock is held until the page is built.
  auto add = [&](const Volume& v) {
    if (shown(c.params, v.destroyed) && (terms.empty() || matchesFilter(volume2(v), terms))) {
      items.push_back(&v);
    }
  };
  std::vector<std::string> wanted = names(c.params, "names");
  for (const auto& n : wanted) {
    auto it = st.volumes.find(n);
    if (it == st.volumes.end()) return fa2Error(kVolumeMissing, n);
    // A destroyed volume named with `destroyed=false` is an error. A live volume named with
    // `destroyed=true` is simply left out by `add`.
    if (it->second.destroyed && c.params.has("destroyed") && !c.params.flag("destroyed")) {
      return fa2Error(kVolumeDestroyed, n);
    }
    add(it->second);
  }
  if (wanted.empty()) {
    for (const Volume* v : candidates(st.volumes, terms)) add(*v);
  }
  return fa2Page(items.size(), c.params, st.cfg.page_size,
                 [&](size_t i) { return volume2(*items[i]); });
}

Reply listSnapshots(Call& c) {
  std::vector<FilterTerm> terms;
  Reply err;
  if (!readFilter(c.params, &terms, &err)) return err;
  std::lock_guard<std::mutex> lk(c.arr.mu);
  const ArrayState& st = c.arr.state;
  json items = json::array();
  auto add = [&](const Snapshot& s) {
    if (!shown(c.params, s.destroyed)) return;
    json j = snapshot2(s);
    if (matchesFilter(j, terms)) items.push_back(std::move(j));
  };
  std::vector<std::string> wanted = names(c.params, "names");
  std::vector<std::string> sources = names(c.params, "source_names");
  // `names` and `source_names` both apply, and their results are joined, so a snapshot reached
  // both ways is listed twice.
  for (const auto& n : wanted) {
    auto it = st.snaps.find(n);
    if (it == st.snaps.end()) return fa2Error(kNoSuchVolOrSnap, n);
    add(it->second);
  }
  for (const auto& v : sources) {
    auto own = snapsOf(st, v);
    // A source is refused only when it is neither a volume nor the source of any snapshot. An
    // existing volume without snapshots adds nothing.
    if (!st.volumes.count(v) && own.empty()) return fa2Error(kNoSuchVolOrSnap, v);
    for (const Snapshot* s : own) add(*s);
  }
  if (wanted.empty() && sources.empty()) {
    for (const auto& [n, s] : st.snaps) add(s);
  }
  return fa2Page(items, c.params, st.cfg.page_size);
}

// The 2.x view of each named object after a change through REST 1.x.
Reply render(Call& c, const std::vector<std::string>& objects, bool snapshots) {
  std::lock_guard<std::mutex> lk(c.arr.mu);
  const ArrayState& st = c.arr.state;
  json items = json::array();
  // Names not present in the state, for example after a failed lookup, are skipped silently.
  for (const auto& n : objects) {
    if (snapshots) {
      if (auto s = st.snaps.find(n); s != st.snaps.end()) items.push_back(snapshot2(s->second));
    } else if (auto v = st.volumes.find(n); v != st.volumes.end()) {
      items.push_back(volume2(v->second));
    }
  }
  return fa2Items(items);
}

// One object named by names=, for PATCH and DELETE.
bool oneName(Call& c, std::string* name, Reply* err) {
  auto list = names(c.params, "names");
  if (list.size() != 1) {
    *err = fa2Error("Exactly one name is needed.", "names");
    return false;
  }
  *name = list[0];
  return true;
}

// PATCH: destroy, recover or rename (a snapshot's new name may be given
// whole or as its suffix).
Reply patch(Call& c, bool snapshots) {
  std::string name;
  Reply err;
  if (!oneName(c, &name, &err)) return err;
  const json& body = c.params.raw();
  Reply r;
  std::string now = name;
  // Only one change is made per request, in this precedence: rename, then destroy or recover, then
  // resize.
  if (body.contains("name")) {
    now = c.params.str("name");
    // A snapshot's new name without a dot gets the source prefix, so renaming `v1.a` to `b` gives
    // `v1.b`. The lock lives only inside this block, so it is released before `via1` runs.
    if (snapshots && now.find('.') == std::string::npos) {
      std::lock_guard<std::mutex> lk(c.arr.mu);
      auto s = c.arr.state.snaps.find(name);
      if (s != c.arr.state.snaps.end()) now = s->second.source + "." + now;
    }
    r = via1(c, faVolume, "PUT", {"volume", name}, {{"name", now}});
  } else if (body.contains("destroyed") && c.params.flag("destroyed")) {
    r = via1(c, faVolume, "DELETE", {"volume", name}, json::object());
  } else if (body.contains("destroyed")) {
    r = via1(c, faVolume, "PUT", {"volume", name}, {{"action", "recover"}});
  } else if (body.contains("provisioned") && !snapshots) {
    r = via1(c, faVolume, "PUT", {"volume", name}, {{"size", body["provisioned"]}});
  } else {
    return fa2Error("Invalid request.", name);
  }
  if (r.status != 200) return r;
  // The object is read back under its new name, so a renamed object is found.
  return render(c, {now}, snapshots);
}

Reply eradicate(Call& c) {
  std::string name;
  Reply err;
  if (!oneName(c, &name, &err)) return err;
  // Volumes and snapshots are both eradicated through the 1.x volume handler.
  Reply r = via1(c, faVolume, "DELETE", {"volume", name}, {{"eradicate", true}});
  if (r.status != 200) return r;
  return Reply{};  // no body, as arrays answer a DELETE
}

Reply createVolume(Call& c) {
  std::string name;
  Reply err;
  if (!oneName(c, &name, &err)) return err;
  const json& body = c.params.raw();
  json params = json::object();
  // A `source` object makes a copy from `source.name`, honouring `overwrite`, and takes precedence
  // over `provisioned`. With neither present, empty parameters are sent and the 1.x handler
  // decides.
  if (body.contains("source") && body["source"].is_object()) {
    params["source"] = body["source"].value("name", "");
    params["overwrite"] = c.params.flag("overwrite");
  } else if (body.contains("provisioned")) {
    params["size"] = body["provisioned"];
  }
  Reply r = via1(c, faVolume, "POST", {"volume", name}, params);
  if (r.status != 200) return r;
  return render(c, {name}, false);
}

Reply createSnapshots(Call& c) {
  std::vector<std::string> sources = names(c.params, "source_names");
  json params = {{"snap", true}, {"source", sources}};
  if (c.params.has("suffix")) params["suffix"] = c.params.str("suffix");
  Reply r = via1(c, faVolume, "POST", {"volume"}, params);
  if (r.status != 200) return r;
  std::vector<std::string> made;
  // The 1.x reply lists the snapshots it made, and `render` drops any name not present in the
  // state.
  for (const auto& s : json::parse(r.body)) made.push_back(s.value("name", ""));
  return render(c, made, true);
}

}  // namespace

// One-segment paths only. Each verb has its own handler, and any other verb is refused.
Reply fa2Volumes(Call& c) {
  if (c.seg.size() != 1) return fa2Error("Not found.", "volumes", 404);
  if (c.method == "GET") return listVolumes(c);
  if (c.method == "POST") return createVolume(c);
  if (c.method == "PATCH") return patch(c, false);
  if (c.method == "DELETE") return eradicate(c);
  return fa2Error("Invalid request.", "volumes");
}

Reply fa2VolumeSnapshots(Call& c) {
  if (c.seg.size() != 1) return fa2Error("Not found.", "volume-snapshots", 404);
  if (c.method == "GET") return listSnapshots(c);
  if (c.method == "POST") return createSnapshots(c);
  if (c.method == "PATCH") return patch(c, true);
  if (c.method == "DELETE") return eradicate(c);
  return fa2Error("Invalid request.", "volume-snapshots");
}

}  // namespace arraysim
