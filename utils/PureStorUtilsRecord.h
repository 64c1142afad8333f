// A record's snapshot as the host keeps it: its UUID and metadata read the
// way the host expects them (zeroed 4096-byte buffers, length 4095), the
// metadata fields joined, and the snapshot name a renamed volume gives it.
#ifndef PURESTOR_UTILS_RECORD_H
#define PURESTOR_UTILS_RECORD_H

#include <string>

#include "ArrayTypes.h"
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

}  // namespace kxso

#endif  // PURESTOR_UTILS_RECORD_H
