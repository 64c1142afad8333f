/*
 * Checks that a device reports the FlashArray's vendor and product strings, and writes the
 * identification errors that device preparation and VPD processing put on a record. Each function
 * reports through call.error on the given record with ERR_IDENTIFICATION.
 */
#include "KXSODeviceChecks.h"

#include "KXSOCodes.h"
#include "KXSOPureStor.h"
#include "PureStorUtilsScsi.h"

namespace kxso {

bool checkPureDevice(const DriverCall& call, KXSO::SnapInfo* record, const std::string& device,
                     const std::string& vendor, const std::string& product) {
  // Vendor is checked before product, so a device wrong on both gets only the vendor error. The
  // string comparison is exact, so any difference in padding or case counts as another vendor.
  if (vendor != kPureVendor) {
    call.error(record, KXSO::ERR_IDENTIFICATION,
               "Device[%s] does not belong to '%s' vendor. Detected vendor[%s]", device.c_str(),
               kVendorName, vendor.c_str());
    return false;
  }
  // Reached only with the right vendor. The message names kPureProduct as the expected family
  // beside the detected one.
  if (product != kPureProduct) {
    call.error(record, KXSO::ERR_IDENTIFICATION,
               "Device[%s] does not belong to '%s - %s' product family. Detected product "
               "family[%s]",
               device.c_str(), kVendorName, kPureProduct, product.c_str());
    return false;
  }
  return true;
}

void reportNoArray(const DriverCall& call, KXSO::SnapInfo* record, const std::string& device) {
  call.error(record, KXSO::ERR_IDENTIFICATION,
             "Failed to identify array for device[%s]. Please ensure that the array is added in "
             "the array management(using the management IP) AND the user name and password are "
             "valid.",
             device.c_str());
}

// Takes the identity text that was tried, not a device name, so a caller can report whatever
// lookup key failed.
void reportUndetermined(const DriverCall& call, KXSO::SnapInfo* record,
                        const std::string& identity) {
  call.error(record, KXSO::ERR_IDENTIFICATION,
             "Unable to determine array using [%s]. Please ensure that the array is added in the "
             "array management(using the management IP) AND the user name and password are "
             "valid.",
             identity.c_str());
}

}  // namespace kxso
