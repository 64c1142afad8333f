#include "KXSOSnapRecord.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "KXSOCodes.h"
#include "PureStorUtilsStrings.h"

namespace kxso {
namespace {

const char kSuffixMark[] = ".SP-2";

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
  const int answer = record->getMetadataLarge(type, buffer.data(), &len);
  text = bufferText(buffer);
  return answer == 0;
}

std::string joinSnapMetaData(const std::string& volName, const std::string& volSerial,
                             const std::string& snapSerial, const std::string& groupSnap) {
  std::vector<char> text(KXSO::HOST_BUFFER_SIZE, '\0');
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
  snapName = newVolName + uuid.substr(mark);
  return true;
}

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
  if (ref.groupSnap.empty() && !renamedSnapName(ref.uuid, name, ref.snapName)) {
    return Renamed::kUnformatted;
  }
  UpdateMetaDataSnapUUID(record, ref.volName, ref.volSerial, ref.snapSerial, ref.groupSnap);
  call.log(1, usingLineFormat, ref.volName.c_str(), ref.volSerial.c_str(), ref.snapSerial.c_str(),
           ref.snapName.c_str());
  return Renamed::kFollowed;
}

}  // namespace kxso
