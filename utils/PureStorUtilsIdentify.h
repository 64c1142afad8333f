// Which registered array serves a device: a value taken from the device
// (the alias) is compared with each array the host knows, and the device's
// record is bound to the array that matches (SnapInfo::setArrayIdentity).
//
// The comparison (match mode):
//   1 the array port name from page 0x83  vs the array's target ports
//   2 the array serial inside a NAA id    vs the array's serial (upper case,
//                                           no "-", first 16 characters)
//   3 the array display name              vs the array's display name
//   4 NFS interface "|" file-system name  vs the FlashBlade's data interfaces
//                                           and NFS file systems
// On a match the identity handed to the host is the array's server followed
// by "|" and every target port (mode 1), the alias (modes 2, 3) or the
// interface (mode 4).
//
// Without sessions, the clients made for a comparison are logged out and
// destroyed before the function returns; with them, the call's session and
// answers of each array are used and kept there (PureStorUtilsSessions.h).
// Nothing here throws.
#ifndef PURESTOR_UTILS_IDENTIFY_H
#define PURESTOR_UTILS_IDENTIFY_H

#include <string>

#include "KXSOOSUtil.h"
#include "KXSOSnapInfo.h"

class ArraySessions;

enum MatchArrayMode : short {
  MATCH_BY_PORT = 1,
  MATCH_BY_SERIAL = 2,
  MATCH_BY_DISPLAY_NAME = 3,
  MATCH_BY_NFS_SHARE = 4,
};

// Walks the host's registered arrays ("Pure Storage FlashArray") in order
// and runs matchArrayOp on each until one binds records[index]. true when
// one did. localCall is the caller's: code running on a proxy passes false,
// so that no match is sent on from there. REQUIRES: 0 <= index < count.
bool identifyArray(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util, short index,
                   const std::string& alias, short mode, bool localCall,
                   ArraySessions* sessions = nullptr);

// Compares alias with the registered array arrayName and binds
// records[index] on a match. A local call is sent to the proxy that the
// array's own option SMCONFIG_NAME_REMOTE_SNAP_PX names, when it names one
// (message 7; the proxy binds the record). 0 identified, 1 not.
int matchArrayOp(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util, short index,
                 const std::string& arrayName, const std::string& alias, short mode,
                 bool localCall, ArraySessions* sessions = nullptr);

// Standard inquiry and page 0x83 of device. 1 for a FlashArray device with
// readable identification; 0 otherwise: error says why, and stays empty
// for a device of another vendor or product. The six outputs are cleared
// first; further is passed to the page decoding.
int identifyDeviceInArray(const std::string& device, KXSO::KXOSUtil* util, std::string& vendor,
                          std::string& product, std::string& arrayPort, std::string& serial,
                          std::string& volumeName, std::string& error, KXSO::SnapInfo* record,
                          const std::string& further);

// The array-info string of the registered array arrayName, parsed. false
// with error "Error in getting array details from DB for array[NAME]."
// when the host has none.
bool GetArrayInfoById(KXSO::SnapInfo* record, KXSO::KXOSUtil* util, const std::string& arrayName,
                      std::string& server, std::string& userName, std::string& password,
                      int& hostId, std::string& error);

// The volume name of a VMware LUN (the "lunuuid" item of source) from the
// page 0x83 data the host fetches through the ESX server esxHost
// (getVmwareDevicePageAlt when alt, else getVmwareDevicePage). true with
// volumeName set; false after logging the reason on record.
bool getVolumeNameFromVPDForVMware(const std::string& source, KXSO::KXOSUtil* util,
                                   KXSO::SnapInfo* record, const std::string& esxHost,
                                   std::string& volumeName, bool alt);

#endif  // PURESTOR_UTILS_IDENTIFY_H
