// The volumes of one simulated FlashArray, by name and by serial, so that a
// lookup by either does not walk the array. Iteration is in name order, as
// the REST listings answer.
//
// The serial index is kept by the operations below: a volume's name and
// serial change only through put, setSerial, rename and erase, never
// through a reference or iterator (the other fields may change freely).
#ifndef ARRAYSIM_VOLUME_TABLE_H_
#define ARRAYSIM_VOLUME_TABLE_H_

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace arraysim {

// Volumes and snapshots share the name space of "volume/NAME".
struct Volume {
  std::string name;
  std::string serial;
  std::string source;  // originating volume of a copy; empty for a fresh one
  int64_t size = 0;
  int64_t created = 0;  // seconds since the epoch
  bool destroyed = false;
  int64_t destroyed_at = 0;
};

class VolumeTable {
 public:
  using Map = std::map<std::string, Volume>;
  using iterator = Map::iterator;
  using const_iterator = Map::const_iterator;

  iterator begin() { return by_name_.begin(); }
  iterator end() { return by_name_.end(); }
  const_iterator begin() const { return by_name_.begin(); }
  const_iterator end() const { return by_name_.end(); }
  size_t size() const { return by_name_.size(); }
  size_t count(const std::string& name) const { return by_name_.count(name); }
  iterator find(const std::string& name) { return by_name_.find(name); }
  const_iterator find(const std::string& name) const { return by_name_.find(name); }
  // Throws std::out_of_range when there is no such volume.
  const Volume& at(const std::string& name) const { return by_name_.at(name); }

  // Stores v under v.name, replacing a volume of that name; returns the
  // stored volume.
  Volume& put(const Volume& v);
  // Gives the volume at `it` another serial. REQUIRES: it != end().
  void setSerial(iterator it, const std::string& serial);
  // Moves the volume `from` to the name `to`, serial and all.
  // REQUIRES: `from` exists and `to` does not.
  void rename(const std::string& from, const std::string& to);
  void erase(iterator it);

  // The volumes holding `serial` (serials are unique on an array, but a
  // pod copy may repeat one), in name order; none for an empty serial
  // (only a scenario being loaded has volumes without one).
  std::vector<const Volume*> withSerial(const std::string& serial) const;
  // The volumes whose names start with `prefix`, in name order.
  std::pair<const_iterator, const_iterator> withPrefix(const std::string& prefix) const;

 private:
  void index(const Volume& v);
  void unindex(const Volume& v);

  Map by_name_;
  std::unordered_multimap<std::string, std::string> by_serial_;  // serial -> name
};

}  // namespace arraysim

#endif  // ARRAYSIM_VOLUME_TABLE_H_
