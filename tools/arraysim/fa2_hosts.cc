// FlashArray REST 2.x hosts, connections, ports, the array and pods.
#include <mutex>

#include "fa2.h"
#include "fa_objects.h"

namespace arraysim {

using nlohmann::json;

namespace {

// connection_count adds the volumes of the host's group: a host with 2 volumes in a group with 3
// counts 5. nameRef turns an empty group into null.
json host2(const ArrayState& st, const Host& h) {
  size_t count = h.volumes.size();
  if (auto g = st.hgroups.find(h.hgroup); g != st.hgroups.end()) count += g->second.volumes.size();
  return {{"name", h.name},        {"iqns", h.iqns},
          {"wwns", h.wwns},        {"nqns", json::array()},
          {"host_group", nameRef(h.hgroup)}, {"is_local", true},
          {"personality", nullptr}, {"connection_count", count}};
}

// The volume id and the protocol endpoint are always null.
json row(const std::string& host, const std::string& group, const std::string& volume, int lun) {
  return {{"host", nameRef(host)},
          {"host_group", nameRef(group)},
          {"volume", {{"name", volume}, {"id", nullptr}}},
          {"lun", lun},
          {"protocol_endpoint", {{"name", nullptr}, {"id", nullptr}}}};
}

// Every connection row: one per host, a group's rows one per member host
// (one row without a host for a group without members).
json allRows(const ArrayState& st) {
  json out = json::array();
  for (const auto& [hn, h] : st.hosts) {
    for (const auto& [v, lun] : h.volumes) out.push_back(row(hn, "", v, lun));
  }
  for (const auto& [gn, g] : st.hgroups) {
    for (const auto& [v, lun] : g.volumes) {
      bool any = false;
      for (const auto& [hn, h] : st.hosts) {
        if (h.hgroup != gn) continue;
        any = true;
        out.push_back(row(hn, gn, v, lun));
      }
      // A group with no member hosts still yields one row with a null host, so its connections are
      // listed.
      if (!any) out.push_back(row("", gn, v, lun));
    }
  }
  return out;
}

// An empty filter passes every row; a null name, such as the host of a memberless group's row,
// fails any non-empty filter.
bool listed(const std::vector<std::string>& list, const json& name) {
  if (list.empty()) return true;
  if (!name.is_string()) return false;
  for (const auto& n : list) {
    if (n == name.get<std::string>()) return true;
  }
  return false;
}

// The three filters combine with AND: host_names=h1 keeps h1's rows, both direct and through its
// group.
json rowsFor(const ArrayState& st, const Params& p) {
  auto vols = names(p, "volume_names");
  auto hosts = names(p, "host_names");
  auto groups = names(p, "host_group_names");
  json out = json::array();
  for (auto& r : allRows(st)) {
    if (listed(vols, r["volume"]["name"]) && listed(hosts, r["host"]["name"]) &&
        listed(groups, r["host_group"]["name"])) {
      out.push_back(std::move(r));
    }
  }
  return out;
}

// The one host (or group) and volume a connection request names.
bool target(Call& c, std::string* kind, std::string* name, std::string* volume, Reply* err) {
  auto hosts = names(c.params, "host_names");
  auto groups = names(c.params, "host_group_names");
  auto vols = names(c.params, "volume_names");
  // Exactly one host or group and exactly one volume are needed; kind is the 1.x family's segment
  // name.
  if (hosts.size() + groups.size() != 1 || vols.size() != 1) {
    *err = fa2Error("One host or host group and one volume are needed.", "connections");
    return false;
  }
  *kind = hosts.empty() ? "hgroup" : "host";
  *name = hosts.empty() ? groups[0] : hosts[0];
  *volume = vols[0];
  return true;
}

Reply connect(Call& c, bool remove) {
  std::string kind, name, volume;
  Reply err;
  if (!target(c, &kind, &name, &volume, &err)) return err;
  json params = json::object();
  // The lun is passed on unchanged from the raw parameters.
  if (c.params.has("lun")) params["lun"] = c.params.raw()["lun"];
  Reply r = via1(c, kind == "host" ? faHost : faHgroup, remove ? "DELETE" : "POST",
                 {kind, name, "volume", volume}, params);
  // A successful DELETE answers an empty default Reply; any failure returns the 1.x error as via1
  // converted it.
  if (r.status != 200 || remove) return r.status != 200 ? r : Reply{};
  // The rows are read under the array's mutex once the change is made, filtered by the same
  // parameters.
  std::lock_guard<std::mutex> lk(c.arr.mu);
  return fa2Items(rowsFor(c.arr.state, c.params));
}

Reply createHost(Call& c) {
  auto list = names(c.params, "names");
  if (list.size() != 1) return fa2Error("Exactly one name is needed.", "names");
  const json& body = c.params.raw();
  // The 2.x wwns and iqns default to empty arrays and become the 1.x wwnlist and iqnlist.
  json params = {{"wwnlist", body.value("wwns", json::array())},
                 {"iqnlist", body.value("iqns", json::array())}};
  Reply r = via1(c, faHost, "POST", {"host", list[0]}, params);
  if (r.status != 200) return r;
  std::lock_guard<std::mutex> lk(c.arr.mu);
  // Answers the new host as one 2.x item, read back from the state.
  return fa2Items(json::array({host2(c.arr.state, c.arr.state.hosts.at(list[0]))}));
}

// "52:4A:93:70:11:22:33:00" from 16 hex digits.
std::string colons(const std::string& wwn) {
  std::string out;
  for (size_t i = 0; i < wwn.size(); ++i) {
    // A colon goes before every pair after the first: "524A93" gives "52:4A:93"; an odd length
    // leaves a single final digit.
    if (i > 0 && i % 2 == 0) out += ':';
    out += wwn[i];
  }
  return out;
}

}  // namespace

Reply fa2Hosts(Call& c) {
  if (c.method == "POST") return createHost(c);
  if (c.method != "GET") return fa2Error("Invalid request.", "hosts");
  std::lock_guard<std::mutex> lk(c.arr.mu);
  const ArrayState& st = c.arr.state;
  json items = json::array();
  auto wanted = names(c.params, "names");
  // Named hosts are answered in the order given; the first unknown name fails the whole request.
  for (const auto& n : wanted) {
    auto it = st.hosts.find(n);
    if (it == st.hosts.end()) return fa2Error("Host does not exist.", n);
    items.push_back(host2(st, it->second));
  }
  if (wanted.empty()) {
    for (const auto& [n, h] : st.hosts) items.push_back(host2(st, h));
  }
  return fa2Page(items, c.params, st.cfg.page_size);
}

json fa2ConnectionRows(const ArrayState& st, const Params& p) { return rowsFor(st, p); }

Reply fa2Connections(Call& c) {
  // More than one volume goes to fa2ConnectMany; a single volume is handled by connect.
  if (c.method == "POST" && names(c.params, "volume_names").size() > 1) return fa2ConnectMany(c);
  if (c.method == "POST") return connect(c, false);
  if (c.method == "DELETE") return connect(c, true);
  if (c.method != "GET") return fa2Error("Invalid request.", "connections");
  std::lock_guard<std::mutex> lk(c.arr.mu);
  const ArrayState& st = c.arr.state;
  // Only volume names are checked for existence; unknown host or group names simply match no rows.
  for (const auto& v : names(c.params, "volume_names")) {
    if (!st.volumes.count(v)) return fa2Error(kVolumeMissing, v);
  }
  return fa2Page(rowsFor(st, c.params), c.params, st.cfg.page_size);
}

Reply fa2Ports(Call& c) {
  if (c.method != "GET") return fa2Error("Invalid request.", "ports");
  std::lock_guard<std::mutex> lk(c.arr.mu);
  json items = json::array();
  // Empty strings become JSON null.
  auto orNull = [](const std::string& s) { return s.empty() ? json(nullptr) : json(s); };
  for (const auto& p : c.arr.state.ports) {
    // The WWN gets colons between its digit pairs; an empty WWN stays empty and so becomes null.
    items.push_back({{"name", p.name},
                     {"wwn", orNull(colons(p.wwn))},
                     {"iqn", orNull(p.iqn)},
                     {"nqn", nullptr},
                     {"portal", orNull(p.portal)},
                     {"failover", nullptr}});
  }
  return fa2Page(items, c.params, c.arr.cfg().page_size);
}

Reply fa2Arrays(Call& c) {
  if (c.method != "GET") return fa2Error("Invalid request.", "arrays");
  const ArrayConfig& cfg = c.arr.cfg();
  // A single-item page built from the array's configuration alone.
  return fa2Page(json::array({{{"name", cfg.name},
                               {"id", cfg.id},
                               {"version", cfg.version},
                               {"os", "Purity//FA"}}}),
                 c.params, cfg.page_size);
}

Reply fa2Pods(Call& c) {
  if (c.method != "GET") return fa2Error("Invalid request.", "pods");
  json items = json::array();
  // Each named pod is fetched through the 1.x GET and reshaped, and any failure aborts the
  // request; without names the page is empty.
  for (const auto& n : names(c.params, "names")) {
    Reply r = via1(c, faPod, "GET", {"pod", n}, json::object());
    if (r.status != 200) return r;
    json pod = json::parse(r.body);
    json arrays = json::array();
    for (const auto& a : pod["arrays"]) {
      arrays.push_back({{"name", a["name"]},
                        {"id", a["array_id"]},
                        {"status", a["status"]},
                        {"mediator_status", a["mediator_status"]},
                        {"frozen_at", nullptr}});
    }
    items.push_back({{"name", pod["name"]},
                     {"source", nameRef("")},
                     {"arrays", arrays},
                     {"array_count", arrays.size()}});
  }
  return fa2Page(items, c.params, c.arr.cfg().page_size);
}

}  // namespace arraysim
