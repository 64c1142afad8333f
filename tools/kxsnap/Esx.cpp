/*
 * Builds the device view of the job's ESX server from the simulated SAN. refresh asks each
 * FlashArray's fabric which volumes the server's initiators see, and describe turns each one into
 * an EsxDevice from the virtual LUN's inquiry pages. publish then copies the descriptions, HBAs
 * and VPD page text into the shared host state. Until refresh succeeds, devices_ is empty, so
 * descriptionOf and publish find nothing.
 */
#include "Esx.h"

#include <algorithm>
#include <cctype>

#include "VirtualLun.h"

namespace kxsnap {
namespace {

constexpr size_t kVmwarePageSkip = 24;  // page header and NAA designator

// Two lower-case digits per byte, high nibble first: {0x0a, 0xff} gives "0aff"; a from at or past
// the end gives "".
std::string hexOf(const std::vector<unsigned char>& bytes, size_t from = 0) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = from; i < bytes.size(); ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool describe(const SanDevice& lun, EsxDevice* out) {
  auto pages = virtualLunPages(lun.serial, lun.port, lun.iscsi, lun.volume);
  // A LUN without inquiry pages is left out of devices_ rather than failing the refresh.
  if (pages.empty()) return false;
  out->lun = lun;
  out->lunId = "naa.624a9370" + lower(lun.serial);
  out->description = "{frwtype:vmware,lunuuid:" + out->lunId + ",targetidentifier:" + lun.port +
                     ",standardinqury:" + hexOf(pages[0]) + "}";
  out->pageText = hexOf(pages[0x83], kVmwarePageSkip);
  return true;
}

}  // namespace

std::string esxNameIn(const std::string& identifier) {
  size_t start = 0;
  // Using <= visits the empty item after a trailing comma; an empty identifier yields one empty
  // item and returns "". Example: "{esxname:esx1,foo:bar}" strips the brace from the first item
  // and returns "esx1".
  while (start <= identifier.size()) {
    size_t comma = identifier.find(',', start);
    if (comma == std::string::npos) comma = identifier.size();
    std::string item = identifier.substr(start, comma - start);
    if (!item.empty() && item.front() == '{') item.erase(0, 1);
    if (!item.empty() && item.back() == '}') item.pop_back();
    const size_t colon = item.find(':');
    if (colon != std::string::npos && item.substr(0, colon) == "esxname")
      return item.substr(colon + 1);
    start = comma + 1;
  }
  return std::string();
}

EsxServer::EsxServer(JobEsx esx, std::vector<JobArray> arrays, std::string caFile)
    : esx_(std::move(esx)), arrays_(std::move(arrays)), caFile_(std::move(caFile)) {}

bool EsxServer::isNamedBy(const std::string& host) const {
  // An empty host never matches, even when the server's own name is empty.
  return !host.empty() && (host == esx_.name || esxNameIn(host) == esx_.name);
}

bool EsxServer::refresh(std::string* error) {
  std::vector<SanDevice> visible;
  for (const JobArray& a : arrays_) {
    // Arrays with no kind count as FlashArrays. On a failed query the method returns before
    // clearing, so the earlier devices_ remain.
    if (!a.kind.empty() && a.kind != "flasharray") continue;
    if (!queryFabric(a, caFile_, esx_.initiators, &visible, error)) return false;
  }
  devices_.clear();
  for (const SanDevice& lun : visible) {
    EsxDevice d;
    if (describe(lun, &d)) devices_.push_back(std::move(d));
  }
  return true;
}

std::string EsxServer::descriptionOf(const std::string& array, const std::string& volume) const {
  for (const EsxDevice& d : devices_)
    if (d.lun.array == array && d.lun.volume == volume) return d.description;
  return std::string();
}

void EsxServer::publish(kxhost::OSUtilState& state,
                        const std::vector<std::string>& hostKeys) const {
  std::vector<std::string> descriptions;
  for (const EsxDevice& d : devices_) descriptions.push_back(d.description);
  std::vector<kxhost::HbaEntry> hbas;
  for (const std::string& fc : esx_.initiators.fc) hbas.push_back({fc, false});
  for (const std::string& iqn : esx_.initiators.iscsi) hbas.push_back({iqn, true});
  std::vector<std::string> keys = hostKeys;
  keys.push_back(esx_.name);
  // Every key, including the server's own name, gets its own copy of the same device and HBA
  // lists.
  for (const std::string& key : keys) {
    state.devicesByHost[key] = descriptions;
    state.hbasByHost[key] = hbas;
  }
  auto& pages = state.vmwarePages;
  // Drops this server's earlier pages first, so publishing again after a refresh does not
  // duplicate them; other servers' pages stay.
  pages.erase(std::remove_if(pages.begin(), pages.end(),
                             [this](const kxhost::VmwarePage& p) { return p.esxHost == name(); }),
              pages.end());
  for (const EsxDevice& d : devices_)
    for (bool alt : {false, true}) pages.push_back({esx_.name, d.lunId, alt, d.pageText});
}

}  // namespace kxsnap
