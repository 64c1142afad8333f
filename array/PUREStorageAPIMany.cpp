// The FlashArray client for many records of one call: connections read
// once, and writes that name many objects in one request.
#include <algorithm>

#include "PUREStorageAPI.h"
#include "RestText.h"

namespace {

// names, each once, in the lists nameBatches makes of them, each list with
// its names.
std::vector<std::pair<std::string, std::vector<std::string>>> batchesOf(
    const std::vector<std::string>& names) {
  // Names are deduplicated by their encoded form, keeping the first one given. The map also turns
  // the encoded pieces of each batch back into the names passed in.
  std::map<std::string, std::string> byEncoded;
  std::vector<std::string> once;
  for (const std::string& n : names)
    if (byEncoded.emplace(urlEncodeName(n), n).second) once.push_back(n);
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  // Each batch string is cut at commas. Each piece found in byEncoded adds its original name to
  // the batch, and pieces not found are skipped.
  for (const std::string& list : nameBatches(once)) {
    out.push_back({list, {}});
    size_t start = 0;
    // The <= lets the last piece, after the final comma, be read. For "a,b" the pieces are "a" (0
    // to 1) and "b" (2 to 3), and then start becomes 4 and ends the loop. An empty string gives
    // one empty piece.
    while (start <= list.size()) {
      size_t end = std::min(list.find(',', start), list.size());
      auto found = byEncoded.find(list.substr(start, end - start));
      if (found != byEncoded.end()) out.back().second.push_back(found->second);
      start = end + 1;
    }
  }
  return out;
}

}  // namespace

// The cache is emptied first, so any failure leaves no entry and sends every volume to its own
// reads. An empty volumes list returns false without a request.
bool PureStorageAPI::keepConnections(const std::vector<std::string>& volumes) {
  keptConnections_.clear();
  resetForRequest();
  std::string hosts, groups;
  if (volumes.empty() || !wire_->connectionsOfMany(volumes, hosts, groups)) return false;
  std::map<std::string, Connections> kept;
  // Every volume asked for gets an entry, even one with no rows, so it is answered from the cache
  // with empty lists.
  for (const std::string& v : volumes) kept[v];
  if (!readKeptConnections(hosts, false, kept) || !readKeptConnections(groups, true, kept))
    return false;
  // The cache is replaced only after both lists were read, so it never holds half an answer.
  keptConnections_ = std::move(kept);
  return true;
}

// A row the volume's own read would refuse leaves the volume to that read.
bool PureStorageAPI::readKeptConnections(const std::string& list, bool groups,
                                         std::map<std::string, Connections>& kept) {
  jsonxx::Array rows;
  if (!rows.parse(list)) return false;
  for (const jsonxx::Value& row : rows.values()) {
    if (!row.is<jsonxx::Object>()) return false;
    const std::string* vol = stringMember(row.get<jsonxx::Object>(), "name");
    const std::string* name = stringMember(row.get<jsonxx::Object>(), groups ? "hgroup" : "host");
    if (vol == nullptr || vol->empty()) return false;
    auto entry = kept.find(*vol);
    // Rows for volumes that were not asked for are skipped before the connection member is
    // checked, so only rows of asked volumes can fail the read.
    if (entry == kept.end()) continue;
    if (name == nullptr || name->empty()) return false;
    std::vector<std::string>& out = groups ? entry->second.groups : entry->second.hosts;
    // As in getConnections, each group name is kept once per volume, while host names keep
    // duplicates.
    if (groups && std::find(out.begin(), out.end(), *name) != out.end()) continue;
    out.push_back(*name);
  }
  return true;
}

// The answer of the two reads of getConnectedHostsAndHostGroupsToVolume,
// their texts included.
bool PureStorageAPI::keptConnectionsOf(const std::string& volName, std::vector<std::string>& hosts,
                                       std::vector<std::string>& groups) {
  auto kept = keptConnections_.find(volName);
  if (kept == keptConnections_.end()) return false;
  resetForRequest();
  // Appends the cached names to the caller's lists without clearing them, just as the uncached
  // reads do.
  hosts.insert(hosts.end(), kept->second.hosts.begin(), kept->second.hosts.end());
  groups.insert(groups.end(), kept->second.groups.begin(), kept->second.groups.end());
  // Sets the same text getConnections sets for an empty group list. An empty host list sets no
  // text here.
  if (kept->second.groups.empty())
    setError("No host group connected to volume [ " + volName + "] in array " + server_);
  return true;
}

// Returns false without a request when the wire cannot send name lists. Each batch is erased from
// the cache before it is sent, since it may change connections even when the answer fails. A
// failed batch sets the text and the loop moves on. done gains only the names of batches that went
// through, and the result is true only if every batch did.
bool PureStorageAPI::disconnectVolumesFrom(bool group, const std::string& name,
                                           const std::vector<std::string>& volumes,
                                           std::set<std::string>& done) {
  resetForRequest();
  if (!wire_->writesNameLists()) return false;
  bool all = true;
  for (const auto& [list, batch] : batchesOf(volumes)) {
    for (const std::string& v : batch) keptConnections_.erase(v);
    if (!wire_->disconnectVolumes(group, name, list, response_)) {
      setError("Error in disconnecting volumes from host[" + name + "] in array " + server_);
      all = false;
      continue;
    }
    done.insert(batch.begin(), batch.end());
  }
  return all;
}

bool PureStorageAPI::destroyMany(bool snapshots, const std::vector<std::string>& names,
                                 bool eradicate, std::set<std::string>& done) {
  resetForRequest();
  if (!wire_->writesNameLists()) return false;
  // Deleting volumes clears volumeIndex_ before any request, while snapshots leave it as it is.
  if (!snapshots) volumeIndex_.clear();
  bool all = true;
  for (const auto& [list, batch] : batchesOf(names)) {
    size_t carried = 0;
    const bool sent = eradicate ? wire_->eradicateObjects(snapshots, list, response_)
                                : wire_->destroyObjects(snapshots, list, response_);
    jsonxx::Array answer;
    // A destroy answer must parse as a list. An eradicate answer is not parsed, so for eradicate
    // the list stays empty.
    if (!sent || (!eradicate && !answer.parse(response_))) {
      setError("Error in deleting " + list + " in array " + server_);
      if (!snapshots) cloneListing_.clear();  // what the array did is not known
      all = false;
      continue;
    }
    std::set<std::string> named;
    for (const jsonxx::Value& v : answer.values()) {
      const std::string* n = v.is<jsonxx::Object>() ? stringMember(v.get<jsonxx::Object>(), "name")
                                                    : nullptr;
      if (n != nullptr) named.insert(*n);
    }
    // For destroy, only batch names that the answer echoes count as done, while eradicate counts
    // every name in the batch. Example: a destroy of {a,b} answered with only a adds a to done,
    // calls cloneListing_.removed(a, false) and makes the result false.
    for (const std::string& n : batch) {
      if (!eradicate && named.count(n) == 0) continue;
      ++carried;
      done.insert(n);
      if (!snapshots) cloneListing_.removed(n, eradicate);
    }
    if (carried < batch.size()) all = false;
  }
  return all;
}
