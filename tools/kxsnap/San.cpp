/*
 * Keeps the host's view of the simulated SAN. refresh asks each FlashArray's fabric view through
 * queryFabric, holds back volumes still within the discovery delay, and names each remaining
 * volume through names_, which maps ARRAY/SERIAL keys to device names. Devices that vanished are
 * withdrawn and the visible ones presented as virtual LUNs, then devices_ is replaced. names_ and
 * nextDevice_ come from and go back to the job state, so names stay the same across runs. renumber
 * changes one device's name both in devices_ and in names_.
 */
#include "San.h"

#include <httplib.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "JsonFields.h"
#include "SimClient.h"
#include "VirtualLun.h"

namespace kxsnap {
namespace {

// Key of names_ and sightings_. A device keeps its name as long as its array and serial stay the
// same, whatever its port or LUN.
std::string deviceKey(const std::string& array, const std::string& serial) {
  return array + "/" + serial;
}

bool splitAddress(const std::string& address, std::string* host, int* port) {
  size_t colon = address.rfind(':');
  if (colon == std::string::npos) return false;
  *host = address.substr(0, colon);
  *port = std::atoi(address.c_str() + colon + 1);
  return *port > 0;
}

}  // namespace

// nextDevice is the number last used in a generated name; the next new device gets one more.
San::San(std::vector<JobArray> arrays, std::string caFile, JobInitiators initiators,
         std::map<std::string, std::string> names, int nextDevice)
    : arrays_(std::move(arrays)),
      caFile_(std::move(caFile)),
      initiators_(std::move(initiators)),
      names_(std::move(names)),
      nextDevice_(nextDevice) {}

// Every device still presented is withdrawn when the San ends.
San::~San() {
  for (const SanDevice& d : devices_) withdraw(d);
}

bool queryFabric(const JobArray& array, const std::string& caFile,
                 const JobInitiators& initiators, std::vector<SanDevice>* out,
                 std::string* error) {
  std::string host;
  int port = 0;
  if (!splitAddress(array.address, &host, &port)) {
    *error = "array " + array.name + " has no address with a port: " + array.address;
    return false;
  }
  // Each FC initiator, then each iSCSI one, is sent as its own percent-encoded initiator=
  // parameter.
  std::string target = "/sim/v1/fabric?";
  for (const auto& list : {initiators.fc, initiators.iscsi})
    for (const std::string& i : list) target += "initiator=" + percentEncode(i) + "&";
  // The server certificate is verified against caFile; connecting may take 5 s and reading 15 s at
  // most.
  httplib::SSLClient client(host, port);
  client.set_ca_cert_path(caFile.c_str());
  client.enable_server_certificate_verification(true);
  client.set_connection_timeout(5, 0);
  client.set_read_timeout(15, 0);
  auto res = client.Get(target.c_str());
  if (!res || res->status != 200) {
    *error = "fabric view of array " + array.name + " not available (" +
             (res ? "HTTP " + std::to_string(res->status) : httplib::to_string(res.error())) + ")";
    return false;
  }
  try {
    const nlohmann::json rows = parseJson(res->body);
    for (const Field& row : Field(rows, "").items()) {
      SanDevice d;
      d.array = array.name;
      d.volume = row.at("volume").text();
      d.serial = row.at("serial").text();
      // Null: the array has no port on the initiator's fabric, so the host
      // cannot reach the volume that way.
      d.port = row.text("port", "");
      if (d.port.empty()) continue;
      // A port starting with "iqn." marks an iSCSI path; any other port is taken as FC.
      d.iscsi = d.port.rfind("iqn.", 0) == 0;
      d.lun = row.integer("lun", 0);
      // A volume seen through several initiators or ports is one device.
      bool seen = std::any_of(out->begin(), out->end(), [&](const SanDevice& o) {
        return o.array == d.array && o.serial == d.serial;
      });
      if (!seen) out->push_back(std::move(d));
    }
  } catch (const std::exception& ex) {
    *error = "fabric view of array " + array.name + " is not valid: " + ex.what();
    return false;
  }
  return true;
}

std::string San::nameFor(const SanDevice& device) {
  const std::string key = deviceKey(device.array, device.serial);
  auto it = names_.find(key);
  if (it != names_.end()) return it->second;
  // A device with no stored name gets one from the counter, which is increased first. With prefix
  // /dev/kxsd and nextDevice_ 4 the name is /dev/kxsd5, and nextDevice_ stays 5 for the job state.
  std::string name = prefix_ + std::to_string(++nextDevice_);
  names_[key] = name;
  return name;
}

void San::present(const SanDevice& device) {
  registerVirtualLun(device.name, device.serial, device.port, device.iscsi, device.volume);
}

void San::withdraw(const SanDevice& device) { unregisterVirtualLun(device.name); }

bool San::refresh(const std::vector<std::string>& removeNames, std::string* error) {
  // Removed devices are withdrawn and dropped first. Their names_ entries stay, so a volume the
  // fabric still shows comes back under the same name later in this same refresh.
  for (const std::string& name : removeNames) {
    auto it = std::find_if(devices_.begin(), devices_.end(),
                           [&](const SanDevice& d) { return d.name == name; });
    if (it == devices_.end()) continue;
    withdraw(*it);
    devices_.erase(it);
  }
  std::vector<SanDevice> visible;
  for (const JobArray& a : arrays_) {
    if (!a.kind.empty() && a.kind != "flasharray") continue;
    // An empty kind counts as a FlashArray. One unreadable fabric view fails the whole refresh
    // before devices_ changes, though the removals above have already happened.
    if (!queryFabric(a, caFile_, initiators_, &visible, error)) return false;
  }
  // Never-seen volumes wait out the discovery delay.
  visible.erase(std::remove_if(visible.begin(), visible.end(),
                               [this](const SanDevice& d) {
                                 const std::string key = deviceKey(d.array, d.serial);
                                 // With a delay of 2, a new key is hidden on its 1st and 2nd
                                 // sighting and kept on the 3rd. nameFor then stores its name, and
                                 // names_.count keeps it visible from then on without counting
                                 // further. Named keys never touch sightings_.
                                 return discoveryDelay_ > 0 && names_.count(key) == 0 &&
                                        ++sightings_[key] <= discoveryDelay_;
                               }),
                visible.end());
  // Names are given before the comparison below, because old devices are matched to visible ones
  // by name.
  for (SanDevice& d : visible) d.name = nameFor(d);
  for (const SanDevice& old : devices_) {
    bool still = std::any_of(visible.begin(), visible.end(),
                             [&](const SanDevice& d) { return d.name == old.name; });
    // Only devices whose name is gone are withdrawn; every visible device is presented again
    // below, whether or not it was presented before.
    if (!still) withdraw(old);
  }
  for (const SanDevice& d : visible) present(d);
  devices_ = std::move(visible);
  return true;
}

std::vector<std::string> San::deviceNames() const {
  std::vector<std::string> out;
  for (const SanDevice& d : devices_) out.push_back(d.name);
  return out;
}

const SanDevice* San::find(const std::string& name) const {
  for (const SanDevice& d : devices_)
    if (d.name == name) return &d;
  return nullptr;
}

std::string San::nameOf(const std::string& array, const std::string& volume) const {
  for (const SanDevice& d : devices_)
    if (d.array == array && d.volume == volume) return d.name;
  return std::string();
}

// The new name is also stored in names_, so later refreshes keep it. Returns false when no current
// device has the name from.
bool San::renumber(const std::string& from, const std::string& to) {
  for (SanDevice& d : devices_) {
    if (d.name != from) continue;
    withdraw(d);
    d.name = to;
    names_[deviceKey(d.array, d.serial)] = to;
    present(d);
    return true;
  }
  return false;
}

}  // namespace kxsnap
