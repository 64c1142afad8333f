// What the host hands kxso_identifyDevices: its device map and, on each
// record, the aliases of the record's array.
#ifndef KXSNAP_IDENTIFY_H
#define KXSNAP_IDENTIFY_H

#include <string>
#include <vector>

#include "KXSOEntryPoints.h"

namespace kxsnap {

class Host;

// The device-kind key of inquiry data: the vendor padded to 8 characters,
// "|::|", the product padded to 16.
std::string deviceKind(const std::string& vendor, const std::string& product);

// The host's device map: each device that answers a standard inquiry,
// listed under its device kind, in the order given.
KxsoDeviceMap identifyDeviceMap(const std::vector<std::string>& devices);

// Metadata 32 of every bound record: the array's name and aliases (its
// address and the identities learned when binding), "|"-separated.
void recordArrayAliases(Host& host);

}  // namespace kxsnap

#endif  // KXSNAP_IDENTIFY_H
