/*
 * Keeps a map from upper-cased serial to the first matching volume's name, built once from a
 * volume list and then kept current through made, so find can answer from memory. The built_ and
 * complete_ flags decide whether a serial missing from the map means absent or unknown.
 */
#include "VolumeSerialIndex.h"

#include "RestJson.h"
#include "RestText.h"

void VolumeSerialIndex::build(const jsonxx::Array& list) {
  clear();
  built_ = true;
  complete_ = true;
  for (const jsonxx::Value& element : list.values()) {
    if (!element.is<jsonxx::Object>()) {
      complete_ = false;
      // complete_ stays false, so every serial not indexed so far is reported as unknown rather
      // than absent.
      return;
    }
    const jsonxx::Object& volume = element.get<jsonxx::Object>();
    const std::string* serial = stringMember(volume, "serial");
    if (serial == nullptr) continue;
    const std::string* name = stringMember(volume, "name");
    std::optional<std::string> entry;
    if (name != nullptr) entry = *name;
    // emplace does not replace an existing key, so later duplicates are ignored; an empty optional
    // marks a first volume with no string name.
    names_.emplace(upperCaseAscii(*serial), std::move(entry));  // the first volume wins
  }
}

void VolumeSerialIndex::made(const std::string& serial, const std::string& name) {
  // operator[] overwrites, so a newly made volume replaces whatever the list held for that serial.
  if (built_) names_[upperCaseAscii(serial)] = name;
}

void VolumeSerialIndex::clear() {
  built_ = false;
  complete_ = false;
  names_.clear();
}

VolumeSerialIndex::Answer VolumeSerialIndex::find(const std::string& serial,
                                                  std::string* name) const {
  if (!built_) return Answer::kUnknown;
  auto it = names_.find(serial);
  if (it == names_.end()) return complete_ ? Answer::kAbsent : Answer::kUnknown;
  // The serial's first volume had no string name.
  if (!it->second) return Answer::kUnknown;
  *name = *it->second;
  return Answer::kNamed;
}
