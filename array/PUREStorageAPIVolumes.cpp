// FlashArray volumes and clones: create from snapshots, look up, delete,
// find by serial, find and recover clones.
#include <algorithm>
#include <atomic>

#include "CZuString.h"
#include "PUREStorageAPI.h"
#include "RestText.h"
#include "StrKit.h"

// With overwrite, the request may replace a volume that already exists. For snapshot "v.s1", the
// body is {"overwrite": true, "source":"v.s1"}, or just {"source":"v.s1"} without overwrite.
void buildJSONBodyForCreateVolFromSnap(const std::string& snapName, bool overwrite,
                                       std::string& body) {
  body = CZuString::Format(overwrite ? "{\"overwrite\": true, \"source\":\"{1}\"}"
                                     : "{\"source\":\"{1}\"}",
                           jsonEscape(snapName));
}

// The copy goes to snap.cloneVolName from snap.snapName. On success, the record's clone name and
// serial come from the answer.
bool PureStorageAPI::createVolumeFromSnap(PS_SnapInfo& snap, const std::string&, bool overwrite) {
  resetForRequest();
  // Unless the answer names the clone made, the kept listing and index may
  // be wrong now.
  struct ForgetUnlessMade {
    // The destructor runs on every return. Each failure below therefore drops both kept views, and
    // only the final success path keeps them.
    CloneListing& listing;
    VolumeSerialIndex& index;
    bool made = false;
    ~ForgetUnlessMade() {
      if (made) return;
      listing.clear();
      index.clear();
    }
  } forget{cloneListing_, volumeIndex_};
  const std::string target = snap.cloneVolName;
  if (!wire_->copyVolume(target, snap.snapName, overwrite, response_)) {
    setError("Error in creating volumes from snaps.");
    return false;
  }
  jsonxx::Object answer;
  if (!answer.parse(response_) || answer.empty()) {
    setError("Volume creation from snap failed. No volume returned.");
    return false;
  }
  const std::string tail = response_ + "].";
  const std::string* name = stringMember(answer, "name");
  const std::string* serial = stringMember(answer, "serial");
  if (!name) return setError("Name not found in volume create from snap response[" + tail), false;
  if (!serial) return setError("Serial not found in volume create from snap response[" + tail), false;
  if (name->empty()) return setError("Name is empty in volume create from snap response[" + tail), false;
  if (serial->empty()) return setError("Serial is empty in volume create from snap response[" + tail), false;
  // The array must answer with the requested target name. A different name fails, and the listing
  // and index are dropped.
  if (*name != target) {
    setError("Volume creation failed - Target Volume Name [" + target + "]. Got Volume Name [" +
             *name + "] in create volume from snap response [" + tail);
    return false;
  }
  snap.cloneVolName = *name;
  snap.cloneVolSerial = *serial;
  // The new clone is added to the kept listing and the serial index, so neither has to be dropped
  // when the copy succeeds.
  cloneListing_.madeLive(*name, *serial);
  volumeIndex_.made(*serial, *name);
  // This is set last, after both views are updated. Setting it earlier would let a failure keep
  // views that already changed.
  forget.made = true;
  return true;
}

bool PureStorageAPI::createVolumesFromSnap(std::vector<PS_SnapInfo>& snaps,
                                           const std::string& unused) {
  // Clones are made in order and the loop stops at the first failure. Clones made before it stay
  // on the array, and later records are not touched.
  for (PS_SnapInfo& snap : snaps) {
    if (!createVolumeFromSnap(snap, unused, false)) return false;
  }
  return true;
}

bool PureStorageAPI::checkIfVolumeExists(const PS_SnapInfo& snap, bool& exists, bool nameOnly) {
  static const std::string kPrefix = "checkIfVolumeExists:";
  const std::string& volume = snap.volName;
  // exists starts true, so a failed lookup never reports the volume as absent.
  exists = true;
  resetForRequest();
  if (!wire_->getVolume(volume, response_)) {
    std::string msg;
    if (!getErrorMsgFromResponse(response_, msg)) {
      setError(kPrefix + " error in parsing response [" + response_ + "] for volume[" + volume +
               "].");
      return false;
    }
    // Only this exact text means the volume is absent. Any other error text fails the call.
    if (msg == "Volume does not exist.") {
      exists = false;
      return true;
    }
    setError(kPrefix + " error msg [" + msg + "] in response[" + response_ + "] for volume[" +
             volume + "].");
    return false;
  }
  jsonxx::Object answer;
  if (!answer.parse(response_)) {
    setError(kPrefix + " error in parsing response [" + response_ + "] for volume[" + volume +
             "].");
    return false;
  }
  if (answer.empty()) {
    setError(kPrefix + "No volume exists by name[ " + volume + "].");
    exists = false;
    return true;
  }
  const std::string* name = stringMember(answer, "name");
  const std::string* serial = stringMember(answer, "serial");
  const char* fault = !name ? "Name not found in response ["
                    : !serial ? "Serial Number not found in response ["
                    : name->empty() ? "Name is empty in response ["
                    : serial->empty() ? "Serial Number is empty in response ["
                                      : nullptr;
  // An answer missing a name or serial, or with one empty, is taken as "absent" rather than as a
  // failure. The reason is left in the error text.
  if (fault != nullptr) {
    setError(kPrefix + fault + response_ + "] for volume " + volume + ".");
    exists = false;
    return true;
  }
  // The name must equal volName. Unless nameOnly, the serial must also equal snap.volSerial
  // exactly. For example, volSerial "ABC" and an answered serial "abc" give false unless nameOnly
  // is set.
  exists = *name == volume && (nameOnly || *serial == snap.volSerial);
  return true;
}

bool PureStorageAPI::checkIfVolWithSourceNameExists(const std::string& volName,
                                                    const std::string& sourceName, bool& exists,
                                                    std::string& serial) {
  // This is the same check with one allowed source.
  return checkIfVolWithAnySourceExists(volName, {sourceName}, exists, serial);
}

// checkIfVolWithAnySourceExists answered from the kept clone listing: a
// volume that is not live there is absent (destroyed or never made).
bool PureStorageAPI::keptVolWithAnySource(const std::string& volName,
                                          const std::vector<std::string>& sourceNames,
                                          bool& exists, std::string& serial) {
  // No request is sent. A volume missing from the listing's live part is reported absent, with the
  // same log text as a wire lookup.
  const VolumeInfo* volume = cloneListing_.live(volName);
  if (volume == nullptr) {
    log(1, "checkIfVolWithSourceNameExists", "Volume does not exist, msg :[%s]",
        "Volume does not exist.");
    exists = false;
    return true;
  }
  serial = volume->getSerial();
  const std::string& source = volume->getSource();
  // A volume with no recorded source passes for any list of sources. For example, source ""
  // passes, source "v1" passes for {"v1","v2"}, and source "v3" fails.
  exists = source.empty() ||
           std::find(sourceNames.begin(), sourceNames.end(), source) != sourceNames.end();
  return true;
}

bool PureStorageAPI::checkIfVolWithAnySourceExists(const std::string& volName,
                                                   const std::vector<std::string>& sourceNames,
                                                   bool& exists, std::string& serial) {
  static const std::string kPrefix = "checkIfVolWithSourceNameExists:";
  // sourceNames must hold at least one name. The first one is used only in error texts.
  const std::string& sourceName = sourceNames.front();
  exists = true;
  resetForRequest();
  serial.clear();
  // While the kept listing covers this name, the answer comes from it and no request is sent.
  if (cloneListing_.covers(volName)) return keptVolWithAnySource(volName, sourceNames, exists, serial);
  if (!wire_->getVolume(volName, response_)) {
    std::string msg;
    if (!getErrorMsgFromResponse(response_, msg)) {
      setError(kPrefix + " error in parsing response [" + response_ + "] for volume " + volName +
               ", source volume " + sourceName + ".");
      return false;
    }
    // Here a substring match is used. Both "does not exist" and "has been destroyed" mean absent,
    // so a destroyed clone counts as gone.
    if (StrKit::FindString(msg.c_str(), "Volume does not exist", true) != 0 ||
        StrKit::FindString(msg.c_str(), "Volume has been destroyed", true) != 0) {
      log(1, "checkIfVolWithSourceNameExists", "Volume does not exist, msg :[%s]", msg.c_str());
      exists = false;
      return true;
    }
    setError(kPrefix + " error msg [" + msg + "] in response[" + response_ + "] for volume " +
             volName + ", source volume " + sourceName + ".");
    return false;
  }
  jsonxx::Object answer;
  if (!answer.parse(response_)) {
    setError(kPrefix + " error in parsing response [" + response_ + "] for volume " + volName +
             ", source volume " + sourceName + ".");
    return false;
  }
  if (answer.empty()) {
    setError(kPrefix + "No snaps exist for volume [ " + volName + "].");
    exists = false;
    return true;
  }
  const std::string* name = stringMember(answer, "name");
  if (name == nullptr) {
    setError(kPrefix + "Snap Name not found in response [" + response_ + "] for volume " +
             volName + ".");
    exists = false;
    return true;
  }
  const std::string* sourcePtr = stringMember(answer, "source");
  // A missing source reads as empty, which passes the source test below.
  const std::string source = sourcePtr ? *sourcePtr : std::string();
  // serial is filled whenever the answer has one, even when exists ends up false.
  if (const std::string* s = stringMember(answer, "serial")) serial = *s;
  if (name->empty()) {
    setError(kPrefix + "Volume Name is empty in response [" + response_ + "] for volume " +
             volName + ".");
    exists = false;
    return true;
  }
  exists = *name == volName &&
           (source.empty() ||
            std::find(sourceNames.begin(), sourceNames.end(), source) != sourceNames.end());
  return true;
}

bool PureStorageAPI::destroyVolume(PS_SnapInfo& snap, bool nameOnly) {
  bool exists = false;
  // An absent volume is a failure, not a success that did nothing.
  if (!checkIfVolumeExists(snap, exists, nameOnly)) return false;
  if (!exists) {
    setError("Volume [" + snap.volName + "] does not exist in array " + server_);
    return false;
  }
  return destroyExistingVolume(snap.volName);
}

bool PureStorageAPI::destroyExistingVolume(const std::string& name) {
  // The serial index is dropped before the request, whatever the outcome, because this volume's
  // name may no longer answer for its serial.
  volumeIndex_.clear();
  bool ignored = false;
  return keepListingAfter(name, false, destroyOrEradicate(name, false, ignored));
}

// A failed destroy or eradication leaves the volume's state unknown.
bool PureStorageAPI::keepListingAfter(const std::string& name, bool eradicated, bool done) {
  // A success updates only this volume's entry. A failure drops the whole listing, because the
  // volume's state is unknown. The request's result is passed back unchanged.
  if (done)
    cloneListing_.removed(name, eradicated);
  else
    cloneListing_.clear();
  return done;
}

bool PureStorageAPI::eradicateVolume(PS_SnapInfo& snap, bool& eradicationDisabled) {
  // No existence check runs first. The index is dropped and the eradication goes straight out.
  volumeIndex_.clear();
  return keepListingAfter(snap.volName, true,
                          destroyOrEradicate(snap.volName, true, eradicationDisabled));
}

namespace {
// This default is shared by the whole process, atomic so it can be set from any thread. It starts
// true.
std::atomic<bool> volumeIndexOnByDefault{true};
}  // namespace

void PureStorageAPI::setVolumeIndexDefault(bool on) { volumeIndexOnByDefault = on; }

bool PureStorageAPI::volumeIndexDefault() { return volumeIndexOnByDefault; }

void PureStorageAPI::setVolumeIndexEnabled(bool on) {
  volumeIndexOn_ = on;
  // Any index built under the old setting is dropped, so a toggle never answers from it.
  volumeIndex_.clear();
}

bool PureStorageAPI::getVolumeNameUsingSerialNumber(const std::string& serial,
                                                    std::string& volName) {
  // REST 2, or an array that lists API version "1.7", gets the filtered lookup. Everything else
  // lists all volumes.
  if (protocol_ == RestProtocol::kRest2 || apiVersions_.count("1.7") != 0)
    return getVolumeNameUsingSerialNumber_1_7(serial, volName);
  return getVolumeNameUsingSerialNumber_1_4(serial, volName);
}

bool PureStorageAPI::getVolumeNameUsingSerialNumber_1_4(const std::string& serial,
                                                        std::string& volName) {
  volName.clear();
  resetForRequest();
  // The index can answer without a request. A name it holds is returned. An index that knows the
  // serial but holds no name, or knows it is absent, fails at once. Only an unknown serial goes to
  // the array.
  switch (volumeIndex_.find(serial, &volName)) {
    case VolumeSerialIndex::Answer::kNamed:
      if (!volName.empty()) return true;
      setError("No volume fetched by serial [ " + serial + "]");
      return false;
    case VolumeSerialIndex::Answer::kAbsent:
      setError("No volume fetched by serial [ " + serial + "]");
      return false;
    case VolumeSerialIndex::Answer::kUnknown:
      break;
  }
  if (!wire_->listVolumes(response_)) {
    setError("Error in getting volume list. [" + response_ + "].");
    return false;
  }
  return guarded("PureStorageAPI::getVolumeNameUsingSerialNumber_1_4", [&] {
    jsonxx::Array list;
    if (!list.parse(response_) || list.empty()) {
      setError("No volumes found on array.");
      return false;
    }
    // The full listing is already here, so when the index is enabled and not yet built it is
    // filled from this listing.
    if (volumeIndexOn_ && !volumeIndex_.built()) volumeIndex_.build(list);
    for (const jsonxx::Value& element : list.values()) {
      const jsonxx::Object& volume = element.get<jsonxx::Object>();
      const std::string* got = stringMember(volume, "serial");
      // The array's serial is upper-cased before it is compared, so the serial argument must be
      // upper case. For example, "abc1" in the answer matches "ABC1", but never matches "abc1".
      if (got == nullptr || upperCaseAscii(*got) != serial) continue;
      const std::string* name = stringMember(volume, "name");
      if (name == nullptr) {
        setError("Volume name not found in response [" + response_ + "] for serial [" + serial +
                 "].");
        return false;
      }
      // The first volume with that serial wins.
      volName = *name;
      break;
    }
    if (volName.empty()) {
      setError("No volume fetched by serial [ " + serial + "]");
      return false;
    }
    return true;
  });
}

bool PureStorageAPI::keepVolumeIndex() {
  // Nothing is sent for REST 2, with the index off, or with the index already built. These cases
  // count as success.
  if (protocol_ == RestProtocol::kRest2 || !volumeIndexOn_ || volumeIndex_.built()) return true;
  resetForRequest();
  // These failures return false without setting an error text.
  if (!wire_->listVolumes(response_)) return false;
  jsonxx::Array list;
  if (!list.parse(response_) || list.empty()) return false;
  volumeIndex_.build(list);
  return true;
}

bool PureStorageAPI::getVolumeNameUsingSerialNumber_1_7(const std::string& serial,
                                                        std::string& volName) {
  volName.clear();
  resetForRequest();
  // Only a name the index holds is taken from it; anything else is asked,
  // so the texts of a failed lookup stay the array's.
  if (volumeIndex_.find(serial, &volName) == VolumeSerialIndex::Answer::kNamed &&
      !volName.empty())
    return true;
  volName.clear();
  if (!wire_->volumesBySerial(serial, response_)) {
    setError("Error in getting volume details for serial number [" + serial + "]. Response [" +
             response_ + "].");
    return false;
  }
  return guarded("PureStorageAPI::getVolumeNameUsingSerialNumber_1_7", [&] {
    jsonxx::Array list;
    if (!list.parse(response_) || list.empty()) {
      setError("No volume exists by serial number [ " + serial + "].");
      return false;
    }
    // Only the first volume in the answer is read.
    const std::string* name = stringMember(list.get<jsonxx::Object>(0), "name");
    if (name == nullptr) {
      setError("Volume name not found in response. SerialNumber [" + serial + "]. Response[" +
               response_ + "].");
      return false;
    }
    volName = *name;
    return true;
  });
}

// The two clone lookups differ in their filter and their texts only.
bool PureStorageAPI::getVolumeList(const char* context, bool destroyed, const char* noneFmt,
                                   const char* noneQualifiedFmt, const std::string& prefix,
                                   std::vector<VolumeInfo>& out) {
  resetForRequest();
  // destroyed chooses between the live and the destroyed volumes under the prefix.
  if (!wire_->volumesByPrefix(prefix, destroyed, response_)) {
    setError("Error in getting clone volumes from array[" + server_ + "],Response [" + response_ +
             "].");
    log(2, context, "%s", errorStr_.c_str());
    return false;
  }
  bool ok = guarded(context, [&] {
    jsonxx::Array list;
    // An answer that is no list is not "no clones": a clone may be there.
    if (!list.parse(response_)) {
      setError("Error in getting clone volumes from array[" + server_ + "],Response [" + response_ +
               "].");
      log(2, context, "%s", errorStr_.c_str());
      wire_->restoreBase();
      return false;
    }
    if (list.empty()) {
      log(1, context, noneFmt, prefix.c_str());
      wire_->restoreBase();
      return true;
    }
    // Results are appended to out, which is not cleared first. The count from before the loop
    // tells whether this call added any.
    size_t before = out.size();
    for (const jsonxx::Value& element : list.values()) {
      const jsonxx::Object& volume = element.get<jsonxx::Object>();
      const std::string* name = stringMember(volume, "name");
      const std::string* serial = stringMember(volume, "serial");
      // Entries without a name or serial are skipped, and an all-skipped answer is logged as "none
      // found". The source is recorded only when the answer has one.
      if (!name || !serial) continue;
      out.emplace_back(*name, *serial);
      if (const std::string* source = stringMember(volume, "source")) out.back().setSource(*source);
    }
    if (out.size() == before) log(1, context, noneQualifiedFmt, prefix.c_str());
    return true;
  });
  if (!ok) wire_->restoreBase();
  return ok;
}

bool PureStorageAPI::getCloneVolumes(const std::string& prefix, std::vector<VolumeInfo>& clones) {
  return getVolumeList("getCloneVolumes", false,
                       "No clone volume with clone prefix[%s] found.",
                       "No clone volume with clone prefix [%s] found.", prefix, clones);
}

bool PureStorageAPI::getDestroyedVolumesForClone(const std::string& prefix,
                                                 std::vector<VolumeInfo>& clones) {
  return getVolumeList("getDestroyedVolumesForClone", true,
                       "No clone volume with clone prefix [%s] found in destroyed state.",
                       "No clone volume with clone prefix [%s] found in destroyed state.", prefix,
                       clones);
}

bool PureStorageAPI::keepCloneListing(const std::string& prefix) {
  // The old listing is dropped first, so a failed read leaves no listing rather than a stale one.
  cloneListing_.clear();
  std::vector<VolumeInfo> live, destroyed;
  // Both the live read and the destroyed read must succeed before anything is kept. The destroyed
  // read is skipped when the live one fails.
  const bool read = getCloneVolumes(prefix, live) && getDestroyedVolumesForClone(prefix, destroyed);
  wire_->restoreBase();
  if (read) cloneListing_.keep(prefix, std::move(live), std::move(destroyed));
  return read;
}

bool PureStorageAPI::clonesUnder(const std::string& prefix, bool destroyed,
                                 std::vector<VolumeInfo>& out) {
  // A prefix the listing does not cover goes to the array. A covered prefix is answered from the
  // listing without a request.
  if (!cloneListing_.covers(prefix))
    return destroyed ? getDestroyedVolumesForClone(prefix, out) : getCloneVolumes(prefix, out);
  cloneListing_.select(prefix, destroyed, out);
  // This logs the same texts the array lookups log, so the logs read the same either way.
  if (out.empty())
    log(1, destroyed ? "getDestroyedVolumesForClone" : "getCloneVolumes",
        destroyed ? "No clone volume with clone prefix [%s] found in destroyed state."
                  : "No clone volume with clone prefix[%s] found.",
        prefix.c_str());
  return true;
}

bool PureStorageAPI::GetCloneNameToUse(const std::string& prefix, std::string,
                                       std::string& cloneName, std::string& cloneSerial,
                                       bool& cloneExists, bool& needsResync) {
  const char* ctx = "GetCloneNameToUse";
  cloneExists = false;
  needsResync = false;
  std::vector<VolumeInfo> active;
  // First choice is a live clone under the prefix. The first one listed is used, and it needs no
  // resync.
  if (!clonesUnder(prefix, false, active)) {
    log(2, ctx, "Call to get clone volumes failed for volume prefix [%s].", prefix.c_str());
    return false;
  }
  if (!active.empty()) {
    for (const VolumeInfo& v : active) {
      log(1, ctx, "Active clones with clone prefix [%s] are [%s]", prefix.c_str(),
          v.getName().c_str());
    }
    cloneName = active.front().getName();
    cloneSerial = active.front().getSerial();
    log(1, ctx, "Clone volume for mount is [%s], clone exists", cloneName.c_str());
    cloneExists = true;
    return true;
  }
  std::vector<VolumeInfo> destroyed;
  // Otherwise the first destroyed clone is recovered and marked as needing a resync.
  if (!clonesUnder(prefix, true, destroyed)) {
    log(2, ctx, "Call to get clone volumes in destroyed state failed for volume prefix [%s].",
        prefix.c_str());
    return false;
  }
  if (destroyed.empty()) {
    log(1, ctx, "There are no active clones in destroyed state with clone prefix [%s]",
        prefix.c_str());
  }
  for (const VolumeInfo& v : destroyed) {
    log(1, ctx, "Active clones in destroyed state with clone prefix [%s] are [%s]",
        prefix.c_str(), v.getName().c_str());
  }
  if (!destroyed.empty()) {
    const VolumeInfo& first = destroyed.front();
    log(1, ctx, "Moving the clone volume [%s] from destroyed state to normal state",
        first.getName().c_str());
    // After recovery the clone is moved to the live part of the listing, so a later lookup finds
    // it without asking the array.
    if (RecoverVolume(first.getName())) {
      cloneListing_.madeLive(first.getName(), first.getSerial());
      log(1, ctx, "Clone volume for mount  is [%s], clone moved from destroyed to normal state",
          first.getName().c_str());
      cloneName = first.getName();
      cloneSerial = first.getSerial();
      cloneExists = true;
      needsResync = true;
      return true;
    }
    cloneListing_.clear();  // the recovery's outcome is not known
  }
  // Reached when there is no usable clone, including after a failed recovery. The call still
  // returns true with cloneExists false, and cloneName set to the prefix for the caller to create.
  cloneName = prefix;
  log(1, ctx, "Using clone volume [%s] for mount, clone needs to be created", cloneName.c_str());
  return true;
}

bool PureStorageAPI::RecoverVolume(const std::string& volName) {
  auto fail = [&](const std::string& text) {
    setError(text);
    log(2, "RecoverVolume", "%s", errorStr_.c_str());
    return false;
  };
  resetForRequest();
  // The serial index is dropped before the request, whatever its outcome, because a recovered
  // volume changes which serials have names.
  volumeIndex_.clear();
  if (!wire_->recoverVolume(volName, response_)) {
    return fail("Error in getting volume " + volName + " out of destroyed state , array " + "[" +
                server_ + "]");
  }
  jsonxx::Object answer;
  if (!answer.parse(response_)) {
    return fail("Failed in parsing the response [" + response_ + "] user [" + userName_ +
                "] for array [" + server_ + "]");
  }
  const std::string* name = stringMember(answer, "name");
  if (name == nullptr) {
    return fail("Recover volume error,failed in finding the volume in response [" + response_ +
                "]" + " for array [" + server_ + "]");
  }
  // The recovery counts only when the answer names the same volume. A different name fails and is
  // logged.
  if (*name != volName) {
    return fail("Recover volume returned wrong volume [" + *name + "] - Expected volume[" +
                volName + "] for " + "[" + server_ + "]");
  }
  return true;
}
