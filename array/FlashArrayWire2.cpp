// FlashArray REST 2.x: requests, paging, errors, session, snapshots and
// volumes.
#include "FlashArrayWire2.h"

#include "Rest2Pages.h"
#include "RestJson.h"
#include "RestText.h"
#include "RestVersion.h"

using rest2::errorList;
using rest2::filterEq;
using rest2::nameList;

namespace {

// The method codes this file hands to rest_.sendReq.
enum Method { kGet = 0, kPost = 1, kDelete = 3, kPatch = 4 };

// The 1.x error list of a 2.x error answer: {"errors": [{message,
// context}]}, or a gateway's {"message"}. Empty when it is neither.
std::string rest1Errors(const std::string& answer) {
  // Example: {"errors": [{"message": "m", "context": "c"}]} gives [{"msg": "m", "ctx": "c"}];
  // entries with no string message are skipped, and a missing context gives an empty ctx.
  jsonxx::Object object;
  if (!object.parse(answer)) return "";
  if (object.has<jsonxx::Array>("errors")) {
    jsonxx::Array list;
    for (const jsonxx::Value& v : object.get<jsonxx::Array>("errors").values()) {
      if (!v.is<jsonxx::Object>()) continue;
      const jsonxx::Object& e = v.get<jsonxx::Object>();
      const std::string* message = stringMember(e, "message");
      const std::string* context = stringMember(e, "context");
      if (message == nullptr) continue;
      jsonxx::Object one;
      one.import("msg", *message);
      one.import("ctx", context ? *context : std::string());
      list << one;
    }
    return list.empty() ? "" : list.json();
  }
  const std::string* message = stringMember(object, "message");
  // A lone top-level message becomes a one-entry list through errorList; anything else gives an
  // empty string.
  return message ? errorList(*message, "") : "";
}

// Where a volume or a snapshot of that name lives.
const char* collectionOf(const std::string& name) {
  // A dot marks a snapshot name: "v1.s1" lives in volume-snapshots and "v1" in volumes.
  return name.find('.') == std::string::npos ? "volumes" : "volume-snapshots";
}

// {"name": "NAME"} as a request body.
std::string nameObject(const std::string& name) { return "{\"name\": \"" + jsonEscape(name) + "\"}"; }

}  // namespace

FlashArrayWire2::FlashArrayWire2(KXSnapRESTAPI& rest, const std::string& version) : rest_(rest) {
  int major = 0;
  // Only the minor number is kept; copyVolume compares it to 16.
  parseRestVersion(version, &major, &minor_);
}

bool FlashArrayWire2::send(int method, const std::string& relative, const std::string& body,
                           std::string& response, bool emptyOk) {
  // rowsVolume_ is cleared before every request sent through here, whatever its outcome.
  rowsVolume_.clear();
  if (rest_.sendReq(method, relative, body, response, emptyOk)) {
    // An answer without a model is empty or an object; anything else is
    // not the array's word that it is done.
    jsonxx::Object object;
    // When emptyOk is false any success stands; when it is true, a success answer must be empty or
    // a JSON object, else the call fails.
    return !emptyOk || response.empty() || object.parse(response);
  }
  // A failed answer is rewritten as a 1.x error list when it can be read; otherwise it stays as
  // received.
  std::string list = rest1Errors(response);
  if (!list.empty()) response = list;
  return false;
}

bool FlashArrayWire2::getItems(const std::string& relative, jsonxx::Array& items,
                               std::string& response) {
  // Reads every page of relative, at most kMaxPages, each as a GET through send, and gathers their
  // items.
  return readRest2Pages(
      relative, kMaxPages,
      [this](const std::string& target, std::string& answer) {
        return send(kGet, target, "", answer);
      },
      errorList, items, response);
}

bool FlashArrayWire2::writeItems(int method, const std::string& relative, const std::string& body,
                                 jsonxx::Array& items, std::string& response) {
  // Success also needs an object answer with a non-empty items array whose first entry is an
  // object, so callers can take items[0] without checking. When that shape is missing the call
  // fails with the raw answer in response.
  if (!send(method, relative, body, response)) return false;
  jsonxx::Object answer;
  if (!answer.parse(response) || !answer.has<jsonxx::Array>("items")) return false;
  items = answer.get<jsonxx::Array>("items");
  if (items.empty() || !items.values()[0].is<jsonxx::Object>()) return false;
  return true;
}

bool FlashArrayWire2::login(const std::string&, std::string& response) {
  // The token argument is not used; the connect request opens the session.
  if (!rest_.connect("login", "", response)) {
    std::string list = rest1Errors(response);
    if (!list.empty()) response = list;
    return false;
  }
  // A login whose answer brought no session token line fails with a 1.x error list.
  if (rest_.getSessionTokenLine().empty()) {
    response = errorList("The login answer carries no x-auth-token.", "login");
    return false;
  }
  jsonxx::Object answer;
  jsonxx::Object shaped;
  // Only the username of the first item is kept; without one the answer becomes {} and the login
  // still succeeds.
  if (answer.parse(response) && answer.has<jsonxx::Array>("items")) {
    const jsonxx::Array& items = answer.get<jsonxx::Array>("items");
    if (!items.empty() && items.values()[0].is<jsonxx::Object>()) {
      const std::string* user = stringMember(items.values()[0].get<jsonxx::Object>(), "username");
      if (user != nullptr) shaped.import("username", *user);
    }
  }
  response = shaped.json();
  return true;
}

bool FlashArrayWire2::logout(std::string& response) {
  // The logout answer has to be empty or an object to count as done.
  return send(kPost, "logout", "", response, true);
}

bool FlashArrayWire2::createSnapshots(const std::vector<PS_SnapInfo>& snaps,
                                      const std::string& suffix, std::string& response) {
  std::vector<std::string> volumes;
  for (const PS_SnapInfo& s : snaps) volumes.push_back(s.volName);
  const std::string body = "{\"suffix\": \"" + jsonEscape(suffix) + "\"}";
  // The names go in the query: many volumes take several requests.
  jsonxx::Array made;
  // Each batch names its source volumes in the query. When a batch fails, dropSnapshots removes
  // the snapshots that earlier batches made, and response keeps the failing batch's error.
  for (const std::string& list : nameBatches(volumes)) {
    jsonxx::Array items;
    if (!writeItems(kPost, "volume-snapshots?source_names=" + list, body, items, response)) {
      dropSnapshots(made);
      return false;
    }
    for (const jsonxx::Value& v : items.values()) made << v;
  }
  // Each 2.x snapshot row is handed back in the 1.x volume shape.
  response = rest2::viewList(made, rest2::volumeView).json();
  return true;
}

void FlashArrayWire2::dropSnapshots(const jsonxx::Array& made) {
  std::vector<std::string> names;
  for (const jsonxx::Value& v : made.values()) {
    const std::string* name = v.is<jsonxx::Object>() ? stringMember(v.get<jsonxx::Object>(), "name")
                                                     : nullptr;
    if (name != nullptr) names.push_back(*name);
  }
  // Errors here are discarded, so the caller's response keeps the error that started the cleanup.
  std::string ignored;
  for (const std::string& list : nameBatches(names)) {
    // Each batch is eradicated only when its destroy went through, since eradication takes
    // destroyed objects.
    if (send(kPatch, "volume-snapshots?names=" + list, "{\"destroyed\": true}", ignored)) {
      send(kDelete, "volume-snapshots?names=" + list, "", ignored, true);
    }
  }
}

bool FlashArrayWire2::renameSnapshot(const std::string& oldName, const std::string& newName,
                                     std::string& response) {
  jsonxx::Array items;
  // The PATCH body {"name": newName} renames the snapshot; its first item is the renamed one.
  if (!writeItems(kPatch, "volume-snapshots?names=" + urlEncodeName(oldName),
                  nameObject(newName), items, response)) {
    return false;
  }
  response = rest2::volumeView(items.get<jsonxx::Object>(0)).json();
  return true;
}

bool FlashArrayWire2::snapshotsOf(const std::string& volumeOrSnap, std::string& response) {
  // A dotted name asks for that one snapshot; any other name asks for the live snapshots of the
  // volume.
  const bool one = volumeOrSnap.find('.') != std::string::npos;
  jsonxx::Array items;
  if (!getItems(one ? "volume-snapshots?names=" + urlEncodeName(volumeOrSnap)
                    : "volume-snapshots?destroyed=false&source_names=" +
                          urlEncodeName(volumeOrSnap),
                items, response)) {
    return false;
  }
  for (const jsonxx::Value& v : items.values()) {
    if (!v.is<jsonxx::Object>()) continue;
    const jsonxx::Object& s = v.get<jsonxx::Object>();
    // One destroyed snapshot in the answer fails the whole call with the 1.x text; only the
    // single-name read can return one, since the other read filters on destroyed=false.
    if (s.has<jsonxx::Boolean>("destroyed") && s.get<jsonxx::Boolean>("destroyed")) {
      response = errorList(
          "Volume snapshot has been destroyed. It can be recovered by purevol recover and "
          "eradicated by purevol eradicate.",
          volumeOrSnap);
      return false;
    }
  }
  response = rest2::viewList(items, rest2::volumeView).json();
  return true;
}

bool FlashArrayWire2::snapshotsLike(const std::string& pattern, const std::vector<std::string>&,
                                    std::string& response) {
  jsonxx::Array items;
  // Pages as large as the volume page: one read for the snapshots of a
  // call on an array of ordinary size.
  if (!getItems("volume-snapshots?destroyed=false&filter=" + filterEq("name", pattern) +
                    "&limit=" + std::to_string(kFewVolumes),
                items, response)) {
    return false;
  }
  response = rest2::viewList(items, rest2::volumeView).json();
  return true;
}

bool FlashArrayWire2::destroyObject(const std::string& name, std::string& response) {
  // A volume name marks the volume list changed before the request is sent, even when the request
  // then fails; a snapshot name does not.
  if (name.find('.') == std::string::npos) volumesChanged();
  jsonxx::Array items;
  if (!writeItems(kPatch, std::string(collectionOf(name)) + "?names=" + urlEncodeName(name),
                  "{\"destroyed\": true}", items, response)) {
    return false;
  }
  response = rest2::volumeView(items.get<jsonxx::Object>(0)).json();
  return true;
}

bool FlashArrayWire2::eradicateObject(const std::string& name, std::string& response) {
  if (name.find('.') == std::string::npos) volumesChanged();
  // The DELETE answer has to be empty or an object to count as done.
  if (!send(kDelete, std::string(collectionOf(name)) + "?names=" + urlEncodeName(name), "",
            response, true)) {
    return false;
  }
  // The answer names nothing: the status is the array's word.
  response = nameObject(name);
  return true;
}

bool FlashArrayWire2::copyVolume(const std::string& target, const std::string& snapName,
                                 bool overwrite, std::string& response) {
  // known holds fewKnown_ as it was before volumesChanged runs; only then is the new clone added
  // to the serial map.
  const bool known = fewKnown_;
  volumesChanged();
  std::string relative = "volumes?names=" + urlEncodeName(target);
  if (overwrite) relative += "&overwrite=true";
  // From 2.16 a new volume joins its container's default protection unless
  // told not to; a clone is no data to protect.
  if (!overwrite && minor_ >= 16) relative += "&with_default_protection=false";
  jsonxx::Array items;
  if (!writeItems(kPost, relative, "{\"source\": " + nameObject(snapName) + "}", items,
                  response)) {
    return false;
  }
  if (known) followMade(items.get<jsonxx::Object>(0));
  response = rest2::volumeView(items.get<jsonxx::Object>(0)).json();
  return true;
}

// Drops any serial already mapped to this name, then maps the upper-cased serial to it, so a
// volume overwritten under the same name keeps one entry. Example: {"AB": "v"} and a new "v" with
// serial "cd" give {"CD": "v"}.
void FlashArrayWire2::followMade(const jsonxx::Object& volume) {
  const std::string* serial = stringMember(volume, "serial");
  const std::string* name = stringMember(volume, "name");
  if (serial == nullptr || name == nullptr) return;
  for (auto it = bySerial_.begin(); it != bySerial_.end();)
    it = it->second == *name ? bySerial_.erase(it) : std::next(it);
  bySerial_[upperCaseAscii(*serial)] = *name;
  fewKnown_ = true;
}

bool FlashArrayWire2::getVolume(const std::string& name, std::string& response) {
  jsonxx::Array items;
  // The filter does not leave destroyed volumes out, so a destroyed one comes back and becomes the
  // 1.x error below; rows are still compared to name exactly.
  if (!getItems("volumes?filter=" + filterEq("name", name), items, response)) return false;
  for (const jsonxx::Value& v : items.values()) {
    if (!v.is<jsonxx::Object>()) continue;
    const jsonxx::Object& vol = v.get<jsonxx::Object>();
    const std::string* got = stringMember(vol, "name");
    if (got == nullptr || *got != name) continue;
    if (vol.has<jsonxx::Boolean>("destroyed") && vol.get<jsonxx::Boolean>("destroyed")) {
      response = errorList("Volume has been destroyed.", name);
      return false;
    }
    response = rest2::volumeView(vol).json();
    return true;
  }
  // No row of exactly this name: the 1.x "does not exist" error.
  response = errorList("Volume does not exist.", name);
  return false;
}

bool FlashArrayWire2::listVolumes(std::string& response) {
  jsonxx::Array items;
  // Only live volumes are listed, as in the 1.x list.
  if (!getItems("volumes?destroyed=false", items, response)) return false;
  response = rest2::viewList(items, rest2::volumeView).json();
  return true;
}

void FlashArrayWire2::readFewVolumes() {
  // Set before the read, so a failed read is not retried by volumesBySerial while the flag stays
  // set.
  fewTried_ = true;
  std::string answer;
  // One page of at most kFewVolumes; only a page that holds the whole volume list is used to
  // answer serial lookups.
  if (!send(kGet, "volumes?destroyed=false&limit=" + std::to_string(kFewVolumes), "", answer)) {
    return;
  }
  jsonxx::Object page;
  if (!page.parse(answer) || !page.has<jsonxx::Array>("items")) return;
  // more_items_remaining decides when present; otherwise a continuation token means more pages
  // exist.
  const bool more = page.has<jsonxx::Boolean>("more_items_remaining")
                        ? page.get<jsonxx::Boolean>("more_items_remaining")
                        : stringMember(page, "continuation_token") != nullptr;
  if (more) return;
  bySerial_.clear();
  for (const jsonxx::Value& v : page.get<jsonxx::Array>("items").values()) {
    // A non-object row stops the fill, with bySerial_ partly filled and fewKnown_ left as it was.
    if (!v.is<jsonxx::Object>()) return;  // not a list to answer from
    const std::string* serial = stringMember(v.get<jsonxx::Object>(), "serial");
    const std::string* name = stringMember(v.get<jsonxx::Object>(), "name");
    if (serial != nullptr && name != nullptr) bySerial_.emplace(upperCaseAscii(*serial), *name);
  }
  fewKnown_ = true;
}

bool FlashArrayWire2::volumesBySerial(const std::string& serial, std::string& response) {
  if (!fewTried_) readFewVolumes();
  // Answered from the map: a list of zero or one {"name", "serial"}, the serial being the
  // upper-cased key it was stored under.
  if (fewKnown_) {
    jsonxx::Array list;
    auto found = bySerial_.find(serial);
    if (found != bySerial_.end()) {
      jsonxx::Object volume;
      volume.import("name", found->second);
      volume.import("serial", found->first);
      list << volume;
    }
    response = list.json();
    return true;
  }
  // Without a known map, the array is asked with a serial filter on live volumes.
  jsonxx::Array items;
  if (!getItems("volumes?destroyed=false&filter=" + filterEq("serial", serial), items, response)) {
    return false;
  }
  response = rest2::viewList(items, rest2::volumeView).json();
  return true;
}

bool FlashArrayWire2::volumesByPrefix(const std::string& prefix, bool destroyed,
                                      std::string& response) {
  jsonxx::Array items;
  // Example: prefix "c-" with destroyed true reads "volumes?destroyed=true&filter=" plus the name
  // filter for "c-*".
  if (!getItems(std::string("volumes?destroyed=") + (destroyed ? "true" : "false") +
                    "&filter=" + filterEq("name", prefix + "*"),
                items, response)) {
    return false;
  }
  response = rest2::viewList(items, rest2::volumeView).json();
  return true;
}

bool FlashArrayWire2::recoverVolume(const std::string& name, std::string& response) {
  // The volume list is marked changed before the request, whatever its outcome; the PATCH sets
  // destroyed to false.
  volumesChanged();
  jsonxx::Array items;
  if (!writeItems(kPatch, "volumes?names=" + urlEncodeName(name), "{\"destroyed\": false}", items,
                  response)) {
    return false;
  }
  response = rest2::volumeView(items.get<jsonxx::Object>(0)).json();
  return true;
}
