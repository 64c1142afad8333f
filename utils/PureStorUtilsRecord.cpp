/*
 * Reads a snapshot record's UUID and large metadata into zeroed host-sized buffers and turns them
 * into strings cut at the first NUL. It also joins metadata fields with "|" and derives a renamed
 * snapshot name from a UUID.
 */
#include "PureStorUtilsRecord.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "KXSOCodes.h"

namespace kxso {
namespace {

const char kSuffixMark[] = ".SP-2";

// strnlen stops at HOST_BUFFER_LEN, so a buffer the host filled to its end without a NUL still
// yields at most that many characters.
std::string bufferText(const std::vector<char>& buffer) {
  return std::string(buffer.data(), strnlen(buffer.data(), KXSO::HOST_BUFFER_LEN));
}

}  // namespace

bool readSnapUUID(KXSO::SnapInfo* record, std::string& uuid) {
  std::vector<char> buffer(KXSO::HOST_BUFFER_SIZE, '\0');
  short len = KXSO::HOST_BUFFER_LEN;
  if (record->getSnapUUID(buffer.data(), &len) != 0) return false;
  uuid = bufferText(buffer);
  return true;
}

bool readMetadataLarge(KXSO::SnapInfo* record, short type, std::string& text) {
  std::vector<char> buffer(KXSO::HOST_BUFFER_SIZE, '\0');
  int len = KXSO::HOST_BUFFER_LEN;
  // The buffer is decoded even when the host answers non-zero, so text holds whatever the host
  // left there.
  const int answer = record->getMetadataLarge(type, buffer.data(), &len);
  text = bufferText(buffer);
  return answer == 0;
}

std::string joinSnapMetaData(const std::string& volName, const std::string& volSerial,
                             const std::string& snapSerial, const std::string& groupSnap) {
  std::vector<char> text(KXSO::HOST_BUFFER_SIZE, '\0');
  // snprintf truncates at HOST_BUFFER_SIZE - 1 characters, so over-long fields cut off the last
  // parts first.
  snprintf(text.data(), KXSO::HOST_BUFFER_SIZE, "%s%s%s%s%s%s%s", volName.c_str(), "|",
           volSerial.c_str(), "|", snapSerial.c_str(), "|", groupSnap.c_str());
  return bufferText(text);
}

PS_SnapInfo SnapRef::request() const {
  PS_SnapInfo request;
  request.snapName = snapName;
  request.snapSerial = snapSerial;
  request.volName = volName;
  return request;
}

bool renamedSnapName(const std::string& uuid, const std::string& newVolName,
                     std::string& snapName) {
  const size_t mark = uuid.find(kSuffixMark);
  if (mark == std::string::npos) return false;
  // Example: uuid "db1.SP-2x" with newVolName "db2" gives "db2.SP-2x"; the cut is at the first
  // ".SP-2".
  snapName = newVolName + uuid.substr(mark);
  return true;
}

}  // namespace kxso
