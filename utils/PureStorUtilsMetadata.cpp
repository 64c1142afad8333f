// The readers and the writer of texts held on a record.
#include <cstring>
#include <vector>

#include "KXSOCodes.h"
#include "PureStorUtilsStrings.h"

namespace {

// The first buffer holds 4096 characters plus a terminator; lengths travel as short because the
// host's read calls take them that way.
constexpr short kFirstReadLength = 4096;
// This bounds the work to one first read and at most two regrown reads, so a host that keeps
// answering "too small" ends the loop with that answer.
constexpr int kMaxReads = 3;
// These are the two host answers that readGrowing tells apart: 0 ends with the text and 2 asks for
// a larger buffer. Any other answer is returned as it is.
constexpr int kAnswerOk = 0;
constexpr int kAnswerTooSmall = 2;

// Calls read(buffer, &length) with a zeroed buffer, again with the length
// the host asks for while it answers "too small", at most kMaxReads calls.
// A needed length that is not positive is not believed: the retries end
// with "too small". The text is bounded by our buffer whether or not the
// host ended it. Returns the last answer; text is set only on success.
template <typename Read>
int readGrowing(Read read, std::string& text) {
  short capacity = kFirstReadLength;
  int answer = kAnswerTooSmall;
  for (int call = 0; call < kMaxReads; ++call) {
    // The byte past capacity stays zero, so the buffer is terminated even when the host writes all
    // capacity characters.
    std::vector<char> buffer(static_cast<size_t>(capacity) + 1, '\0');
    short length = capacity;
    answer = read(buffer.data(), &length);
    if (answer == kAnswerOk) {
      text.assign(buffer.data(), strnlen(buffer.data(), static_cast<size_t>(capacity)));
      return answer;
    }
    if (answer != kAnswerTooSmall || length <= 0) return answer;
    // Example: a first answer of 2 with length 10000 makes the second call use a 10001-byte buffer
    // and pass 10000 as its length.
    capacity = length;
  }
  return answer;
}

}  // namespace

// Reads the record's array information with growing buffers and returns what ParseArrayInfo makes
// of it. A null record or a failed read returns 0 and leaves the outputs untouched; a failed read
// is also logged at level 2.
int GetAndParseArrayInfo(KXSO::SnapInfo* record, std::string& arrayId, std::string& userName,
                         std::string& password, int& hostId) {
  if (record == nullptr) return 0;
  std::string info;
  const int answer = readGrowing(
      [record](char* buffer, short* length) { return record->getArrayInfo(buffer, length); },
      info);
  if (answer != kAnswerOk) {
    record->logWithContext(2, "PureStorUtils::GetAndParseArrayInfo",
                           "Error:Unable to get the array information.");
    return 0;
  }
  return ParseArrayInfo(info, arrayId, userName, password, hostId);
}

// Makes one fixed-size read with no regrowing. It returns 1 with name set, or 0 on a null record
// or any nonzero host answer, with name untouched.
int GetSourceDeviceName(KXSO::SnapInfo* record, std::string& name) {
  if (record == nullptr) return 0;
  char buffer[KXSO::HOST_BUFFER_SIZE] = {0};
  short length = KXSO::HOST_BUFFER_LEN;
  if (record->getSourceDeviceName(buffer, &length) != 0) return 0;
  // The length is bounded by HOST_BUFFER_LEN, so an unterminated answer still gives a bounded
  // name.
  name.assign(buffer, strnlen(buffer, KXSO::HOST_BUFFER_LEN));
  return 1;
}

// Reads the snapshot metadata text and splits it into the four outputs with ParseSnapMetaData. It
// returns 1 after parsing, or 0 on a null record, a failed read or an empty text.
int GetVolumeInfoFromSnapMetaData(KXSO::SnapInfo* record, std::string& volName,
                                  std::string& volSerial, std::string& snapSerial,
                                  std::string& groupSnapName, bool useGroupMetadata) {
  if (record == nullptr) return 0;
  const char* context = "PureStorUtils::GetVolumeInfoFromSnapMetaData";
  // The group metadata is read only when the caller asks for it and the record is a consistency
  // group snapshot; every other case reads the per-snapshot metadata.
  const short type = (useGroupMetadata && record->isConsistencyGroupSnap())
                         ? KXSO::SM_MDT_GROUP_SNAP_UUID
                         : KXSO::SM_MDT_SNAP_UUID;
  std::string metadata;
  const int answer = readGrowing(
      [record, type](char* buffer, short* length) {
        return record->getMetadata(type, buffer, length);
      },
      metadata);
  if (answer != kAnswerOk) {
    record->logWithContext(2, context, "Error:Unable to get the snapUUID");
    return 0;
  }
  if (metadata.empty()) {
    record->logWithContext(2, context,
                           "Error:Metadata (snapUUID) seems to be empty, cannot proceed.");
    return 0;
  }
  record->logWithContext(0, context, "SM_MDT_SNAP_UUID is [%s]", metadata.c_str());
  ParseSnapMetaData(metadata, volName, volSerial, snapSerial, groupSnapName);
  record->logWithContext(0, context, "VolName[%s], VolSerial[%s], SnapSerial[%s]",
                         volName.c_str(), volSerial.c_str(), snapSerial.c_str());
  return 1;
}

bool UpdateMetaDataSnapUUID(KXSO::SnapInfo* record, const std::string& newVolName,
                            const std::string& volSerial, const std::string& snapSerial,
                            const std::string& groupSnapName) {
  if (record == nullptr) return false;
  const char* context = "UpdateMetaDataSnapUUID";
  std::string newMetadata = newVolName;
  // Empty fields are left out of the joined text. Example: name V, volume serial A, snapshot
  // serial B and no group give "V|A|B".
  for (const std::string* field : {&volSerial, &snapSerial, &groupSnapName}) {
    if (!field->empty()) newMetadata += "|" + *field;
  }

  std::string oldMetadata;
  // The old metadata is read first, for the log. A failed read stops the call before anything is
  // changed.
  if (record->getMetadataString(KXSO::SM_MDT_SNAP_UUID, oldMetadata) == 0) {
    record->logWithContext(2, context, "Unable to get metadata");
    return false;
  }
  // For a group snapshot nothing is written and true is returned, but only after the old metadata
  // has been read.
  if (!groupSnapName.empty()) {
    record->logWithContext(1, context,
                           "Snapshot metadata/uuid does not change for protection group snapshots");
    return true;
  }
  // The metadata is set before the UUID, so a failure in the UUID steps below returns false with
  // the new metadata already stored.
  if (record->setMetadata(KXSO::SM_MDT_SNAP_UUID, newMetadata.c_str()) != 0) {
    record->logWithContext(2, context, "Could not update the metadata to [%s]",
                           newMetadata.c_str());
    return false;
  }
  record->logWithContext(1, context, "Updated metadata from [%s] to [%s]", oldMetadata.c_str(),
                         newMetadata.c_str());

  std::string oldUUID;
  if (record->getSnapUUIDString(oldUUID) != 1) {
    record->logWithContext(2, context, "Could not get the snapUUID");
    return false;
  }
  // Everything from the first ".SP-2" on is kept and newVolName goes in front of it: "OLD.SP-2x"
  // becomes "NEW.SP-2x". A UUID without the marker fails the call.
  const size_t suffix = oldUUID.find(".SP-2");
  if (suffix == std::string::npos) {
    record->logWithContext(2, context, "snapUUID [%s]  is corrupted", oldUUID.c_str());
    return false;
  }
  const std::string newUUID = newVolName + oldUUID.substr(suffix);
  if (record->setSnapUUID(newUUID.c_str()) != 0) {
    record->logWithContext(2, context, "Unable to set snapUUID to [%s]", newUUID.c_str());
    return false;
  }
  record->logWithContext(1, context,
                         "Updated snapUUID from [%s]  to [%s] and metadata from [%s] to [%s]",
                         oldUUID.c_str(), newUUID.c_str(), oldMetadata.c_str(),
                         newMetadata.c_str());
  return true;
}
