// The serial -> name index of one volume list, so that a client answers
// many serial lookups from one read of the array's volumes. It answers
// exactly as a scan of the list it was built from would: the first volume
// whose upper-cased serial equals the serial asked wins.
#ifndef PURESTOR_VOLUMESERIALINDEX_H
#define PURESTOR_VOLUMESERIALINDEX_H

#include <map>
#include <optional>
#include <string>

#include "jsonxx.h"

class VolumeSerialIndex {
 public:
  enum class Answer {
    kNamed,    // the serial's first volume and its name (possibly empty)
    kAbsent,   // no volume of the list has the serial
    kUnknown,  // the index cannot tell; read the list again
  };

  // Replaces the index with the volumes of list, in order. An element that
  // is not an object ends the index there (later serials are unknown); a
  // serial whose first volume has no string name is unknown.
  void build(const jsonxx::Array& list);
  // Forgets everything; every serial is unknown afterwards.
  void clear();
  bool built() const { return built_; }
  // A volume made (or overwritten) since the list was read: its serial now
  // names it. Nothing when the index is not built.
  void made(const std::string& serial, const std::string& name);

  // The answer for serial as given (no case folding: the index keys are
  // upper case, as the scan compares them). *name is set for kNamed.
  Answer find(const std::string& serial, std::string* name) const;

 private:
  bool built_ = false;
  bool complete_ = false;
  std::map<std::string, std::optional<std::string>> names_;
};

#endif  // PURESTOR_VOLUMESERIALINDEX_H
