// FlashArray volume snapshots: create, rename, look up, destroy, eradicate.
#include <unordered_map>

#include "CZuString.h"
#include "PUREStorageAPI.h"
#include "RestText.h"
#include "StrKit.h"

// Builds one request that snapshots every listed volume at once. The volume names go in order into
// the "source" list that jsonNameList renders, and the suffix is JSON-escaped into "suffix". For
// volumes "a" and "b" with suffix "s1", the body is {"snap": true, "source": [ followed by that
// list of "a" and "b", then ], "suffix": "s1" }. A volume listed twice is named twice.
void buildJSONBodyForSnapCreate(const std::vector<PS_SnapInfo>& snaps, const std::string& suffix,
                                std::string& body) {
  std::vector<std::string> volumes;
  for (const PS_SnapInfo& snap : snaps) volumes.push_back(snap.volName);
  body = "{ \"snap\" : true, \"source\": [" + jsonNameList(volumes);
  body += CZuString::Format("], \"suffix\" : \"{1}\" }", jsonEscape(suffix));
}

// The new name is JSON-escaped, so a quote or backslash in it cannot break the body.
void buildJSONBodyForSnapRename(const std::string& newName, std::string& body) {
  body = "{ \"name\" : \"" + jsonEscape(newName) + "\" }";
}

// On success each record holds its snapshot's name and serial. On failure the error text says why,
// and records filled before the failure keep what they got.
bool PureStorageAPI::createSnap(std::vector<PS_SnapInfo>& snaps, const std::string& suffix) {
  resetForRequest();
  // The names and serials are cleared first so that everyVolumeSnapped sees only what this answer
  // filled in, and not values left from an earlier call.
  for (PS_SnapInfo& record : snaps) {
    record.snapName.clear();
    record.snapSerial.clear();
  }
  if (!wire_->createSnapshots(snaps, suffix, response_)) {
    setError("Error in creating snaps in array-" + server_);
    return false;
  }
  return guarded("PureStorageAPI::createSnap", [&] {
    jsonxx::Array list;
    // An unreadable answer and an empty list fail alike. An array that answered with no snapshots
    // took none.
    if (!list.parse(response_) || list.empty()) {
      setError("Snap Creation failed. No snaps returned for " + server_);
      return false;
    }
    const std::string tail = response_ + "] for " + server_;
    // A volume listed twice gets its snapshot on its first entry only.
    std::unordered_map<std::string, PS_SnapInfo*> byVolume;
    for (PS_SnapInfo& record : snaps) byVolume.emplace(record.volName, &record);
    bool allFound = true;
    for (const jsonxx::Value& element : list.values()) {
      // Each element is read as an object. Any missing or empty name, serial or source stops the
      // whole parse with false at the first bad element.
      const jsonxx::Object& snap = element.get<jsonxx::Object>();
      const std::string* name = stringMember(snap, "name");
      const std::string* serial = stringMember(snap, "serial");
      const std::string* source = stringMember(snap, "source");
      if (!name) return setError("Name not found in snap create response[" + tail), false;
      if (!serial) return setError("Serial not found in snap create response[" + tail), false;
      if (!source) return setError("Source not found in snap create response[" + tail), false;
      if (name->empty()) return setError("Name is empty in snap create response[" + tail), false;
      if (serial->empty()) return setError("Serial is empty in snap create response[" + tail), false;
      if (source->empty()) return setError("Source is empty in snap create response[" + tail), false;
      // The answer's "source" is matched to the record with that volume name. An unknown source
      // does not stop the loop: it is noted, and the rest of the answer is still applied.
      auto record = byVolume.find(*source);
      if (record != byVolume.end()) {
        record->second->snapName = *name;
        record->second->snapSerial = *serial;
      } else {
        setError("Source volume[" + *source + "] not found in the passed-in list");
        allFound = false;
      }
    }
    // The && stops early when a source was unknown. The error text then stays the last "not found
    // in the passed-in list" text, and everyVolumeSnapped never replaces it.
    return allFound && everyVolumeSnapped(snaps);
  });
}

// All or nothing: a volume the answer left without a snapshot fails the
// whole request, so no caller records a snapshot that was not taken.
bool PureStorageAPI::everyVolumeSnapped(const std::vector<PS_SnapInfo>& snaps) {
  for (const PS_SnapInfo& record : snaps) {
    if (record.snapName.empty() || record.snapSerial.empty()) {
      setError("Snap Creation failed. No snap returned for volume[" + record.volName + "] in [" +
               response_ + "] for " + server_);
      return false;
    }
  }
  return true;
}

bool PureStorageAPI::renameSnap(const std::string& oldName, const std::string& newName) {
  resetForRequest();
  // A failed request is reported without reading the answer.
  if (!wire_->renameSnapshot(oldName, newName, response_)) {
    setError("Error in renaming snap[" + oldName + "] to [" + newName + "] in array " + server_);
    return false;
  }
  jsonxx::Object answer;
  const std::string* name = nullptr;
  // The rename counts only when the answer's "name" equals newName. An unreadable answer, an empty
  // object or a missing name all fail the same way.
  if (answer.parse(response_) && !answer.empty()) name = stringMember(answer, "name");
  if (name == nullptr || *name != newName) {
    setError("Snap rename failed old snap name[" + oldName + "] new snap name[" + newName +
             "] in array " + server_);
    return false;
  }
  return true;
}

bool PureStorageAPI::checkIfSnapExistsOrNot(PS_SnapInfo& snap, bool& exists) {
  static const std::string kPrefix = "PureStorageAPI::checkIfSnapExistsOrNot:";
  // exists starts true, so every path that fails, or cannot tell, leaves it true. The caller then
  // never takes an unknown snapshot for a removed one.
  exists = true;
  resetForRequest();
  const std::string& volume = snap.volName;
  if (!wire_->snapshotsOf(volume, response_)) {
    std::string msg;
    if (!getErrorMsgFromResponse(response_, msg)) {
      setError(kPrefix + " error in parsing response [" + response_ + "] for volume[" + volume +
               "] in array " + server_);
      return false;
    }
    // Only these two exact texts from the array mean "absent". Any other error text is a failure.
    if (msg == "Volume does not exist." || msg == "No such volume or snapshot.") {
      exists = false;
      return true;
    }
    setError(kPrefix + " error msg [" + msg + "] for volume[" + volume + "] in array " + server_);
    return false;
  }
  return guarded("PureStorageAPI::checkIfSnapExistsOrNot", [&] {
    jsonxx::Array list;
    if (!list.parse(response_)) {
      // An answer nobody can read says nothing about the snapshot.
      setError(kPrefix + " error in parsing response [" + response_ + "] for volume[" + volume +
               "] in array " + server_);
      return false;
    }
    // An empty list means the volume has no snapshots, so this one is absent. The call still
    // succeeds, but the text is left in the error string.
    if (list.empty()) {
      setError(kPrefix + "No snaps exist for volume [ " + volume + "] in array " + server_);
      exists = false;
      return true;
    }
    const std::string tail = response_ + "] for volume " + volume + " in array " + server_;
    for (const jsonxx::Value& element : list.values()) {
      const jsonxx::Object& item = element.get<jsonxx::Object>();
      const std::string* name = stringMember(item, "name");
      const std::string* source = stringMember(item, "source");
      const std::string* serial = stringMember(item, "serial");
      const char* fault = !name ? "Snap Name not found in response ["
                        : !source ? "Snap Source Volume Name not found in response ["
                        : !serial ? "Snap Serial Number not found in response ["
                        : name->empty() ? "Snap Name is empty in response ["
                        : source->empty() ? "Source Volume Name is empty in response ["
                        : serial->empty() ? "Snap Serial Number is empty in response ["
                                          : nullptr;
      if (fault != nullptr) {
        setError(kPrefix + fault + tail);
        return true;  // exists stays true: the caller must not take it as gone
      }
      // A match needs both the name and the serial. A snapshot recreated under the same name gets
      // a new serial, so it does not count as the one the record holds.
      if (*name == snap.snapName && *serial == snap.snapSerial) {
        exists = true;
        return true;
      }
    }
    exists = false;
    return true;
  });
}

bool PureStorageAPI::destroySnap(PS_SnapInfo& snap) {
  bool exists = false;
  // Destroy runs only after the lookup finds this exact name and serial. A snapshot that is
  // already gone, or was replaced, makes the call fail instead of succeed.
  if (!checkIfSnapExistsOrNot(snap, exists)) {
    setError("Error in calling checkIfSnapExistsOrNot for snap [" + snap.snapName +
             "] of volume [" + snap.volName + "] in array " + server_);
    return false;
  }
  if (!exists) {
    setError("Snap [" + snap.snapName + "] does not exist of volume [" + snap.volName +
             "] in array " + server_);
    return false;
  }
  bool ignored = false;
  return destroyOrEradicate(snap.snapName, false, ignored);
}

bool PureStorageAPI::eradicateSnap(PS_SnapInfo& snap, bool& eradicationDisabled) {
  // Unlike destroySnap, no lookup runs first. The eradication request goes straight out by name.
  return destroyOrEradicate(snap.snapName, true, eradicationDisabled);
}

bool PureStorageAPI::destroyOrEradicate(const std::string& name, bool eradicate,
                                        bool& eradicationDisabled) {
  resetForRequest();
  // Cleared on every call, so a true value comes only from this request's failed answer.
  eradicationDisabled = false;
  bool done = eradicate ? wire_->eradicateObject(name, response_)
                        : wire_->destroyObject(name, response_);
  if (!done) {
    // The flag is set only when the failed answer's text contains this phrase. Any other failure
    // leaves it false.
    if (StrKit::FindString(response_.c_str(), "Eradication is disabled", true) != 0) {
      eradicationDisabled = true;
    }
    setError("Error in deleting " + name + " in array " + server_);
    return false;
  }
  // A request the array accepted still fails unless its answer names the same object.
  return checkDeleteAnswer(name, true);
}

// The answer of a successful DELETE must name the deleted object.
// fullMismatchText: the mismatch text also names the object and the array.
bool PureStorageAPI::checkDeleteAnswer(const std::string& name, bool fullMismatchText) {
  jsonxx::Object answer;
  if (!answer.parse(response_) || answer.empty()) {
    setError("Empty response for delete request for [ " + name + "] in array " + server_);
    return false;
  }
  const std::string tail = response_ + "] for [" + name + "] in array " + server_;
  const std::string* got = stringMember(answer, "name");
  // The three cases fail with different texts: no name, an empty name, or a different name.
  if (got == nullptr) return setError("Name not found in delete response [" + tail), false;
  if (got->empty()) return setError("Name is empty in delete response [" + tail), false;
  if (*got != name) {
    setError("Snap Delete Failed - Name [" + name + "]. Got Snap Name [" + *got +
             "] in delete response [" + (fullMismatchText ? tail : response_ + "]"));
    return false;
  }
  return true;
}

bool PureStorageAPI::getSnapSerialNum(const std::string& snapName, std::string& serial) {
  static const std::string kPrefix = "PureStorageAPI::getSnapSerialNum";
  resetForRequest();
  // An empty name is rejected before any request is sent.
  if (snapName.empty()) {
    setError(kPrefix + ":no snap name given.");
    return false;
  }
  if (!wire_->snapshotsOf(snapName, response_)) {
    setError(kPrefix + ":Error in getting snap details. Response [" + response_ + "].");
    return false;
  }
  return guarded("PureStorageAPI::getSnapSerialNum", [&] {
    jsonxx::Array list;
    if (!list.parse(response_) || list.empty()) {
      setError(kPrefix + ":Empty response received while getting snap details.");
      return false;
    }
    // Only the snapshot of that name answers: a volume's name lists its
    // snapshots, and none of them is the one asked for.
    for (const jsonxx::Value& element : list.values()) {
      const jsonxx::Object& snap = element.get<jsonxx::Object>();
      const std::string* name = stringMember(snap, "name");
      if (name == nullptr || *name != snapName) continue;
      const std::string* got = stringMember(snap, "serial");
      // A matching entry without a serial fails at once. Later entries are not searched.
      if (got == nullptr) {
        setError(kPrefix + ":serial not found in response.");
        return false;
      }
      serial = *got;
      return true;
    }
    setError(kPrefix + ":snap [" + snapName + "] not found in response.");
    return false;
  });
}
