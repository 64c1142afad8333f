// FlashBlade file-system snapshots: create, check, destroy, eradicate.
#include "PureFlashBladeAPI.h"
#include "RestText.h"
#include "StrKit.h"

bool PureFlashBladeAPI::createSnap(std::vector<PS_SnapInfo>& snaps, const std::string& suffix) {
  const char* ctx = "createSnap";
  // Every snapName is cleared up front so the final check can tell which records got a snapshot. A
  // failure part way leaves the later records empty.
  for (PS_SnapInfo& record : snaps) record.snapName.clear();
  for (PS_SnapInfo& current : snaps) {
    resetForRequest();
    // One request per record, in list order. The first failing request stops the loop, leaving
    // earlier records named.
    if (!wire_->createSnapshot(current.volName, suffix, response_)) {
      return fail(ctx, "Error in creating snaps on array-[" + server_ + "]");
    }
    bool ok = guarded(ctx, [&] {
      jsonxx::Object answer;
      if (!answer.parse(response_) || answer.empty()) {
        return fail(ctx, "Snap Creation failed. No snaps returned from array [" + server_ + "]");
      }
      const jsonxx::Array& items = answer.get<jsonxx::Array>("items");
      const std::string tail = response_ + "] from array [" + server_ + "]";
      // Exactly one item is expected per request; two or more fail the whole call.
      if (items.size() >= 2) {
        return fail(ctx, "Snap creation failed. More than one snaps returned in response, "
                         "response[" + tail);
      }
      const jsonxx::Object& snap = items.get<jsonxx::Object>(0);
      const std::string* name = stringMember(snap, "name");
      const std::string* source = stringMember(snap, "source");
      if (!name) return fail(ctx, "Name not found in snap create response[" + tail);
      if (!source) return fail(ctx, "Source not found in snap create response[" + tail);
      if (name->empty()) return fail(ctx, "Name is empty in snap create response[" + tail);
      if (source->empty()) return fail(ctx, "Source is empty in snap create response[" + tail);
      // Records are matched by volName in list order, and only the first match takes the name.
      for (PS_SnapInfo& record : snaps) {
        if (record.volName != *source) continue;
        record.snapName = *name;
        log(1, ctx, "Snap [%s] created for volume [%s]", name->c_str(), source->c_str());
        return true;
      }
      // An answer whose source is not in the list fails the call even though the array reported a
      // created snapshot.
      return fail(ctx, "Source volume[" + *source + "] not found in the passed-in list");
    });
    if (!ok) return false;
  }
  // Two records of one file system: its answer named only the first.
  for (const PS_SnapInfo& record : snaps) {
    if (record.snapName.empty()) {
      return fail(ctx, "Snap Creation failed. No snap returned for volume[" + record.volName +
                           "] from array [" + server_ + "]");
    }
  }
  return true;
}

bool PureFlashBladeAPI::checkIfSnapExistsOrNot(PS_SnapInfo& snap, bool& exists) {
  const char* ctx = "checkIfSnapExistsOrNot";
  const std::string prefix = "PureFlashBladeAPI::DoesSnapExist:";
  resetForRequest();
  // When the request fails, the outcome depends on the array's message.
  if (!wire_->snapshotsNamed(snap.snapName, response_)) {
    std::string msg;
    if (!getErrorMsgFromResponse2(response_, msg)) {
      return fail(ctx, prefix + " Error in parsing response [" + response_ + "], from array [" +
                           server_ + "]");
    }
    // These two exact messages mean the snapshot or its file system is gone. exists becomes false
    // and an error text is set, but the check itself succeeds, which destroySnap and eradicateSnap
    // rely on.
    if (msg == "Snapshot does not exist." || msg == "File system does not exist.") {
      exists = false;
      fail(ctx, "Error in finding snap on array [" + server_ + "] error message [" + msg + "]");
      return true;
    }
    return fail(ctx, prefix + " error message [" + msg + "] for snap[" + snap.snapName +
                         "] from array [" + server_ + "]");
  }
  return guarded(ctx, [&] {
    jsonxx::Object answer;
    // An empty or unparseable answer fails the check rather than reporting not found.
    if (!answer.parse(response_) || answer.empty()) {
      return fail(ctx, "Snap check failed.No snaps returned from array [" + server_ + "]");
    }
    // Every item must carry a non-empty name and source, even items that are not the snapshot
    // sought; the first bad item fails the call.
    for (const jsonxx::Value& element : answer.get<jsonxx::Array>("items").values()) {
      const jsonxx::Object& item = element.get<jsonxx::Object>();
      const std::string* name = stringMember(item, "name");
      const std::string* source = stringMember(item, "source");
      if (!name) {
        return fail(ctx, "Name not found in response[" + response_ + "] from array [" + server_ + "]");
      }
      if (!source) {
        return fail(ctx, "Source not found in response[" + response_ + "] from array[" + server_ + "]");
      }
      if (name->empty()) {
        return fail(ctx, "Name is empty in response[" + response_ + "] from array [" + server_ + "]");
      }
      if (source->empty()) {
        return fail(ctx, "Source is empty in response[" + response_ + "] from array [" + server_ + "]");
      }
      // An exact name match sets exists. A well-formed answer without one reports exists false
      // with success.
      if (*name == snap.snapName) {
        log(1, ctx, "Snap [%s] found on array [%s]", name->c_str(), server_.c_str());
        exists = true;
        return true;
      }
    }
    exists = false;
    return true;
  });
}

bool PureFlashBladeAPI::destroySnap(PS_SnapInfo& snap) {
  const char* ctx = "destroySnap";
  bool exists = false;
  // A snapshot that is already gone returns true with the error text set, so a repeated destroy
  // does not fail.
  if (!checkIfSnapExistsOrNot(snap, exists)) {
    return fail(ctx, "Error in calling checkIfSnapExistsOrNot for snap [" + snap.snapName +
                         "] of volume [" + snap.volName + "] from array [" + server_ + "]");
  }
  if (!exists) {
    fail(ctx, "Snap [" + snap.snapName + "] does not exist of volume [" + snap.volName +
                  "] on array [" + server_ + "]");
    return true;
  }
  // Cleared again because the check left its own answer and possibly an error text.
  resetForRequest();
  if (!wire_->destroySnapshot(snap.snapName, response_)) {
    std::string msg;
    if (!getErrorMsgFromResponse2(response_, msg)) {
      return fail(ctx, " Error in parsing response [" + response_ + "], from array [" + server_ +
                           "]");
    }
    // When FindString reports this text in the message, the snapshot is taken as already destroyed
    // and the call succeeds.
    if (StrKit::FindString(msg.c_str(), "Snapshot has been destroyed.", true) != 0) {
      log(2, ctx, "Snapshot is already destroyed");
      return true;
    }
    return fail(ctx, "Error in destroying snaps, response[" + response_ + "] from array [" +
                         server_ + "]");
  }
  return guarded(ctx, [&] {
    const std::string tail = response_ + "] from array [" + server_ + "]";
    jsonxx::Object answer;
    if (!answer.parse(response_) || answer.empty()) {
      return fail(ctx, "Snap destroy failed. No snaps returned, response[" + tail);
    }
    const jsonxx::Array& items = answer.get<jsonxx::Array>("items");
    if (items.size() >= 2) {
      return fail(ctx, "Snap destruction failed. More than one snaps returned in response, "
                       "response[" + tail);
    }
    const jsonxx::Object& item = items.get<jsonxx::Object>(0);
    // Success needs a boolean "destroyed" member that is true on the single returned item.
    if (!item.has<jsonxx::Boolean>("destroyed")) {
      return fail(ctx, "Attribute destroyed not found in  snap destroy response[" + tail);
    }
    if (!item.get<jsonxx::Boolean>("destroyed")) {
      return fail(ctx, "Snap destroy failed. Snapshot [" + snap.snapName +
                           "] is not destroyed, response[" + tail);
    }
    return true;
  });
}

bool PureFlashBladeAPI::eradicateSnap(PS_SnapInfo& snap, bool&) {
  const char* ctx = "eradicateSnap";
  bool exists = false;
  // Same existence check as destroySnap: a missing snapshot returns true with the error text set.
  if (!checkIfSnapExistsOrNot(snap, exists)) {
    return fail(ctx, "Error in calling checkIfSnapExistsOrNot for snap [" + snap.snapName +
                         "] of volume [" + snap.volName + "] on array [" + server_ + "]");
  }
  if (!exists) {
    fail(ctx, "Snap [" + snap.snapName + "] does not exist for volume [" + snap.volName +
                  "] on array [" + server_ + "]");
    return true;
  }
  resetForRequest();
  // A successful request is enough; the answer is not parsed.
  if (wire_->eradicateSnapshot(snap.snapName, response_)) return true;
  // A failed request with an empty answer is also taken as success, as in disconnect.
  if (response_.empty()) {
    log(1, ctx, "Eradicate Succeeded , empty response is accepted");
    return true;
  }
  return fail(ctx, "Error in eradicating snaps, response[" + response_ + "] from array [" +
                       server_ + "]");
}
