// FlashArray protection groups: look up, create, allow on a target, change
// volumes, take, check and delete group snapshots.
#include "CZuString.h"
#include "PUREStorageAPI.h"
#include "RestText.h"
#include "StrKit.h"

// Builds a body of the form { "vollist": [names], "targetlist" : ["target" ]}, with the target
// JSON-escaped and the volumes listed by jsonNameList.
void buildJSONBodyForCreateProtectionGroup(const std::vector<std::string>& volumes,
                                           const std::string& target, std::string& body) {
  body = "{ \"vollist\": [" + jsonNameList(volumes) +
         CZuString::Format("], \"targetlist\" : [\"{1}\" ]}", jsonEscape(target));
}

// Only non-empty lists appear, with a comma between them only when both are present. Two empty
// lists give "{}".
void buildJSONBodyForUpdateProtectionGroup(const std::vector<std::string>& add,
                                           const std::vector<std::string>& remove,
                                           std::string& body) {
  body = "{";
  if (!add.empty()) {
    body += " \"addvollist\" : [ " + jsonNameList(add) + "]";
    if (!remove.empty()) body += ",";
  }
  if (!remove.empty()) body += " \"remvollist\" : [ " + jsonNameList(remove) + "]";
  body += "}";
}

// Asks for a snapshot of the single source group, replicated at once and named with suffix, with
// both values JSON-escaped.
void buildJSONBodyForPrGroupSnapCreate(const std::string& group, const std::string& suffix,
                                       std::string& body) {
  body = CZuString::Format(
      "{ \"snap\":true, \"replicate_now\":true,\"source\": [ \"{1}\"], \"suffix\":\"{2}\"}",
      jsonEscape(group), jsonEscape(suffix));
}

// An absent group is a success with exists false. It is recognised only by the two exact messages
// below, and any other error fails the call. out is reset first, and exists turns true only at the
// very end.
bool PureStorageAPI::checkIfPrGroupExists(const std::string& group, bool& exists,
                                          PS_ProtectionGroup& out) {
  static const std::string kPrefix = "PureStorageAPI::checkIfPrGroupExists:";
  exists = false;
  out.init();
  resetForRequest();
  if (!wire_->getGroup(group, response_)) {
    std::string msg;
    if (!getErrorMsgFromResponse(response_, msg)) {
      setError(kPrefix + " error in parsing response [" + response_ + "] for protection group [" +
               group + "].");
      return false;
    }
    if (msg == "Protection group does not exist." || msg == "Invalid protection group name.") {
      return true;
    }
    setError(kPrefix + " error msg [" + msg + "] for protection group [" + group + "].");
    return false;
  }
  return guarded("PureStorageAPI::checkIfPrGroupExists", [&] {
    jsonxx::Object answer;
    if (!answer.parse(response_) || answer.empty()) {
      setError(kPrefix + "Empty response received for protection group [ " + group + "].");
      return false;
    }
    const std::string* name = stringMember(answer, "name");
    if (name == nullptr) {
      setError(kPrefix + "Protection Group Name [" + group + "] not found in response [" +
               response_ + "]");
      return false;
    }
    // The returned name must equal group exactly, or the lookup fails even though the array
    // answered.
    if (*name != group) {
      setError("PrGroup Name sent [" + group + "], PrGroup Name received [" + *name + "]");
      return false;
    }
    out.name = group;
    // source is optional. Volume entries that are not strings are skipped, and so are targets
    // lacking a string name or a boolean allowed.
    if (const std::string* source = stringMember(answer, "source")) out.source = *source;
    if (answer.has<jsonxx::Array>("volumes")) {
      for (const jsonxx::Value& v : answer.get<jsonxx::Array>("volumes").values()) {
        if (v.is<jsonxx::String>()) out.volumes.push_back(v.get<jsonxx::String>());
      }
    }
    if (answer.has<jsonxx::Array>("targets")) {
      for (const jsonxx::Value& v : answer.get<jsonxx::Array>("targets").values()) {
        if (!v.is<jsonxx::Object>()) continue;
        const jsonxx::Object& t = v.get<jsonxx::Object>();
        if (!t.has<jsonxx::String>("name") || !t.has<jsonxx::Boolean>("allowed")) continue;
        PS_Targets target;
        target.name = t.get<jsonxx::String>("name");
        target.allowed = t.get<jsonxx::Boolean>("allowed");
        out.targets.push_back(target);
      }
    }
    exists = true;
    return true;
  });
}

// source is written only on success, after the answer has echoed the group's name.
bool PureStorageAPI::createProtectionGroup(const std::vector<std::string>& volumes,
                                           const std::string& target, const std::string& group,
                                           std::string& source) {
  static const std::string kPrefix = "PureStorageAPI::createProtectionGroup";
  resetForRequest();
  if (!wire_->createGroup(volumes, target, group, response_)) {
    setError("Error in creating protection group.");
    return false;
  }
  jsonxx::Object answer;
  if (!answer.parse(response_) || answer.empty()) {
    setError(kPrefix + "Empty response received while creating protection group.");
    return false;
  }
  const std::string* name = stringMember(answer, "name");
  if (name == nullptr) return setError(kPrefix + "name not found in response."), false;
  if (*name != group) {
    setError(kPrefix + ":name [" + *name + "] in response differs from the group [" + group +
             "].");
    return false;
  }
  const std::string* got = stringMember(answer, "source");
  if (got == nullptr) return setError(kPrefix + "source not found in response."), false;
  source = *got;
  return true;
}

// Checks response_ left by the preceding request. It must parse as an object and, when group is
// non-empty, its "name" must equal group. An empty group accepts any object. The error text quotes
// at most the first 200 characters.
bool PureStorageAPI::answerIsGroup(const std::string& group, const std::string& failure) {
  jsonxx::Object answer;
  const bool parsed = answer.parse(response_);
  const std::string* name = parsed ? stringMember(answer, "name") : nullptr;
  if (parsed && (group.empty() || (name != nullptr && *name == group))) return true;
  setError(failure + " Unexpected answer [" + response_.substr(0, 200) + "].");
  return false;
}

bool PureStorageAPI::updateReplicationStatus(const std::string& group, const bool allowed) {
  resetForRequest();
  const std::string failure = "Error in updating protection group [" + group + "].";
  if (!wire_->allowGroup(group, allowed, response_)) {
    setError(failure);
    return false;
  }
  // What the target answers to this update is not known beyond a JSON
  // object; an answer that is not one was not the update taking effect.
  return answerIsGroup("", failure);
}

bool PureStorageAPI::addPrGroupTarget(const std::string& group, const std::string& target) {
  resetForRequest();
  const std::string failure = "Error in adding target [" + target + "] to protection group [" +
                              group + "].";
  if (!wire_->addGroupTarget(group, target, response_)) {
    setError(failure);
    return false;
  }
  // Success requires the answer to name the same group the target was added to.
  return answerIsGroup(group, failure);
}

bool PureStorageAPI::updatePrGroupVolumes(const std::string& group,
                                          const std::vector<std::string>& add,
                                          const std::vector<std::string>& remove) {
  resetForRequest();
  if (!wire_->updateGroupVolumes(group, add, remove, response_)) {
    setError("Error in updating protection group.");
    return false;
  }
  return answerIsGroup(group, "Error in updating protection group.");
}

bool PureStorageAPI::createPrGroupSnap(const std::string& group, const std::string& suffix,
                                       std::string& snapName) {
  static const std::string kPrefix = "PureStorageAPI::createProtectionGroup";
  snapName.clear();
  resetForRequest();
  if (!wire_->snapGroup(group, suffix, response_)) {
    setError(kPrefix + ":Error in creating protection group snapshot.");
    return false;
  }
  return guarded("PureStorageAPI::createPrGroupSnap", [&] {
    jsonxx::Array list;
    if (!list.parse(response_) || list.empty()) {
      setError(kPrefix + ":Empty response received while creating protection group snapshot.");
      return false;
    }
    // Only the first element's name is taken as the snapshot name, and further elements are
    // ignored.
    const std::string* name = stringMember(list.get<jsonxx::Object>(0), "name");
    if (name == nullptr) {
      setError(kPrefix + ":name not found in response.");
      return false;
    }
    snapName = *name;
    return true;
  });
}

// exists starts as true. A snapshot that is missing or destroyed gives exists false and a true
// result, and any other failure returns false.
bool PureStorageAPI::checkIfPrGroupSnapExistsOrNot(const std::string& groupSnap, bool& exists) {
  static const std::string kPrefix = "PureStorageAPI::checkIfPrGroupSnapExistsOrNot:";
  exists = true;
  resetForRequest();
  if (!wire_->groupSnapshot(groupSnap, response_)) {
    std::string msg;
    if (!getErrorMsgFromResponse(response_, msg)) {
      setError(kPrefix + " error in parsing response [" + response_ +
               "] for protection group snap[" + groupSnap + "].");
      return false;
    }
    // Either of these two messages is taken to mean the snapshot is absent, not that the request
    // failed.
    if (StrKit::FindString(msg.c_str(), "Protection group snapshot does not exist", true) != 0 ||
        StrKit::FindString(msg.c_str(), "Protection group snapshot has been destroyed.", true) != 0) {
      exists = false;
      return true;
    }
    setError(kPrefix + " error msg [" + msg + "] for protection group snap [" + groupSnap + "].");
    return false;
  }
  return guarded("PureStorageAPI::checkIfPrGroupSnapExistsOrNot", [&] {
    jsonxx::Array list;
    if (!list.parse(response_)) {
      setError(kPrefix + " error in parsing response [" + response_ +
               "] for protection group snap[" + groupSnap + "].");
      return false;
    }
    // An empty list counts as absent: exists becomes false and the result is true, with a text
    // still set.
    if (list.empty()) {
      setError(kPrefix + "Snap [ " + groupSnap + "] does not exist.  Empty response received.");
      exists = false;
      return true;
    }
    for (const jsonxx::Value& element : list.values()) {
      const std::string* name = stringMember(element.get<jsonxx::Object>(), "name");
      if (name == nullptr || name->empty()) {
        setError(kPrefix + (name ? "Snap Name is empty in response [" : "Snap Name not found in response [") +
                 response_ + "] for snap " + groupSnap);
        return true;
      }
      // Only an exact name match counts as the snapshot existing.
      if (*name == groupSnap) {
        exists = true;
        return true;
      }
    }
    // No row named groupSnap means the snapshot is absent.
    exists = false;
    return true;
  });
}

bool PureStorageAPI::destroyProtectionGroupSnap(const std::string& groupSnap) {
  // The eradication flag does not apply to destroy, so it is discarded.
  bool ignored = false;
  return destroyOrEradicatePrGroupSnap(groupSnap, false, ignored);
}

bool PureStorageAPI::eradicateProtectionGroupSnap(const std::string& groupSnap,
                                                  bool& eradicationDisabled) {
  return destroyOrEradicatePrGroupSnap(groupSnap, true, eradicationDisabled);
}

// eradicationDisabled is only ever set to true, so the caller must start it as false. It is set
// when a failed response mentions "Eradication is disabled". A sent request succeeds only as
// checkDeleteAnswer judges the response.
bool PureStorageAPI::destroyOrEradicatePrGroupSnap(const std::string& name, bool eradicate,
                                                   bool& eradicationDisabled) {
  resetForRequest();
  if (!wire_->destroyGroupSnapshot(name, eradicate, response_)) {
    if (StrKit::FindString(response_.c_str(), "Eradication is disabled", true) != 0) {
      eradicationDisabled = true;
    }
    setError("Error in deleting " + name);
    return false;
  }
  return checkDeleteAnswer(name, false);
}
