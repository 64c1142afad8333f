// A job record as kxsnap's host keeps it: the host model's record, with
// the snap configuration a host gives a record (the job's options, with the
// configuration of the array the record is bound to winning over them) and
// the reference snapshot UUID a host gives a copy.
#ifndef KXSNAP_JOBRECORD_H
#define KXSNAP_JOBRECORD_H

#include <functional>
#include <string>

#include "ModelSnapInfo.h"

namespace kxsnap {

class JobRecord : public kxhost::ModelSnapInfo {
 public:
  // The snapshot UUID of the job's record at an index ("" when none).
  using UUIDOfRecord = std::function<std::string(int index)>;

  JobRecord(kxhost::ArrayRegistry* registry, UUIDOfRecord uuidOf)
      : ModelSnapInfo(registry), uuidOf_(std::move(uuidOf)) {}

  // The bound array's "config" value of key, when it has one; else the
  // job's option. An array value that is not an integer is not an answer
  // for getConfigInt (the job's option stands).
  int getConfigInt(const char* key, int* value) override;
  int getConfigString(const char* key, char* buf, int* len) override;

  // A UUID the job gives the device, else, for a copy, the current UUID of
  // the record it was copied from, else the record's own UUID.
  void getReferenceSnapUUID(std::string& out) override;

 private:
  // The bound array's configuration text of key; false when it has none.
  bool arrayConfig(const char* key, std::string* text) const;

  UUIDOfRecord uuidOf_;
};

}  // namespace kxsnap

#endif  // KXSNAP_JOBRECORD_H
