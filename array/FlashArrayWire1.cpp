// FlashArray REST 1.x requests.
#include "FlashArrayWire1.h"

#include "CZuString.h"
#include "PUREStorageAPI.h"
#include "RestJson.h"
#include "RestText.h"

namespace {

// The base path restoreBase sets again after a call that ran under 1.7 or 1.13.
const char kStanding[] = "api/1.4";

// "<a>/<name>/<b>/<volume>" with both names encoded.
std::string connectionPath(const char* a, const std::string& name, const char* b,
                           const std::string& volume) {
  // Example: ("host", "h1", "volume", "v1") gives "host/h1/volume/v1".
  return CZuString::Format("{1}/{2}/{3}/{4}", a, urlEncodeName(name), b, urlEncodeName(volume));
}

}  // namespace

bool FlashArrayWire1::login(const std::string& apiToken, std::string& response) {
  std::string body;
  buildJSONBodyForSessionCreate(apiToken, body);
  // The token goes in the body of the session request, sent through rest_.connect.
  return rest_.connect("auth/session", body, response);
}

bool FlashArrayWire1::logout(std::string& response) {
  return rest_.del("auth/session", "", response);
}

void FlashArrayWire1::restoreBase() { rest_.setRelativeBasePath(kStanding); }

bool FlashArrayWire1::createSnapshots(const std::vector<PS_SnapInfo>& snaps,
                                      const std::string& suffix, std::string& response) {
  std::string body;
  buildJSONBodyForSnapCreate(snaps, suffix, body);
  // All snapshots are made by one POST whose body lists the volumes and the suffix.
  return rest_.post("volume", body, response);
}

bool FlashArrayWire1::renameSnapshot(const std::string& oldName, const std::string& newName,
                                     std::string& response) {
  std::string body;
  buildJSONBodyForSnapRename(newName, body);
  return rest_.put(restPath("volume", oldName), body, response);
}

bool FlashArrayWire1::snapshotsOf(const std::string& volumeOrSnap, std::string& response) {
  // With a volume name this lists its snapshots; with a snapshot's name it lists that one.
  return rest_.get(restPath("volume", volumeOrSnap, "?snap=true"), "", response);
}

// The pattern is not used here: the names are asked for in batches from nameBatches, and the rows
// of every answer are joined into one list, so answers [a, b] and [c] become [a, b, c].
bool FlashArrayWire1::snapshotsLike(const std::string&, const std::vector<std::string>& names,
                                    std::string& response) {
  jsonxx::Array all;
  for (const std::string& list : nameBatches(names)) {
    // A failed batch leaves that batch's error in response; rows gathered from earlier batches are
    // dropped.
    if (!rest_.get("volume?snap=true&names=" + list, "", response)) return false;
    jsonxx::Array part;
    // The rows of earlier batches are dropped here too; only the unreadable answer is handed back.
    if (!part.parse(response)) return true;  // the caller reports what it cannot read
    for (const jsonxx::Value& v : part.values()) all << v;
  }
  response = all.json();
  return true;
}

bool FlashArrayWire1::destroyObject(const std::string& name, std::string& response) {
  return rest_.del(restPath("volume", name), "", response);
}

bool FlashArrayWire1::eradicateObject(const std::string& name, std::string& response) {
  return rest_.del(restPath("volume", name, "?eradicate=true"), "", response);
}

bool FlashArrayWire1::copyVolume(const std::string& target, const std::string& snapName,
                                 bool overwrite, std::string& response) {
  std::string body;
  buildJSONBodyForCreateVolFromSnap(snapName, overwrite, body);
  // The body names the source snapshot and whether an existing target is overwritten.
  return rest_.post(restPath("volume", target), body, response);
}

bool FlashArrayWire1::getVolume(const std::string& name, std::string& response) {
  return rest_.get(restPath("volume", name), "", response);
}

bool FlashArrayWire1::listVolumes(std::string& response) {
  return rest_.get("volume", "", response);
}

bool FlashArrayWire1::volumesBySerial(const std::string& serial, std::string& response) {
  // The standing version is set again whether or not the request went through.
  rest_.setRelativeBasePath("api/1.7");
  bool sent = rest_.get(
      CZuString::Format("{1}?filter=serial='{2}'", "volume", urlEncodeName(serial)), "", response);
  restoreBase();
  return sent;
}

bool FlashArrayWire1::volumesByPrefix(const std::string& prefix, bool destroyed,
                                      std::string& response) {
  rest_.setRelativeBasePath("api/1.7");
  // pending_only=true asks for destroyed volumes instead of live ones; the filter ends in "*", so
  // prefix "c-" matches name="c-*".
  const std::string query = destroyed ? "volume?pending_only=true&filter=name=\""
                                      : "volume?filter=name=\"";
  bool sent = rest_.get(query + urlEncodeName(prefix) + "*\"", "", response);
  // Only a failed request restores the standing version here.
  if (!sent) restoreBase();
  return sent;
}

bool FlashArrayWire1::recoverVolume(const std::string& name, std::string& response) {
  return rest_.put("volume/" + urlEncodeName(name), "{\"action\":\"recover\"}", response);
}

bool FlashArrayWire1::listHosts(std::string& response) { return rest_.get("host", "", response); }

bool FlashArrayWire1::connectVolume(bool group, const std::string& name,
                                    const std::string& volume, std::string& response) {
  // Example: a host group "g1" and volume "v1" post to "hgroup/g1/volume/v1".
  return rest_.post(connectionPath(group ? "hgroup" : "host", name, "volume", volume), "",
                    response);
}

bool FlashArrayWire1::connectionsOf(const std::string& volume, bool groups,
                                    std::string& response) {
  // Example: volume "v1" with groups true reads "volume/v1/hgroup".
  return rest_.get(restPath("volume", volume, groups ? "/hgroup" : "/host"), "", response);
}

bool FlashArrayWire1::disconnectVolume(bool group, const std::string& name,
                                       const std::string& volume, std::string& response) {
  return rest_.del(connectionPath(group ? "hgroup" : "host", name, "volume", volume), "",
                   response);
}

namespace {

// A list answer, or nothing when the answer is no list.
bool listOf(const std::string& answer, jsonxx::Array& list) { return list.parse(answer); }

// The member key of row as a string, or null.
const std::string* textOf(const jsonxx::Value& row, const char* key) {
  // Null when the row is not an object; otherwise whatever stringMember finds under key.
  return row.is<jsonxx::Object>() ? stringMember(row.get<jsonxx::Object>(), key) : nullptr;
}

}  // namespace

// The volume list is not used: two whole-array reads are made, and their rows are reshaped so the
// caller reads them as it reads volume/V/host and volume/V/hgroup rows.
bool FlashArrayWire1::connectionsOfMany(const std::vector<std::string>&, std::string& hosts,
                                        std::string& groups) {
  jsonxx::Array privateRows, sharedRows, hostList, groupList;
  if (!rest_.get("host?connect=true&private=true", "", hosts)) return false;
  // An answer that is no list fails the call, with that answer left in hosts as received.
  if (!listOf(hosts, privateRows)) return false;
  if (!rest_.get("hgroup?connect=true", "", groups)) {
    // The group read's error is copied into hosts as well, so it is there whichever output the
    // caller reports.
    hosts = groups;
    return false;
  }
  // An answer that is no list fails the call, with that answer left in groups as received.
  if (!listOf(groups, sharedRows)) return false;
  for (const jsonxx::Value& row : privateRows.values()) {
    const std::string* host = textOf(row, "name");
    const std::string* vol = textOf(row, "vol");
    // Rows without a host or volume name are skipped, and so are rows that name a host group, so
    // each shared connection appears only among the group rows.
    if (host == nullptr || vol == nullptr || textOf(row, "hgroup") != nullptr) continue;
    jsonxx::Object one;
    // A row {"name": "h1", "vol": "v1"} becomes {"host": "h1", "name": "v1"}.
    one.import("host", *host);
    one.import("name", *vol);
    hostList << one;
  }
  for (const jsonxx::Value& row : sharedRows.values()) {
    const std::string* group = textOf(row, "name");
    const std::string* vol = textOf(row, "vol");
    if (group == nullptr || vol == nullptr) continue;
    jsonxx::Object one;
    // A row {"name": "g1", "vol": "v1"} becomes {"hgroup": "g1", "name": "v1"}.
    one.import("hgroup", *group);
    one.import("name", *vol);
    groupList << one;
  }
  hosts = hostList.json();
  groups = groupList.json();
  return true;
}

bool FlashArrayWire1::getGroup(const std::string& group, std::string& response) {
  return rest_.get(restPath("pgroup", group), "", response);
}

bool FlashArrayWire1::createGroup(const std::vector<std::string>& volumes,
                                  const std::string& target, const std::string& group,
                                  std::string& response) {
  std::string body;
  buildJSONBodyForCreateProtectionGroup(volumes, target, body);
  return rest_.post(restPath("pgroup", group), body, response);
}

bool FlashArrayWire1::allowGroup(const std::string& group, bool allowed, std::string& response) {
  // One PUT on the group sets its allowed flag to the given value.
  return rest_.put(restPath("pgroup", group), allowed ? "{\"allowed\":true}" : "{\"allowed\":false}",
                   response);
}

bool FlashArrayWire1::addGroupTarget(const std::string& group, const std::string& target,
                                     std::string& response) {
  // The target list carries one name: the given target.
  return rest_.put(restPath("pgroup", group),
                   "{ \"addtargetlist\" : [ " + jsonNameList({target}) + "]}", response);
}

bool FlashArrayWire1::updateGroupVolumes(const std::string& group,
                                         const std::vector<std::string>& add,
                                         const std::vector<std::string>& remove,
                                         std::string& response) {
  std::string body;
  buildJSONBodyForUpdateProtectionGroup(add, remove, body);
  return rest_.put(restPath("pgroup", group), body, response);
}

bool FlashArrayWire1::snapGroup(const std::string& group, const std::string& suffix,
                                std::string& response) {
  std::string body;
  buildJSONBodyForPrGroupSnapCreate(group, suffix, body);
  // The POST goes to the pgroup collection; the group and suffix travel in the body.
  return rest_.post("pgroup", body, response);
}

bool FlashArrayWire1::groupSnapshot(const std::string& name, std::string& response) {
  // snap=true reads the group's snapshot by that name.
  return rest_.get(restPath("pgroup", name, "?snap=true"), "", response);
}

bool FlashArrayWire1::destroyGroupSnapshot(const std::string& name, bool eradicate,
                                           std::string& response) {
  // Without eradicate the group snapshot is only destroyed.
  return rest_.del(restPath("pgroup", name, eradicate ? "?eradicate=true" : ""), "", response);
}

bool FlashArrayWire1::listPorts(std::string& response) { return rest_.get("port", "", response); }

bool FlashArrayWire1::getArray(std::string& response) { return rest_.get("array", "", response); }

bool FlashArrayWire1::getPod(const std::string& pod, std::string& response) {
  // Pods are read under 1.13, and the standing version is set again whether or not the read went
  // through.
  rest_.setRelativeBasePath("api/1.13");
  bool sent = rest_.get(CZuString::Format("{1}/{2}", "pod", urlEncodeName(pod)), "", response);
  restoreBase();
  return sent;
}
