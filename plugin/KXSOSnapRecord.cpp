/*
 * Checks whether a snapshot's source volume was renamed on the array after the snapshot was taken.
 * If it was, carries the new name into the reference, the snapshot name and the record's metadata.
 * followRenamedVolume uses arrayVolumeName for the lookup by serial; a failed lookup is only
 * logged and counts as no rename.
 */
#include "KXSOSnapRecord.h"

#include "PureStorUtilsStrings.h"

namespace kxso {

bool arrayVolumeName(const DriverCall& call, ArrayBaseAPI* client, const SnapRef& ref,
                     const char* errorFormat, std::string& newName) {
  if (client->getVolumeNameUsingSerialNumber(ref.volSerial, newName)) return true;
  call.log(1, errorFormat, client->getErrorStr().c_str());
  call.log(1, "Using volume name from vpd inquiry,volume name[%s],volume serial[%s],snap serial[%s]",
           ref.volName.c_str(), ref.volSerial.c_str(), ref.snapSerial.c_str());
  return false;
}

Renamed followRenamedVolume(const DriverCall& call, ArrayBaseAPI* client,
                            KXSO::SnapInfo* record, SnapRef& ref, const char* usingLineFormat) {
  std::string name;
  if (!arrayVolumeName(call, client, ref, "Error in getting volume name from pure api. Err[%s]",
                       name) ||
      name == ref.volName) {
    return Renamed::kNo;
  }
  ref.volName = name;
  // Only a volume snapshot's name is rebuilt from the new name. If it cannot be, kUnformatted
  // returns before the metadata is rewritten, with ref.volName already changed.
  if (ref.groupSnap.empty() && !renamedSnapName(ref.uuid, name, ref.snapName)) {
    return Renamed::kUnformatted;
  }
  UpdateMetaDataSnapUUID(record, ref.volName, ref.volSerial, ref.snapSerial, ref.groupSnap);
  call.log(1, usingLineFormat, ref.volName.c_str(), ref.volSerial.c_str(), ref.snapSerial.c_str(),
           ref.snapName.c_str());
  return Renamed::kFollowed;
}

}  // namespace kxso
