// FlashArray REST 2.x protection groups, their volume and target members,
// and protection-group snapshots.
#include <mutex>

#include "fa2.h"
#include "fa_objects.h"

namespace arraysim {

using nlohmann::json;

namespace {

const char kGroupMissing[] = "Protection group does not exist.";
const char kPgSnapMissing[] = "Protection group snapshot does not exist.";

// Renders one protection group in the 2.x shape. `is_local` is true only when the group's source
// equals this array's configured name. The four counts are the sizes of the member containers.
// `time_remaining` is null here even for a destroyed group, unlike snapshots and volumes.
json group2(const ArrayState& st, const PGroup& g) {
  return {{"name", g.name},
          {"source", nameRef(g.source)},
          {"is_local", g.source == st.cfg.name},
          {"destroyed", g.destroyed},
          {"pod", nameRef(podOf(g.name))},
          {"volume_count", g.volumes.size()},
          {"host_count", g.hosts.size()},
          {"host_group_count", g.hgroups.size()},
          {"target_count", g.targets.size()},
          {"time_remaining", nullptr}};
}

// `created` is kept in seconds and sent in milliseconds, so 12 becomes 12000. `source` names the
// owning group, and the pod is taken from the group's name, not the snapshot's.
json pgsnap2(const ArrayState& st, const PgSnap& s) {
  (void)st;
  return {{"name", s.name},
          {"source", nameRef(s.group)},
          {"suffix", s.suffix},
          {"created", s.created * 1000},
          {"destroyed", s.destroyed},
          {"time_remaining", remainingMs(s.destroyed, s.destroyed_at)},
          {"pod", nameRef(podOf(s.group))}};
}

// With no `destroyed` parameter both live and destroyed objects pass. With `destroyed=false`, only
// live ones pass.
bool shown(const Params& p, bool destroyed) {
  return !p.has("destroyed") || p.flag("destroyed") == destroyed;
}

// Named groups are returned whatever their destroyed state and the filter, and the first unknown
// name fails the whole request. Only a request without names walks every group and applies both
// the `destroyed` parameter and the filter.
Reply listGroups(Call& c) {
  std::vector<FilterTerm> terms;
  // The filter is parsed before the lock is taken, so a bad filter is refused without touching the
  // array state.
  if (c.params.has("filter")) {
    auto f = parseFilter(c.params.str("filter"));
    if (!f) return fa2Error("Invalid filter.", c.params.str("filter"));
    terms = *f;
  }
  // The lock stays held until the page is built, so rendering and paging see one consistent state.
  std::lock_guard<std::mutex> lk(c.arr.mu);
  const ArrayState& st = c.arr.state;
  json items = json::array();
  auto wanted = names(c.params, "names");
  for (const auto& n : wanted) {
    auto it = st.pgroups.find(n);
    if (it == st.pgroups.end()) return fa2Error(kGroupMissing, n);
    items.push_back(group2(st, it->second));
  }
  if (wanted.empty()) {
    for (const auto& [n, g] : st.pgroups) {
      json j = group2(st, g);
      if (shown(c.params, g.destroyed) && matchesFilter(j, terms)) items.push_back(std::move(j));
    }
  }
  return fa2Page(items, c.params, st.cfg.page_size);
}

// GET protection-groups/volumes or /targets of the groups named.
Reply listMembers(Call& c, bool targets) {
  // An unknown group name fails the whole request, even after earlier groups were listed. With no
  // `group_names` at all, the page is empty.
  std::lock_guard<std::mutex> lk(c.arr.mu);
  const ArrayState& st = c.arr.state;
  json items = json::array();
  for (const auto& n : names(c.params, "group_names")) {
    auto it = st.pgroups.find(n);
    if (it == st.pgroups.end()) return fa2Error(kGroupMissing, n);
    const PGroup& g = it->second;
    // Target rows carry the target's `allowed` flag; volume rows have only the group and the
    // member.
    if (targets) {
      for (const auto& t : g.targets) {
        items.push_back({{"group", nameRef(n)}, {"member", nameRef(t.name)}, {"allowed", t.allowed}});
      }
    } else {
      for (const auto& v : g.volumes) items.push_back({{"group", nameRef(n)}, {"member", nameRef(v)}});
    }
  }
  return fa2Page(items, c.params, st.cfg.page_size);
}

// Yields the empty string for zero names or for more than one, and callers treat that as a
// refusal. A real name is never empty, because `names` drops empty entries.
std::string oneGroup(const Params& p) {
  auto list = names(p, "group_names");
  return list.size() == 1 ? list[0] : "";
}

// POST/DELETE protection-groups/volumes, POST protection-groups/targets,
// PATCH protection-groups/targets {"allowed"} (on the target array).
Reply changeMembers(Call& c, bool targets) {
  const std::string group = oneGroup(c.params);
  if (group.empty()) return fa2Error("Exactly one group name is needed.", "group_names");
  auto members = names(c.params, "member_names");
  json params;
  // Only these verb pairs are accepted: PATCH on targets, POST on either kind, DELETE on volumes.
  // For example, DELETE on targets or PATCH on volumes reaches the final refusal.
  if (c.method == "PATCH" && targets) {
    params = {{"allowed", c.params.flag("allowed")}};
  } else if (c.method == "POST") {
    params = {{targets ? "addtargetlist" : "addvollist", members}};
  } else if (c.method == "DELETE" && !targets) {
    params = {{"remvollist", members}};
  } else {
    return fa2Error("Invalid request.", group);
  }
  // The change is made by the 1.x protection-group handler, so its validation applies. `via1`
  // already turns a 1.x failure into a 2.x error, which is passed on unchanged.
  Reply r = via1(c, faPgroup, "PUT", {"pgroup", group}, params);
  if (r.status != 200) return r;
  // A successful DELETE answers with an empty reply and no items.
  if (c.method == "DELETE") return Reply{};
  json items = json::array();
  std::lock_guard<std::mutex> lk(c.arr.mu);
  const PGroup& g = c.arr.state.pgroups.at(group);
  // For targets the reply lists every target of the group, not only those just added or changed.
  // For volumes it echoes the requested member names rather than reading them back from the group.
  if (targets) {
    for (const auto& t : g.targets) {
      items.push_back({{"group", nameRef(group)}, {"member", nameRef(t.name)}, {"allowed", t.allowed}});
    }
  } else {
    for (const auto& m : members) items.push_back({{"group", nameRef(group)}, {"member", nameRef(m)}});
  }
  return fa2Items(items);
}

// Creation goes through a 1.x POST with no parameters. The new group is then read back from the
// state under the lock, so the reply shows what was actually stored.
Reply createGroup(Call& c) {
  auto list = names(c.params, "names");
  if (list.size() != 1) return fa2Error("Exactly one name is needed.", "names");
  Reply r = via1(c, faPgroup, "POST", {"pgroup", list[0]}, json::object());
  if (r.status != 200) return r;
  std::lock_guard<std::mutex> lk(c.arr.mu);
  return fa2Items(json::array({group2(c.arr.state, c.arr.state.pgroups.at(list[0]))}));
}

Reply listSnaps(Call& c) {
  std::lock_guard<std::mutex> lk(c.arr.mu);
  const ArrayState& st = c.arr.state;
  json items = json::array();
  auto wanted = names(c.params, "names");
  auto sources = names(c.params, "source_names");
  // Named snapshots must all exist, but unlike named groups they are still subject to the
  // `destroyed` parameter.
  for (const auto& n : wanted) {
    auto it = st.pgsnaps.find(n);
    if (it == st.pgsnaps.end()) return fa2Error(kPgSnapMissing, n);
    if (shown(c.params, it->second.destroyed)) items.push_back(pgsnap2(st, it->second));
  }
  // `source_names` is honoured only when no names were given: the loop stops at once if `wanted`
  // is non-empty.
  for (const auto& [n, s] : st.pgsnaps) {
    if (!wanted.empty()) break;
    // Sources are compared exactly with the owning group's name. An unknown source name matches
    // nothing and raises no error.
    bool mine = sources.empty() || std::find(sources.begin(), sources.end(), s.group) != sources.end();
    if (mine && shown(c.params, s.destroyed)) items.push_back(pgsnap2(st, s));
  }
  return fa2Page(items, c.params, st.cfg.page_size);
}

Reply changeSnap(Call& c) {
  auto list = names(c.params, "names");
  if (list.size() != 1) return fa2Error("Exactly one name is needed.", "names");
  const std::string& name = list[0];
  Reply r;
  // DELETE eradicates through the 1.x handler and answers with an empty reply on success.
  if (c.method == "DELETE") {
    r = via1(c, faPgroup, "DELETE", {"pgroup", name}, {{"eradicate", true}});
    return r.status != 200 ? r : Reply{};
  }
  // Any other method must carry `destroyed` in its body. A true value destroys through a 1.x
  // DELETE without eradication, and a false one recovers through a PUT. Other changes, such as a
  // rename, are refused.
  if (!c.params.raw().contains("destroyed")) return fa2Error("Invalid request.", name);
  r = c.params.flag("destroyed")
          ? via1(c, faPgroup, "DELETE", {"pgroup", name}, json::object())
          : via1(c, faPgroup, "PUT", {"pgroup", name}, {{"action", "recover"}});
  if (r.status != 200) return r;
  std::lock_guard<std::mutex> lk(c.arr.mu);
  return fa2Items(json::array({pgsnap2(c.arr.state, c.arr.state.pgsnaps.at(name))}));
}

Reply createSnap(Call& c) {
  json params = {{"snap", true},
                 {"source", names(c.params, "source_names")},
                 {"replicate_now", c.params.flag("replicate_now")},
                 {"replicate", c.params.flag("replicate")}};
  // The suffix is passed on only when given.
  if (c.params.has("suffix")) params["suffix"] = c.params.str("suffix");
  Reply r = via1(c, faPgroup, "POST", {"pgroup"}, params);
  if (r.status != 200) return r;
  std::lock_guard<std::mutex> lk(c.arr.mu);
  json items = json::array();
  // The 1.x reply is read as an array of objects with a `name` field. Each name is looked up in
  // the state, and any name not found there is left out of the reply.
  for (const auto& s : json::parse(r.body)) {
    auto it = c.arr.state.pgsnaps.find(s.value("name", ""));
    if (it != c.arr.state.pgsnaps.end()) items.push_back(pgsnap2(c.arr.state, it->second));
  }
  return fa2Items(items);
}

}  // namespace

// Two-segment paths reach the member handlers: GET lists members, and any other method tries a
// change. Other multi-segment paths get 404. On the collection itself only GET and POST are
// served.
Reply fa2PGroups(Call& c) {
  if (c.seg.size() == 2 && (c.seg[1] == "volumes" || c.seg[1] == "targets")) {
    const bool targets = c.seg[1] == "targets";
    return c.method == "GET" ? listMembers(c, targets) : changeMembers(c, targets);
  }
  if (c.seg.size() != 1) return fa2Error("Not found.", "protection-groups", 404);
  if (c.method == "GET") return listGroups(c);
  if (c.method == "POST") return createGroup(c);
  return fa2Error("Invalid request.", "protection-groups");
}

Reply fa2PgSnaps(Call& c) {
  if (c.seg.size() != 1) return fa2Error("Not found.", "protection-group-snapshots", 404);
  if (c.method == "GET") return listSnaps(c);
  if (c.method == "POST") return createSnap(c);
  // Every method other than GET and POST, including PUT, goes to `changeSnap`, which does its own
  // method checks.
  return changeSnap(c);
}

}  // namespace arraysim
