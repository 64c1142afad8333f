// The host half of mounting block snapshots, shared with the unmount: the
// initiators of the mount host (or of an ESX server), the FlashArray
// devices the host lists, the SCSI rescan and the matching of new devices
// to records; and the split of a call's records into block and NFS
// snapshots with the combination of the two groups' results.
#ifndef KXSO_MAPSNAPS_H
#define KXSO_MAPSNAPS_H

#include <string>
#include <vector>

#include "KXSODriver.h"
#include "KXSOOSUtil.h"
#include "KXSOSnapInfo.h"
#include "PureStorUtilsRemote.h"

// Appends the initiators the host reports (hostId empty: this machine,
// else that ESX server) to fc (lower case, without colons) and iscsi
// (lower case). 0 when the host reports no initiator information.
int detectHbalist(KXSO::KXOSUtil* util, std::vector<std::string>& fc,
                  std::vector<std::string>& iscsi, const std::string& hostId,
                  const std::string& arrayId);

// Replaces list with the devices of vendor the host (an ESX server) lists,
// in its order; ESX device descriptions are kept whole. 1 also for an
// empty list; 0 when the host cannot list them.
int getDeviceList(std::vector<std::string>& list, KXSO::KXOSUtil* util, const std::string& hostId,
                  const std::string& vendor);

// Asks the host to rescan its SCSI buses (hostId empty: this machine) and
// to drop the devices of names2.
void refreshSystemBus(KXSO::KXOSUtil* util, const std::vector<std::string>& names,
                      const std::vector<std::string>& names2, const std::string& hostId);

// Offers each candidate device, in order, to the records at status 9: the
// first whose clone prefix the device's volume name contains (or, for a
// VMware mount, whose clone serial in metadata 127 is the device's serial)
// gets status 12 and the device as its snapshot device. A device serves at
// most one record. 1 when a record's metadata cannot be read (that record
// gets status -1); 0 otherwise. sourceName names the device in the error.
int checkDevices(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util,
                 const std::vector<std::string>& candidates, bool vmware,
                 const std::string& sourceName);

namespace kxso {

// The initiators of this machine for a mount or unmount of call. A
// non-VMware call fails (62003 on the first record) when none is found; a
// VMware one goes on without them.
bool detectLocalInitiators(const DriverCall& call, bool vmware, const std::string& arrayId,
                           std::vector<std::string>& wwpns, std::vector<std::string>& iqns);

// What a mount and an unmount report differently about the ESX server.
struct EsxTexts {
  const char* identifierError;  // message of 62002
  int parseErrorCode;           // code of "Unable to parse JSON string [%s]."
  int detailLevel;              // level of the identifier and initiator lines
};

// The ESX server of a VMware mount or unmount: its identifier (from the
// first record) and its initiators. false with the error on the first
// record when one of them is missing.
bool detectEsxInitiators(const DriverCall& call, const std::string& arrayId,
                         const EsxTexts& texts, std::string& hostId,
                         std::vector<std::string>& wwpns, std::vector<std::string>& iqns);

// A call's records split into block and NFS snapshots, input order kept.
struct SnapGroups {
  std::vector<KXSO::SnapInfo*> block;
  std::vector<KXSO::SnapInfo*> nfs;
};

// Reads every record's source-device name into groups. false at the first
// unreadable one: 62001 and status 11 on the first record.
bool splitByKind(const DriverCall& call, SnapGroups& groups);

// Runs driver on a group (null-terminated copy); 0 for an empty group,
// which is then not counted by combineGroupResults.
template <typename Driver>
int runGroup(std::vector<KXSO::SnapInfo*> group, KXSO::KXOSUtil* util, Driver driver) {
  if (group.empty()) return 0;
  const short count = static_cast<short>(group.size());
  group.push_back(nullptr);
  return driver(group.data(), count, util);
}

// The result of a call from the results of its groups that have records:
// 0 when all are 0, 1 when all are 1 (nothing succeeded), else 2.
int combineGroupResults(const SnapGroups& groups, int blockResult, int nfsResult);

}  // namespace kxso

// The block halves of a mount and an unmount. sent, when given, are the
// records of the whole call (records being part of them): the array work a
// proxy does travels through them.
int mapRegularSnaps(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util,
                    const SentRecords* sent = nullptr);
int unmapRegularSnaps(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util,
                      const SentRecords* sent = nullptr);

#endif  // KXSO_MAPSNAPS_H
