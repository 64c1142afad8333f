/*
 * Describes a simulated volume to the platform library as a virtual LUN. The register and
 * inquiry-page functions fill the same LUN description from serial, port, transport flag and
 * volume name, so the device the plug-in finds and the pages it reads about it agree.
 * Unregistering needs only the device name.
 */
#include "VirtualLun.h"

#include "HostLog.h"
#include "KxInquiryBuilder.h"
#include "KxVirtualLun.h"

namespace kxsnap {

void registerVirtualLun(const std::string& device, const std::string& serial,
                        const std::string& port, bool iscsi, const std::string& volume) {
  kxplatform::FlashArrayLun lun;
  lun.serial = serial;
  lun.port = port;
  lun.iscsi = iscsi;
  lun.volumeName = volume;
  // A failed registration is only logged; the caller gets no result.
  if (!kxplatform::registerFlashArrayLun(device, lun)) {
    HostLog log("kxsnap.san");
    log.debugLvl(-1, "cannot present volume [%s] serial [%s] port [%s] as device [%s]",
                 volume.c_str(), serial.c_str(), port.c_str(), device.c_str());
  }
}

void unregisterVirtualLun(const std::string& device) { kxplatform::unregisterVirtualLun(device); }

std::map<int, std::vector<unsigned char>> virtualLunPages(const std::string& serial,
                                                         const std::string& port, bool iscsi,
                                                         const std::string& volume) {
  kxplatform::FlashArrayLun lun;
  lun.serial = serial;
  lun.port = port;
  lun.iscsi = iscsi;
  lun.volumeName = volume;
  std::vector<unsigned char> page83 = kxplatform::buildFlashArrayPage83(lun);
  // Without page 0x83 no pages are returned at all, not page 0 alone.
  if (page83.empty()) return {};
  return {{0, kxplatform::buildFlashArrayStandardInquiry(lun.revision)}, {0x83, page83}};
}

}  // namespace kxsnap
