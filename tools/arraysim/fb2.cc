// FlashBlade REST 2.x on the same state as REST 1.5. Snapshot changes go
// through the 1.5 family (same rules and texts); answers carry 2.x shapes:
// references as objects (owner, source), NFS as v3_enabled/v4_1_enabled,
// listings as pages with a top-level continuation token. A snapshot POST
// without source_names snapshots every live file system, as blades do.
#include <algorithm>
#include <mutex>

#include "fa2.h"
#include "handlers.h"

namespace arraysim {

using nlohmann::json;

namespace {

// A page of a listing as a blade answers it (no more_items_remaining).
Reply fbPage(const json& items, const Params& p, int page_size) {
  // Lets fa2Page cut the page and check the paging parameters; its error replies pass through
  // unchanged, and only a 200 body is reshaped.
  Reply r = fa2Page(items, p, page_size);
  if (r.status != 200) return r;
  // total_item_count is set to the size of the whole filtered list, not of this page: 25 items
  // with a page size of 10 still report 25.
  json body = json::parse(r.body);
  body.erase("more_items_remaining");
  body["total_item_count"] = items.size();
  return jsonReply(body);
}

// True with terms left empty when no filter is given, or when the filter parses; false only for a
// filter that parseFilter rejects, which callers answer as an invalid filter.
bool filtered(const Params& p, std::vector<FilterTerm>* terms) {
  if (!p.has("filter")) return true;
  auto f = parseFilter(p.str("filter"));
  if (!f) return false;
  *terms = *f;
  return true;
}

json fs2(const FileSystem& f) {
  return {{"name", f.name},
          {"id", "fs-" + f.name},
          {"created", f.created_ms},
          {"provisioned", f.provisioned},
          {"destroyed", f.destroyed},
          {"time_remaining", nullptr},
          {"snapshot_directory_enabled", true},
          {"writable", true},
          {"nfs",
           {{"v3_enabled", f.nfs}, {"v4_1_enabled", f.nfs_v4_1}, {"rules", "*(rw,no_root_squash)"}}},
          {"smb", {{"enabled", false}}},
          {"http", {{"enabled", false}}},
          {"source", {{"name", nullptr}, {"id", nullptr}, {"is_local", true}}}};
}

// A 1.5 snapshot object in its 2.x shape.
json snap2(const json& one) {
  // Both references are built from the 1.5 source name. A snapshot fs1.3 of fs1 gets owner and
  // source {name fs1, id fs-fs1} and id snap-fs1.3, and source_destroyed is renamed
  // owner_destroyed.
  json out = one;
  const std::string source = one.value("source", "");
  out["owner"] = {{"name", source}, {"id", "fs-" + source}, {"resource_type", "file-systems"}};
  out["source"] = {{"name", source}, {"id", "fs-" + source}, {"is_local", true},
                   {"display_name", source}, {"resource_type", "file-systems"}};
  out["owner_destroyed"] = one.value("source_destroyed", false);
  out.erase("source_destroyed");
  out["id"] = "snap-" + one.value("name", "");
  return out;
}

// Runs the 1.5 snapshot family; a success's items in their 2.x shape.
Reply via15(Call& c, const std::string& method, const json& params, json* items) {
  // The 1.5 handler is called directly with a fresh Call naming its resource, so fbFsSnapshots
  // takes the array lock itself; callers here must not be holding it.
  Call one{c.arr, c.fleet, method, {"file-system-snapshots"}, Params::parse("", params.dump())};
  Reply r = fbFsSnapshots(one);
  // Errors keep the 1.5 status and texts.
  if (r.status != 200) return r;
  // Parsed without exceptions; a body that isn't an object with items leaves the list empty.
  json body = json::parse(r.body, nullptr, false);
  *items = json::array();
  if (body.is_object() && body.contains("items")) {
    for (const auto& s : body["items"]) items->push_back(snap2(s));
  }
  return r;
}

// Comma-joins names as the 1.5 list parameters take them: {a, b} gives "a,b", and no names give an
// empty string.
std::string joined(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& n : list) out += (out.empty() ? "" : ",") + n;
  return out;
}

Reply listSnaps(Call& c) {
  std::vector<FilterTerm> terms;
  // The filter is checked here and applied after the 2.x reshape, so its terms see fields such as
  // owner and owner_destroyed; the 1.5 call gets no filter.
  if (!filtered(c.params, &terms)) return fbError("Invalid filter.", c.params.str("filter"));
  json q = json::object();
  // 2.x parameter names are mapped to their 1.5 counterparts; matching and missing-name errors are
  // then decided by the 1.5 listing.
  if (auto n = names(c.params, "names"); !n.empty()) q["names"] = joined(n);
  if (auto n = names(c.params, "names_or_owner_names"); !n.empty()) q["names_or_sources"] = joined(n);
  if (auto n = names(c.params, "source_names"); !n.empty()) q["sources"] = joined(n);
  json items;
  Reply r = via15(c, "GET", q, &items);
  if (r.status != 200) return r;
  json kept = json::array();
  for (const auto& s : items) {
    if (matchesFilter(s, terms)) kept.push_back(s);
  }
  return fbPage(kept, c.params, c.arr.cfg().page_size);
}

Reply createSnaps(Call& c) {
  std::vector<std::string> sources = names(c.params, "source_names");
  // The lock is held only while collecting live file systems and is released at the end of this
  // block, before via15 takes it again.
  if (sources.empty()) {
    std::lock_guard<std::mutex> lk(c.arr.mu);
    for (const auto& [n, f] : c.arr.state.file_systems) {
      if (!f.destroyed) sources.push_back(n);
    }
  }
  // Only an explicit source_names list is limited to one source. The implicit all-file-systems
  // list may hold several, and the 1.5 create makes either all of them or none.
  if (sources.size() > 1 && c.params.has("source_names")) {
    return fbError("Cannot process more than one source at a time", "source_names");
  }
  json q = {{"sources", joined(sources)}};
  if (c.params.has("suffix")) q["suffix"] = c.params.str("suffix");
  json items;
  Reply r = via15(c, "POST", q, &items);
  return r.status == 200 ? fa2Items(items) : r;
}

Reply changeSnap(Call& c) {
  std::vector<std::string> named = names(c.params, "names");
  // Zero or several names are refused before the 1.5 family is reached.
  if (named.size() != 1) return fbError("Exactly one name is required.", "names");
  json q = {{"name", named[0]}};
  // Only PATCH carries destroyed; DELETE maps to the 1.5 eradicate, which needs just the name.
  if (c.method == "PATCH" && c.params.has("destroyed")) q["destroyed"] = c.params.flag("destroyed");
  json items;
  Reply r = via15(c, c.method, q, &items);
  // A DELETE success returns the 1.5 reply as it is, with its empty object body.
  if (r.status != 200 || c.method == "DELETE") return r;
  return fa2Items(items);
}

}  // namespace

Reply fb2Arrays(Call& c) {
  // Same array item as REST 1.5, served as a 2.x page of one.
  if (c.method != "GET" || c.seg.size() != 1) return fbError("Invalid request.", "arrays");
  const ArrayConfig& cfg = c.arr.cfg();
  json item = {{"name", cfg.name},       {"id", cfg.id},
               {"os", "Purity//FB"},     {"version", cfg.version},
               {"revision", "202401010000+arraysim"}, {"time", nowMillis()}};
  return fbPage(json::array({item}), c.params, c.arr.cfg().page_size);
}

Reply fb2FileSystems(Call& c) {
  if (c.method != "GET" || c.seg.size() != 1) return fbError("Invalid request.", "file-systems");
  std::vector<FilterTerm> terms;
  if (!filtered(c.params, &terms)) return fbError("Invalid filter.", c.params.str("filter"));
  std::lock_guard<std::mutex> lk(c.arr.mu);
  const ArrayState& st = c.arr.state;
  json items = json::array();
  auto add = [&](const FileSystem& f) {
    json j = fs2(f);
    if (matchesFilter(j, terms)) items.push_back(std::move(j));
  };
  // With names, each one must exist and items follow the requested order; the first unknown name
  // ends the call with an error.
  std::vector<std::string> wanted = names(c.params, "names");
  if (wanted.empty()) {
    for (const auto& [n, f] : st.file_systems) add(f);
  }
  for (const auto& n : wanted) {
    auto it = st.file_systems.find(n);
    if (it == st.file_systems.end()) return fbError("File system does not exist.", n);
    add(it->second);
  }
  return fbPage(items, c.params, st.cfg.page_size);
}

Reply fb2NetworkInterfaces(Call& c) {
  if (c.method != "GET" || c.seg.size() != 1) {
    return fbError("Invalid request.", "network-interfaces");
  }
  std::lock_guard<std::mutex> lk(c.arr.mu);
  std::vector<std::string> wanted = names(c.params, "names");
  json items = json::array();
  // Unlike file systems, unknown names are skipped without an error, and items keep the interface
  // order of the state.
  for (const auto& n : c.arr.state.netifs) {
    if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), n.name) == wanted.end()) continue;
    items.push_back({{"name", n.name},         {"id", "nic-" + n.name},
                     {"address", n.address},   {"enabled", true},
                     {"gateway", nullptr},     {"netmask", "255.255.255.0"},
                     {"mtu", 1500},            {"vlan", 0},
                     {"services", n.services}, {"subnet", nullptr},
                     {"type", "vip"}});
  }
  return fbPage(items, c.params, c.arr.state.cfg.page_size);
}

Reply fb2FsSnapshots(Call& c) {
  // No lock is taken here: each branch reaches fbFsSnapshots, which locks the array, and
  // createSnaps holds the lock only briefly before that.
  if (c.seg.size() != 1) return fbError("Invalid request.", "file-system-snapshots");
  if (c.method == "GET") return listSnaps(c);
  if (c.method == "POST") return createSnaps(c);
  if (c.method == "PATCH" || c.method == "DELETE") return changeSnap(c);
  return fbError("Invalid request.", "file-system-snapshots");
}

}  // namespace arraysim
