// The host's own handling of a job's records between steps: the
// replication-target copies it makes after prepare, and the choice of the
// records a step works on.
#include <algorithm>
#include <sstream>

#include "Host.h"
#include "KXSOCodes.h"

namespace kxsnap {
namespace {

bool isCopy(const kxhost::ModelSnapInfo* r) {
  return (r->state().deviceFlags & KXSO::DEV_FLAG_REPLICATION_COPY) != 0;
}

// copyOf holds the job index of the source record, so a copy made for index i is found by
// comparing with i.
bool hasReplicationCopy(const std::vector<kxhost::ModelSnapInfo*>& all, int index) {
  return std::any_of(all.begin(), all.end(), [index](const kxhost::ModelSnapInfo* r) {
    return isCopy(r) && r->state().copyOf == index;
  });
}

// "i,j,..." as 0-based indexes below count; false when malformed.
bool parseIndexes(const std::string& which, size_t count, std::vector<size_t>* out) {
  std::stringstream in(which);
  std::string item;
  while (std::getline(in, item, ',')) {
    // An empty item (for example from ",1" or "1,,2") or any non-digit, such as a sign or a space,
    // makes the whole choice malformed.
    if (item.empty() || item.find_first_not_of("0123456789") != std::string::npos) return false;
    size_t index = std::stoul(item);
    if (index >= count) return false;
    out->push_back(index);
  }
  // No items at all, for example "", counts as malformed too.
  return !out->empty();
}

}  // namespace

void Host::makeReplicationCopies() {
  const std::vector<kxhost::ModelSnapInfo*> all = jobRecords();
  // Only the records that stand for the job's devices can be sources. Copies appended after them
  // lie beyond this bound and are never copied again.
  const size_t devices = std::min(all.size(), job_.devices.size());
  for (size_t i = 0; i < devices; ++i) {
    const kxhost::RecordState& source = all[i]->state();
    // Skipped: devices without "replication_copy", records that are copies, and records that are
    // not prepared or already have a copy. Running this a second time therefore adds nothing new.
    if (!job_.devices[i].replicationCopy || isCopy(all[i]) || source.copyOf >= 0) continue;
    if (source.status != KXSO::DEVICE_PREPARED || hasReplicationCopy(all, static_cast<int>(i)))
      continue;
    // The copy starts as the whole source state (binding, metadata, flags), then drops the
    // source's log and error.
    kxhost::RecordState copy = source;
    copy.log.clear();
    copy.errorCode = 0;
    copy.errorMessage.clear();
    copy.copyOf = static_cast<int>(i);
    copy.deviceFlags |= KXSO::DEV_FLAG_REPLICATION_COPY;
    // Both snapshot UUID entries take the source's snapshot UUID, or "" when the source has none.
    auto metadata = source.metadata.find(KXSO::SM_MDT_SNAP_UUID);
    const std::string text = metadata == source.metadata.end() ? std::string() : metadata->second;
    copy.metadata[KXSO::SM_MDT_SNAP_UUID] = text;
    copy.metadata[KXSO::SM_MDT_GROUP_SNAP_UUID] = text;
    addJobRecord(std::move(copy));
  }
}

bool Host::selectRecords(const std::string& which, const std::string& step, std::string* error) {
  const std::vector<kxhost::ModelSnapInfo*>& all = jobRecords();
  std::string choice = which;
  if (choice.empty()) {
    const bool anyCopy = std::any_of(all.begin(), all.end(), isCopy);
    // For example, step "prepare-remote" with no copies among the records falls through to "all".
    choice = step == "prepare" || step == "processvpd" ? "sources"
             : step == "prepare-remote" && anyCopy     ? "copies"
                                                       : "all";
  }
  std::vector<kxhost::ModelSnapInfo*> chosen;
  if (choice == "all" || choice == "sources" || choice == "copies") {
    for (kxhost::ModelSnapInfo* r : all)
      if (choice == "all" || isCopy(r) == (choice == "copies")) chosen.push_back(r);
  } else {
    std::vector<size_t> indexes;
    if (!parseIndexes(choice, all.size(), &indexes))
      return *error = "--records " + choice + ": not sources, copies or indexes of records", false;
    for (size_t i : indexes) chosen.push_back(all[i]);
  }
  // A job with no records is allowed an empty selection; otherwise a choice such as "copies" that
  // matches nothing fails.
  if (chosen.empty() && !all.empty())
    return *error = "--records " + choice + ": no record of the job is chosen", false;
  stepRecords_ = std::move(chosen);
  selected_ = true;
  step_ = step;
  return true;
}

const std::vector<kxhost::ModelSnapInfo*>& Host::stepRecords() const {
  // Until a selection is made, the step works on every job record.
  return selected_ ? stepRecords_ : jobRecords();
}

KXSO::SnapInfo** Host::stepRecordArray() {
  // Before any selection, the plug-in gets the host's own record array.
  if (!selected_) return records();
  // Rebuilt on each call, so a pointer returned earlier stops being valid once this runs again.
  stepArray_.assign(stepRecords_.begin(), stepRecords_.end());
  stepArray_.push_back(nullptr);
  return stepArray_.data();
}

}  // namespace kxsnap
