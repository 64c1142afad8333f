// FlashArray REST 2.x: hosts, connections, protection groups and their
// snapshots, ports, the array and pods.
#include "FlashArrayWire2.h"
#include "RestJson.h"
#include "RestText.h"

using rest2::errorList;
using rest2::filterEq;
using rest2::nameList;
using rest2::refName;

namespace {

// Method codes passed to send and writeItems as KXSnapRESTAPI::sendReq expects them; this file
// uses only these four.
enum Method { kGet = 0, kPost = 1, kDelete = 3, kPatch = 4 };

// Names of another array ("PEER:name") in connection rows of a stretched
// pod's volume.
bool remote(const std::string* name) {
  // A null name counts as local. Any colon marks another array's name: "PEER:host1" is remote,
  // "host1" is not.
  return name != nullptr && name->find(':') != std::string::npos;
}

// Shared by connectVolume and disconnectVolume, both names percent-encoded. For example,
// group=false, name "h1" and volume "v1" give "connections?host_names=h1&volume_names=v1".
std::string connectionQuery(bool group, const std::string& name, const std::string& volume) {
  return std::string(group ? "connections?host_group_names=" : "connections?host_names=") +
         urlEncodeName(name) + "&volume_names=" + urlEncodeName(volume);
}

// The 1.x answer of a disconnection, built from the arguments alone because the DELETE may answer
// without a body.
jsonxx::Object connectionAnswer(const std::string& name, const std::string& volume) {
  jsonxx::Object out;
  out.import("name", name);
  out.import("vol", volume);
  return out;
}

// The "member" names of group member rows.
jsonxx::Array memberNames(const jsonxx::Array& rows) {
  // Rows that are not objects, or that carry no "member" name, are skipped. The result is a plain
  // list of names.
  jsonxx::Array out;
  for (const jsonxx::Value& v : rows.values()) {
    if (!v.is<jsonxx::Object>()) continue;
    if (const std::string* name = refName(v.get<jsonxx::Object>(), "member")) out << *name;
  }
  return out;
}

// Each member row becomes {"name", "allowed"}. "allowed" is copied only when the row holds it;
// rows without a member name are dropped.
jsonxx::Array targetList(const jsonxx::Array& rows) {
  jsonxx::Array out;
  for (const jsonxx::Value& v : rows.values()) {
    if (!v.is<jsonxx::Object>()) continue;
    const jsonxx::Object& row = v.get<jsonxx::Object>();
    const std::string* name = refName(row, "member");
    if (name == nullptr) continue;
    jsonxx::Object target;
    target.import("name", *name);
    if (const jsonxx::Value* allowed = memberValue(row, "allowed")) target.import("allowed", *allowed);
    out << target;
  }
  return out;
}

// A count member that says there is nothing to read.
bool countIsZero(const jsonxx::Object& item, const char* key) {
  // An absent or non-number count is not zero, so the caller still reads the listing: a doubt
  // costs a request rather than reporting an empty list.
  return item.has<jsonxx::Number>(key) && item.get<jsonxx::Number>(key) == 0;
}

bool isDestroyed(const jsonxx::Object& item) {
  // Only a boolean true counts. A missing member or one of another type reads as live.
  return item.has<jsonxx::Boolean>("destroyed") && item.get<jsonxx::Boolean>("destroyed");
}

}  // namespace

bool FlashArrayWire2::listHosts(std::string& response) {
  jsonxx::Array items;
  // Every page of hosts is read. A paging failure leaves getItems' error in response.
  if (!getItems("hosts", items, response)) return false;
  jsonxx::Array out;
  for (const jsonxx::Value& v : items.values()) {
    if (!v.is<jsonxx::Object>()) continue;
    const jsonxx::Object& host = v.get<jsonxx::Object>();
    // Hosts of another array are listed as ARRAY:host, not ours to use.
    if (host.has<jsonxx::Boolean>("is_local") && !host.get<jsonxx::Boolean>("is_local")) continue;
    out << rest2::hostView(host);
  }
  response = out.json();
  return true;
}

// writeItems fails when the answer holds no items, so item 0 exists here. The answer's name,
// volume and lun come from the array's row, not from the arguments, and each is left out when the
// row lacks it.
bool FlashArrayWire2::connectVolume(bool group, const std::string& name, const std::string& volume,
                                    std::string& response) {
  jsonxx::Array items;
  if (!writeItems(kPost, connectionQuery(group, name, volume), "", items, response)) return false;
  const jsonxx::Object& row = items.get<jsonxx::Object>(0);
  const std::string* got = refName(row, group ? "host_group" : "host");
  const std::string* vol = refName(row, "volume");
  jsonxx::Object out;
  if (got != nullptr) out.import("name", *got);
  if (vol != nullptr) out.import("vol", *vol);
  if (const jsonxx::Value* lun = memberValue(row, "lun")) out.import("lun", *lun);
  response = out.json();
  return true;
}

// Always returns true: only `connected` tells which volumes the array confirmed. A failed batch's
// error text goes to `ignored` and is dropped.
bool FlashArrayWire2::connectVolumes(bool group, const std::string& name,
                                     const std::vector<std::string>& volumes,
                                     std::set<std::string>& connected) {
  // The prefix is built once. Each batch from nameBatches is appended after "volume_names=" as an
  // already-encoded comma list.
  const std::string query = std::string(group ? "connections?host_group_names="
                                              : "connections?host_names=") +
                            urlEncodeName(name) + "&volume_names=";
  for (const std::string& list : nameBatches(volumes)) {
    jsonxx::Array rows;
    std::string ignored;
    if (!writeItems(kPost, query + list, "", rows, ignored)) continue;
    for (const jsonxx::Value& v : rows.values()) {
      if (!v.is<jsonxx::Object>()) continue;
      const jsonxx::Object& row = v.get<jsonxx::Object>();
      const std::string* to = refName(row, group ? "host_group" : "host");
      const std::string* volume = refName(row, "volume");
      // Only rows naming this very host or group count, so a row for another host does not confirm
      // its volume.
      if (to != nullptr && volume != nullptr && *to == name) connected.insert(*volume);
    }
  }
  return true;
}

bool FlashArrayWire2::connectionRows(const std::string& volume, jsonxx::Array& rows,
                                     std::string& response) {
  // The cached rows serve one repeat for the same volume, and clearing rowsVolume_ makes the next
  // call fetch again. For example, connectionsOf("v1", false) then connectionsOf("v1", true) sends
  // one GET, and a third call sends another.
  if (!rowsVolume_.empty() && rowsVolume_ == volume) {
    rows = rows_;
    rowsVolume_.clear();
    return true;
  }
  if (!getItems("connections?volume_names=" + urlEncodeName(volume), rows, response)) {
    return false;
  }
  // The fresh rows are kept so the other view (hosts or groups) of the same volume can follow
  // without a request.
  rows_ = rows;
  rowsVolume_ = volume;
  return true;
}

// A row goes to the groups view only when it names a host group, and to the hosts view only when
// it names a host but no group. Rows naming another array are dropped. For example, {host: h1,
// host_group: g1} appears only with groups=true, as hgroup g1 and host h1; {host_group: g1} alone
// gives host null.
jsonxx::Array FlashArrayWire2::connectionView(const jsonxx::Array& rows, bool groups,
                                              const std::string& volume) {
  jsonxx::Array out;
  for (const jsonxx::Value& v : rows.values()) {
    if (!v.is<jsonxx::Object>()) continue;
    const jsonxx::Object& row = v.get<jsonxx::Object>();
    const std::string* host = refName(row, "host");
    const std::string* group = refName(row, "host_group");
    if ((group != nullptr) != groups || remote(host) || remote(group)) continue;
    if (!groups && host == nullptr) continue;
    jsonxx::Object one;
    // The row's own volume name wins; the argument fills in for rows that carry none.
    one.import("name", refName(row, "volume") ? *refName(row, "volume") : volume);
    if (groups) one.import("hgroup", *group);
    one.import("host", host ? jsonxx::Value(*host) : jsonxx::Value(jsonxx::Null()));
    if (const jsonxx::Value* lun = memberValue(row, "lun")) one.import("lun", *lun);
    out << one;
  }
  return out;
}

bool FlashArrayWire2::connectionsOf(const std::string& volume, bool groups,
                                    std::string& response) {
  jsonxx::Array rows;
  if (!connectionRows(volume, rows, response)) return false;
  // The view is rebuilt from the rows on each call, so both calls of a cached pair filter the same
  // rows differently.
  response = connectionView(rows, groups, volume).json();
  return true;
}

bool FlashArrayWire2::disconnectVolume(bool group, const std::string& name,
                                       const std::string& volume, std::string& response) {
  // emptyOk lets the DELETE answer without a body.
  if (!send(kDelete, connectionQuery(group, name, volume), "", response, true)) return false;
  response = connectionAnswer(name, volume).json();
  return true;
}

bool FlashArrayWire2::getGroup(const std::string& group, std::string& response) {
  jsonxx::Array items;
  // Only live groups are matched by exact name, so a destroyed group reads as absent and an empty
  // list is the 1.x "does not exist" error.
  if (!getItems("protection-groups?destroyed=false&filter=" + filterEq("name", group), items,
                response)) {
    return false;
  }
  if (items.empty() || !items.values()[0].is<jsonxx::Object>()) {
    response = errorList("Protection group does not exist.", group);
    return false;
  }
  const jsonxx::Object item = items.get<jsonxx::Object>(0);
  jsonxx::Array volumes, targets;
  const std::string query = "?group_names=" + urlEncodeName(group);
  // The member and target listings are read only when their count is not known to be zero. For
  // example, volume_count 0 skips the GET and leaves `volumes` empty, giving "volumes": [].
  if (!countIsZero(item, "volume_count") &&
      !getItems("protection-groups/volumes" + query, volumes, response)) {
    return false;
  }
  if (!countIsZero(item, "target_count") &&
      !getItems("protection-groups/targets" + query, targets, response)) {
    return false;
  }
  jsonxx::Object out;
  if (const jsonxx::Value* name = memberValue(item, "name")) out.import("name", *name);
  if (const std::string* source = refName(item, "source")) out.import("source", *source);
  out.import("volumes", memberNames(volumes));
  out.import("targets", targetList(targets));
  response = out.json();
  return true;
}

// Three requests in order: create the group, add the volumes, then add the target. A failure in a
// later step returns false with the group already created and that step's error in response.
bool FlashArrayWire2::createGroup(const std::vector<std::string>& volumes,
                                  const std::string& target, const std::string& group,
                                  std::string& response) {
  jsonxx::Array items;
  if (!writeItems(kPost, "protection-groups?names=" + urlEncodeName(group), "", items, response)) {
    return false;
  }
  const jsonxx::Object item = items.get<jsonxx::Object>(0);
  const std::string query = "?group_names=" + urlEncodeName(group) + "&member_names=";
  jsonxx::Array members;
  // `members` is only a receptacle; the volume and target answers are not read, just required to
  // hold items.
  if (!volumes.empty() && !writeItems(kPost, "protection-groups/volumes" + query + nameList(volumes),
                                      "", members, response)) {
    return false;
  }
  if (!target.empty() && !writeItems(kPost, "protection-groups/targets" + query +
                                                urlEncodeName(target), "", members, response)) {
    return false;
  }
  jsonxx::Object out;
  if (const jsonxx::Value* name = memberValue(item, "name")) out.import("name", *name);
  if (const std::string* source = refName(item, "source")) out.import("source", *source);
  response = out.json();
  return true;
}

// The PATCH names only the group, so it sets "allowed" on every target row the array applies it
// to. The answer reports the requested value, not the array's.
bool FlashArrayWire2::allowGroup(const std::string& group, bool allowed, std::string& response) {
  jsonxx::Array items;
  if (!writeItems(kPatch, "protection-groups/targets?group_names=" + urlEncodeName(group),
                  allowed ? "{\"allowed\": true}" : "{\"allowed\": false}", items, response)) {
    return false;
  }
  jsonxx::Object out;
  if (const std::string* name = refName(items.get<jsonxx::Object>(0), "group")) {
    out.import("name", *name);
  }
  out.import("allowed", allowed);
  response = out.json();
  return true;
}

bool FlashArrayWire2::addGroupTarget(const std::string& group, const std::string& target,
                                     std::string& response) {
  jsonxx::Array added;
  if (!writeItems(kPost, "protection-groups/targets?group_names=" + urlEncodeName(group) +
                             "&member_names=" + urlEncodeName(target),
                  "", added, response)) {
    return false;
  }
  jsonxx::Object out;
  out.import("name", group);
  response = out.json();
  return true;
}

bool FlashArrayWire2::updateGroupVolumes(const std::string& group,
                                         const std::vector<std::string>& add,
                                         const std::vector<std::string>& remove,
                                         std::string& response) {
  const std::string query =
      "protection-groups/volumes?group_names=" + urlEncodeName(group) + "&member_names=";
  // Only an answer naming the members added is the change done.
  jsonxx::Array added;
  // Additions are sent before removals. A failed addition returns before any removal is sent.
  if (!add.empty() && !writeItems(kPost, query + nameList(add), "", added, response)) return false;
  // The removal DELETE may answer without a body, so its success is not checked against named
  // members.
  if (!remove.empty() && !send(kDelete, query + nameList(remove), "", response, true)) {
    return false;
  }
  jsonxx::Object out;
  out.import("name", group);
  response = out.json();
  return true;
}

bool FlashArrayWire2::snapGroup(const std::string& group, const std::string& suffix,
                                std::string& response) {
  jsonxx::Array items;
  // The suffix is JSON-escaped into the body, and replicate_now=true is sent with every snapshot.
  // The answer is the list of views of all items returned.
  if (!writeItems(kPost,
                  "protection-group-snapshots?source_names=" + urlEncodeName(group) +
                      "&replicate_now=true",
                  "{\"suffix\": \"" + jsonEscape(suffix) + "\"}", items, response)) {
    return false;
  }
  response = rest2::viewList(items, rest2::groupSnapView).json();
  return true;
}

// An unknown name fails inside getItems with the array's error. Any destroyed item in the answer
// fails the whole lookup with the 1.x text.
bool FlashArrayWire2::groupSnapshot(const std::string& name, std::string& response) {
  jsonxx::Array items;
  if (!getItems("protection-group-snapshots?names=" + urlEncodeName(name), items, response)) {
    return false;
  }
  for (const jsonxx::Value& v : items.values()) {
    if (v.is<jsonxx::Object>() && isDestroyed(v.get<jsonxx::Object>())) {
      response = errorList("Protection group snapshot has been destroyed.", name);
      return false;
    }
  }
  response = rest2::viewList(items, rest2::groupSnapView).json();
  return true;
}

bool FlashArrayWire2::destroyGroupSnapshot(const std::string& name, bool eradicate,
                                           std::string& response) {
  const std::string relative = "protection-group-snapshots?names=" + urlEncodeName(name);
  // Eradication is a DELETE that may answer empty, so the answer is built from the name.
  // Destruction is a PATCH whose first returned item gives the view.
  if (eradicate) {
    if (!send(kDelete, relative, "", response, true)) return false;
    jsonxx::Object out;
    out.import("name", name);
    response = out.json();
    return true;
  }
  jsonxx::Array items;
  if (!writeItems(kPatch, relative, "{\"destroyed\": true}", items, response)) return false;
  response = rest2::groupSnapView(items.get<jsonxx::Object>(0)).json();
  return true;
}

bool FlashArrayWire2::listPorts(std::string& response) {
  jsonxx::Array items;
  // All pages of ports are read, and items that are not objects are left out of the view list.
  if (!getItems("ports", items, response)) return false;
  response = rest2::viewList(items, rest2::portView).json();
  return true;
}

bool FlashArrayWire2::getArray(std::string& response) {
  jsonxx::Array items;
  if (!getItems("arrays", items, response)) return false;
  // An empty answer or a non-object first item returns false, with response left as getItems set
  // it. Only the first array is viewed.
  if (items.empty() || !items.values()[0].is<jsonxx::Object>()) return false;
  response = rest2::arrayView(items.get<jsonxx::Object>(0)).json();
  return true;
}

bool FlashArrayWire2::getPod(const std::string& pod, std::string& response) {
  jsonxx::Array items;
  // Looked up by names=, so an unknown pod is the array's own error. Only the first item is
  // viewed.
  if (!getItems("pods?names=" + urlEncodeName(pod), items, response)) return false;
  if (items.empty() || !items.values()[0].is<jsonxx::Object>()) return false;
  response = rest2::podView(items.get<jsonxx::Object>(0)).json();
  return true;
}
