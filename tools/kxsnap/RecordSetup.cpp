/*
 * Fills a record's inquiry pages and raw-device-mapping text from the job's device entry, using
 * the SAN's LUN pages and the ESX server's volume descriptions where the job does not give the
 * text itself.
 */
#include "RecordSetup.h"

#include <cctype>

#include "VirtualLun.h"

namespace kxsnap {
namespace {

// Two hex digits make one byte, so "0a83" gives 0x0a then 0x83. Text of odd length, or any non-hex
// character, returns false.
bool bytesFromHex(const std::string& hex, std::vector<unsigned char>* out) {
  if (hex.size() % 2 != 0) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    if (!std::isxdigit(static_cast<unsigned char>(hex[i])) ||
        !std::isxdigit(static_cast<unsigned char>(hex[i + 1])))
      return false;
    out->push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return true;
}

// A plain entry is used as written. A volume entry needs an ESX server, and fails when that server
// has no description for the volume.
bool rdmEntryText(const JobRdmEntry& entry, const EsxServer* esx, std::string* text,
                  std::string* error) {
  if (!entry.isVolume) return *text = entry.text, true;
  const std::string what = "volume " + entry.volume.array + "/" + entry.volume.name;
  if (esx == nullptr) return *error = what + " is listed for an ESX server the job has not", false;
  *text = esx->descriptionOf(entry.volume.array, entry.volume.name);
  if (text->empty()) return *error = what + " is not visible to ESX server " + esx->name(), false;
  return true;
}

}  // namespace

bool holdInquiry(const JobDevice& device, const San& san, kxhost::RecordState* record,
                 std::string* error) {
  // Pages given in the job take precedence over the SAN's pages.
  if (!device.inquiry.empty()) {
    for (const auto& [page, hex] : device.inquiry) {
      std::vector<unsigned char> bytes;
      if (!bytesFromHex(hex, &bytes))
        return *error = "inquiry page " + std::to_string(page) + " is not hex text", false;
      record->inquiry[page] = bytes;
    }
    return true;
  }
  // A device that is neither given in the job nor found on the SAN holds no pages and still
  // succeeds.
  if (const SanDevice* lun = san.find(record->sourceDeviceName))
    record->inquiry = virtualLunPages(lun->serial, lun->port, lun->iscsi, lun->volume);
  return true;
}

bool applyRdm(const JobDevice& device, const EsxServer* esx, kxhost::RecordState* record,
              std::string* error) {
  const JobRdm& rdm = device.rdm;
  if (!rdm.given) return true;
  // For example, text "a|" with entries x and y and no trailing separator builds "a|x|y"; with a
  // trailing separator it builds "a|x|y|".
  std::string list = rdm.text;
  for (size_t i = 0; i < rdm.entries.size(); ++i) {
    std::string text;
    if (!rdmEntryText(rdm.entries[i], esx, &text, error)) return false;
    list += text;
    if (i + 1 < rdm.entries.size() || rdm.trailingSeparator) list += "|";
  }
  record->hasRdmInfo = true;
  record->rdm = {list, rdm.esxHost};
  return true;
}

}  // namespace kxsnap
