/*
 * Keeps a volume map ordered by name and a serial-to-name multimap in step. Each call that changes
 * a name or serial first removes the old serial entry, changes the map, then adds the new entry.
 * Empty serials are never indexed.
 */
#include "volume_table.h"

#include <algorithm>

namespace arraysim {

Volume& VolumeTable::put(const Volume& v) {
  auto it = by_name_.find(v.name);
  if (it != by_name_.end()) {
    // The old serial entry still names this volume, so it goes before the overwrite; otherwise a
    // lookup by that serial would find this volume after its serial changed.
    unindex(it->second);
    it->second = v;
  } else {
    it = by_name_.emplace(v.name, v).first;
  }
  index(it->second);
  return it->second;
}

void VolumeTable::setSerial(iterator it, const std::string& serial) {
  unindex(it->second);
  it->second.serial = serial;
  index(it->second);
}

void VolumeTable::rename(const std::string& from, const std::string& to) {
  // Copied before the erase, because erasing frees the entry; put then indexes the copy under the
  // new name.
  Volume v = by_name_.at(from);
  erase(by_name_.find(from));
  v.name = to;
  put(v);
}

void VolumeTable::erase(iterator it) {
  unindex(it->second);
  by_name_.erase(it);
}

// A scenario's volumes get their serials once all are loaded: until then
// they are not indexed, since a run of empty serials would make each
// unindex walk them all.
void VolumeTable::index(const Volume& v) {
  if (!v.serial.empty()) by_serial_.emplace(v.serial, v.name);
}

void VolumeTable::unindex(const Volume& v) {
  if (v.serial.empty()) return;
  // Several volumes may share a serial, so only the entry naming this volume is removed, and only
  // the first such entry.
  auto [b, e] = by_serial_.equal_range(v.serial);
  for (auto it = b; it != e; ++it) {
    if (it->second == v.name) {
      by_serial_.erase(it);
      return;
    }
  }
}

std::vector<const Volume*> VolumeTable::withSerial(const std::string& serial) const {
  std::vector<const Volume*> out;
  auto [b, e] = by_serial_.equal_range(serial);
  for (auto it = b; it != e; ++it) out.push_back(&by_name_.at(it->second));
  std::sort(out.begin(), out.end(),
            [](const Volume* a, const Volume* b) { return a->name < b->name; });
  return out;
}

std::pair<VolumeTable::const_iterator, VolumeTable::const_iterator> VolumeTable::withPrefix(
    const std::string& prefix) const {
  auto b = by_name_.lower_bound(prefix);
  auto e = b;
  while (e != by_name_.end() && e->first.compare(0, prefix.size(), prefix) == 0) ++e;
  return {b, e};
}

}  // namespace arraysim
