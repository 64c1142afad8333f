// What the lifecycle drivers share beyond the common opening and the
// record readers (PureStorUtilsRecord.h): the follow-up of a volume that
// was renamed on the array after its snapshot was taken.
#ifndef KXSO_SNAPRECORD_H
#define KXSO_SNAPRECORD_H

#include <string>

#include "ArrayBaseAPI.h"
#include "KXSODriver.h"
#include "KXSOSnapInfo.h"
#include "PureStorUtilsRecord.h"

namespace kxso {

// Asks the array for the name of the volume of ref.volSerial. Unanswered:
// logs errorFormat (with the client's error text) and "Using volume name
// from vpd inquiry,...", and answers false. Answered: newName holds the
// array's name, true.
bool arrayVolumeName(const DriverCall& call, ArrayBaseAPI* client, const SnapRef& ref,
                     const char* errorFormat, std::string& newName);

// The name follow-up of revert and reconcile.
enum class Renamed {
  kNo,           // unanswered, or the metadata's name
  kFollowed,     // ref carries the array's name; metadata and UUID rewritten
  kUnformatted,  // another name, but the UUID cannot follow it (no ".SP-2")
};
// usingLineFormat is the driver's "Using volume name from pure api..."
// line (volume name, volume serial, snap serial, snap name).
Renamed followRenamedVolume(const DriverCall& call, ArrayBaseAPI* client,
                            KXSO::SnapInfo* record, SnapRef& ref, const char* usingLineFormat);

}  // namespace kxso

#endif  // KXSO_SNAPRECORD_H
