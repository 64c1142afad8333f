// The device checks and identification texts that device preparation and
// VPD processing share.
#ifndef KXSO_DEVICECHECKS_H
#define KXSO_DEVICECHECKS_H

#include <string>

#include "KXSODriver.h"

namespace kxso {

// true when vendor and product are the FlashArray's; otherwise reports on
// record which of them is another and returns false.
bool checkPureDevice(const DriverCall& call, KXSO::SnapInfo* record, const std::string& device,
                     const std::string& vendor, const std::string& product);

// "Failed to identify array for device[NAME]. ..." on record, for a record
// that still has no array after its identification.
void reportNoArray(const DriverCall& call, KXSO::SnapInfo* record, const std::string& device);

// "Unable to determine array using [IDENTITY]. ..." on record.
void reportUndetermined(const DriverCall& call, KXSO::SnapInfo* record,
                        const std::string& identity);

}  // namespace kxso

#endif  // KXSO_DEVICECHECKS_H
