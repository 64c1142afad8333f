// What the lifecycle drivers share beyond the common opening: reading a
// record's snapshot UUID and metadata the way the host expects them (zeroed
// 4096-byte buffers, length 4095), a record's snapshot as the later steps
// find it again, and the follow-up of a volume that was renamed on the
// array after its snapshot was taken.
#ifndef KXSO_SNAPRECORD_H
#define KXSO_SNAPRECORD_H

#include <string>

#include "ArrayBaseAPI.h"
#include "KXSODriver.h"
#include "KXSOSnapInfo.h"

namespace kxso {

// The snapshot UUID; false when the host cannot give it.
bool readSnapUUID(KXSO::SnapInfo* record, std::string& uuid);
// Metadata of type through getMetadataLarge; false unless the host
// answered 0 (text is then whatever the buffer held).
bool readMetadataLarge(KXSO::SnapInfo* record, short type, std::string& text);
// The snapshot metadata fields joined by "|", always three separators, at
// most 4095 characters.
std::string joinSnapMetaData(const std::string& volName, const std::string& volSerial,
                             const std::string& snapSerial, const std::string& groupSnap);

// The snapshot a record names: its metadata fields and its UUID, and the
// snapshot name to look for (the UUID, renamed with its volume).
struct SnapRef {
  std::string volName;
  std::string volSerial;
  std::string snapSerial;
  std::string groupSnap;
  std::string uuid;
  std::string snapName;

  // A request for the array client: snap name, snap serial, volume name.
  PS_SnapInfo request() const;
};

// The part of a per-volume snapshot UUID that does not depend on the
// volume's name starts at the first ".SP-2". renamedSnapName puts
// newVolName in front of it; false when uuid has no ".SP-2".
bool renamedSnapName(const std::string& uuid, const std::string& newVolName,
                     std::string& snapName);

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
