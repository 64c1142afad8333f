/*
 * Carries the FlashBlade data calls over REST 2.x and rewrites every answer into the 1.x shape the
 * client reads. send wraps KXSnapRESTAPI::sendReq and swaps any 2.x error it can read for
 * errorAnswer's form. getItems reads a whole listing page by page through send. The public calls
 * build on these two and reshape items with the view helpers here. When a destroy or eradicate is
 * refused, lookUp makes a fresh findSnapshots call to decide whether the snapshot is already in
 * the requested state.
 */
#include "FlashBladeWire2.h"

#include "FlashArrayWire2.h"
#include "Rest2Pages.h"
#include "RestJson.h"
#include "RestText.h"

namespace {

// These values index the request-type table in KXSnapRESTAPI::sendReq: 0 is GET, 1 POST, 3 DELETE
// and 4 PATCH.
enum Method { kGet = 0, kPost = 1, kDelete = 3, kPatch = 4 };
const char kSnapshots[] = "file-system-snapshots";

// A 2.x error answer as {"errors": [...]}: the list as sent, a 403's
// singular "error" list, or a bare {"message"}. Empty when it is none.
std::string errorsOf(const std::string& answer) {
  // An answer that does not parse as an object yields "", so send keeps the raw text.
  jsonxx::Object object;
  if (!object.parse(answer)) return "";
  // The first key holding an array decides the result: only its first entry is read, and a missing
  // message gives "" without trying the bare form. For example,
  // {"error":[{"message":"Forbidden"}]} becomes {"errors":[{"message":"Forbidden","context":""}]}.
  for (const char* key : {"errors", "error"}) {
    if (!object.has<jsonxx::Array>(key)) continue;
    const jsonxx::Array& list = object.get<jsonxx::Array>(key);
    if (list.empty() || !list.values()[0].is<jsonxx::Object>()) return "";
    const jsonxx::Object& first = list.values()[0].get<jsonxx::Object>();
    const std::string* message = stringMember(first, "message");
    const std::string* context = stringMember(first, "context");
    if (message == nullptr) return "";
    return FlashBladeWire2::errorAnswer(*message, context ? *context : "");
  }
  // This bare-message form is reached only when neither key holds an array.
  const std::string* message = stringMember(object, "message");
  return message ? FlashBladeWire2::errorAnswer(*message, "") : "";
}

bool flagOf(const jsonxx::Object& o, const char* key) {
  // A key that is absent or not a boolean counts as false.
  return o.has<jsonxx::Boolean>(key) && o.get<jsonxx::Boolean>(key);
}

bool servedOverNfs(const jsonxx::Object& fs) {
  // A destroyed file system never counts as served, whatever its nfs flags say.
  if (flagOf(fs, "destroyed") || !fs.has<jsonxx::Object>("nfs")) return false;
  const jsonxx::Object& nfs = fs.get<jsonxx::Object>("nfs");
  return flagOf(nfs, "v3_enabled") || flagOf(nfs, "v4_1_enabled");
}

// Builds the minimal 1.x object. nfs.enabled and destroyed can be constants because only file
// systems that pass servedOverNfs get here, and get<String> is safe because the caller has already
// read "name" as a string.
jsonxx::Object fileSystemView(const jsonxx::Object& fs) {
  jsonxx::Object nfs;
  nfs.import("enabled", true);
  jsonxx::Object out;
  out.import("name", fs.get<jsonxx::String>("name"));
  out.import("nfs", nfs);
  out.import("destroyed", false);
  return out;
}

// A snapshot with "source" the name of the file system holding it.
jsonxx::Object snapshotView(const jsonxx::Object& snap) {
  // The whole 2.x object is kept and only "source" is overwritten. The owner reference is
  // preferred over the source reference, and source becomes null when neither carries a name.
  jsonxx::Object out = snap;
  const std::string* owner = rest2::refName(snap, "owner");
  if (owner == nullptr) owner = rest2::refName(snap, "source");
  out.import("source", owner ? jsonxx::Value(*owner) : jsonxx::Value(jsonxx::Null()));
  return out;
}

std::string itemsAnswer(const jsonxx::Array& items) {
  jsonxx::Object answer;
  answer.import("items", items);
  return answer.json();
}

std::string snapshotsAnswer(const jsonxx::Array& items) {
  jsonxx::Array views;
  // Items that are not objects are dropped from the list.
  for (const jsonxx::Value& v : items.values()) {
    if (v.is<jsonxx::Object>()) views << snapshotView(v.get<jsonxx::Object>());
  }
  return itemsAnswer(views);
}

// A POST or PATCH answer's snapshots in the 1.x shape; false (answer left
// as received) when it holds no "items".
bool viewWrittenSnapshots(std::string& response) {
  jsonxx::Object answer;
  // When this returns false the caller reports failure even though the write itself was accepted.
  if (!answer.parse(response) || !answer.has<jsonxx::Array>("items")) return false;
  response = snapshotsAnswer(answer.get<jsonxx::Array>("items"));
  return true;
}

}  // namespace

std::string FlashBladeWire2::errorAnswer(const std::string& message, const std::string& context) {
  jsonxx::Object error;
  error.import("message", message);
  error.import("context", context);
  jsonxx::Array list;
  list << error;
  jsonxx::Object answer;
  answer.import("errors", list);
  return answer.json();
}

bool FlashBladeWire2::send(int method, const std::string& relative, const std::string& body,
                           std::string& response, bool emptyOk) {
  // With emptyOk a non-empty body must also parse as an object, so unreadable text fails. Without
  // emptyOk any accepted answer passes as is.
  if (rest_.sendReq(method, relative, body, response, emptyOk)) {
    jsonxx::Object object;
    return !emptyOk || response.empty() || object.parse(response);
  }
  // The raw answer stays when errorsOf cannot read it, as the interface promises.
  std::string errors = errorsOf(response);
  if (!errors.empty()) response = errors;
  return false;
}

bool FlashBladeWire2::getItems(const std::string& relative, jsonxx::Array& items,
                               std::string& response) {
  // Pages are fetched with GETs through send, at most kMaxPages of them. errorAnswer is handed
  // over as the way to word any error the pager composes.
  return readRest2Pages(
      relative, kMaxPages,
      [this](const std::string& target, std::string& answer) {
        return send(kGet, target, "", answer);
      },
      errorAnswer, items, response);
}

bool FlashBladeWire2::nfsFileSystem(const std::string& name, std::string& response) {
  jsonxx::Array items;
  // An unknown name is the blade's error here, so it fails rather than reading as "not served".
  if (!getItems("file-systems?names=" + urlEncodeName(name), items, response)) return false;
  jsonxx::Array served;
  for (const jsonxx::Value& v : items.values()) {
    if (!v.is<jsonxx::Object>()) continue;
    const jsonxx::Object& fs = v.get<jsonxx::Object>();
    const std::string* listed = stringMember(fs, "name");
    // The name is checked again for an exact match, and only served file systems are kept.
    // Anything else leaves an empty list with a true result.
    if (listed != nullptr && *listed == name && servedOverNfs(fs)) served << fileSystemView(fs);
  }
  response = itemsAnswer(served);
  return true;
}

// The body matters only to 1.x and is ignored here.
bool FlashBladeWire2::networkInterfaces(const std::string&, std::string& response) {
  jsonxx::Array items;
  if (!getItems("network-interfaces", items, response)) return false;
  response = itemsAnswer(items);
  return true;
}

bool FlashBladeWire2::arrays(std::string& response) {
  jsonxx::Array items;
  if (!getItems("arrays", items, response)) return false;
  response = itemsAnswer(items);
  return true;
}

bool FlashBladeWire2::createSnapshot(const std::string& fileSystem, const std::string& suffix,
                                     std::string& response) {
  if (fileSystem.empty()) {
    // Refusing without a request keeps an empty source_names from reaching the blade; the context
    // names the 2.x parameter.
    response = errorAnswer("No file system named.", "source_names");
    return false;
  }
  const std::string target = std::string(kSnapshots) + "?source_names=" + urlEncodeName(fileSystem);
  if (!send(kPost, target, "{\"suffix\": \"" + jsonEscape(suffix) + "\"}", response)) return false;
  return viewWrittenSnapshots(response);
}

bool FlashBladeWire2::findSnapshots(const std::string& name, jsonxx::Array& items,
                                    std::string& response) {
  // filterEq quotes the name and encodes the whole expression. A name with no match comes back as
  // an empty list, not an error.
  return getItems(std::string(kSnapshots) + "?filter=" + rest2::filterEq("name", name), items,
                  response);
}

bool FlashBladeWire2::snapshotsNamed(const std::string& name, std::string& response) {
  jsonxx::Array items;
  if (!findSnapshots(name, items, response)) return false;
  response = snapshotsAnswer(items);
  return true;
}

bool FlashBladeWire2::lookUp(const std::string& name, bool& listed, bool& destroyed) {
  jsonxx::Array items;
  std::string answer;
  if (!findSnapshots(name, items, answer)) return false;
  // Both flags are reset only after a successful lookup. On failure they keep whatever the caller
  // preset, and the result is false. If several entries match, the last one decides destroyed.
  listed = destroyed = false;
  for (const jsonxx::Value& v : items.values()) {
    if (!v.is<jsonxx::Object>()) continue;
    const std::string* n = stringMember(v.get<jsonxx::Object>(), "name");
    if (n == nullptr || *n != name) continue;
    listed = true;
    destroyed = flagOf(v.get<jsonxx::Object>(), "destroyed");
  }
  return true;
}

bool FlashBladeWire2::destroySnapshot(const std::string& name, std::string& response) {
  const std::string target = std::string(kSnapshots) + "?names=" + urlEncodeName(name);
  if (!send(kPatch, target, "{\"destroyed\": true}", response)) {
    const std::string refusal = response;
    bool listed = false, destroyed = false;
    // A refused destroy is reported with the fixed text only when the lookup succeeds and lists
    // the snapshot as destroyed, with the name as context. Either way the call still returns
    // false.
    if (lookUp(name, listed, destroyed) && listed && destroyed) {
      response = errorAnswer("Snapshot has been destroyed.", name);
    } else {
      response = refusal;
    }
    return false;
  }
  return viewWrittenSnapshots(response);
}

bool FlashBladeWire2::eradicateSnapshot(const std::string& name, std::string& response) {
  const std::string target = std::string(kSnapshots) + "?names=" + urlEncodeName(name);
  // emptyOk is set because a successful DELETE may answer with no body.
  if (send(kDelete, target, "", response, true)) return true;
  const std::string refusal = response;
  bool listed = true, destroyed = false;
  // The refusal becomes success, with the same empty response as a plain success, only when the
  // lookup succeeds and lists no entry of that name. A failed lookup or a still-listed snapshot
  // keeps the refusal.
  if (lookUp(name, listed, destroyed) && !listed) {
    response.clear();
    return true;
  }
  response = refusal;
  return false;
}
