/*
 * Builds what the host hands the plug-in's identify step. identifyDeviceMap groups device names
 * under a vendor and product key taken from each device's standard INQUIRY reply, and
 * recordArrayAliases writes each bound record's array name and aliases into its metadata.
 */
#include "Identify.h"

#include <algorithm>
#include <cstring>

#include "Host.h"
#include "KXSOCodes.h"
#include "KxDeviceTree.h"

namespace kxsnap {
namespace {

std::string field(const unsigned char* data, size_t from, size_t length) {
  std::string text(reinterpret_cast<const char*>(data) + from, length);
  // Text stops at the first NUL, then trailing space padding is trimmed.
  text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The device kind from a standard INQUIRY; "" when the device does not answer.
std::string inquireKind(const std::string& device) {
  CZuError error;
  KxDeviceRef ref = KxDeviceTree::getDevice(device.c_str(), error);
  auto* scsi = ref ? dynamic_cast<KxDeviceScsiIface*>(ref->QueryInterface(kKxDeviceScsiIface))
                   : nullptr;
  if (scsi == nullptr) return std::string();
  unsigned char cdb[6] = {0x12, 0, 0, 0, 96, 0};
  unsigned char data[96] = {0};
  // A reply shorter than 32 bytes cannot hold the product field (bytes 16 to 31), so it counts as
  // no answer.
  if (scsi->Command(cdb, sizeof cdb, data, sizeof data, 0, kKxScsiDataIn, 0, 0, 10, error) < 32)
    return std::string();
  return deviceKind(field(data, 8, 8), field(data, 16, 16));
}

}  // namespace

std::string deviceKind(const std::string& vendor, const std::string& product) {
  // Longer texts are cut and shorter ones padded, so vendor "PURE" with product "FlashArray" gives
  // "PURE    |::|FlashArray      ".
  std::string v = vendor.substr(0, 8), p = product.substr(0, 16);
  v.resize(8, ' ');
  p.resize(16, ' ');
  return v + "|::|" + p;
}

KxsoDeviceMap identifyDeviceMap(const std::vector<std::string>& devices) {
  KxsoDeviceMap map;
  for (const std::string& device : devices) {
    const std::string kind = inquireKind(device);
    if (!kind.empty()) map[kind].push_back(device);
  }
  return map;
}

void recordArrayAliases(Host& host) {
  for (kxhost::ModelSnapInfo* record : host.jobRecords()) {
    kxhost::RecordState& r = record->state();
    const kxhost::ArrayEntry* array = host.arrays().byId(r.arrayId);
    // Records with no array id, or one the host's array list does not know, keep their metadata
    // unchanged.
    if (r.arrayId < 0 || array == nullptr) continue;
    std::string aliases = array->name;
    for (const std::string& alias : array->aliases) aliases += "|" + alias;
    r.metadata[KXSO::SM_MDT_ARRAY_ALIASES] = aliases;
  }
}

}  // namespace kxsnap
