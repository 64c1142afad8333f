// The array half of a block-device mount: clone each snapshot (or reuse an
// earlier clone of it) and connect the clone to the mount host, or to its
// host group, and for a VMware mount to the ESX server. Also the small
// record readers and the clone naming the mount, unmount and identification
// share.
#ifndef PURESTOR_UTILS_MOUNT_H
#define PURESTOR_UTILS_MOUNT_H

#include <set>
#include <string>
#include <vector>

#include "ArrayTypes.h"
#include "KXSOOSUtil.h"
#include "KXSOSnapInfo.h"
#include "PureStorUtilsRemote.h"

class PureStorageAPI;

// The name prefix of the clone of a record's snapshot: "KX_%d_Clone" with
// the mount id when job flag 0x8000 is set, else "KX_%s" with snapSerial.
// At most 4094 characters.
std::string getCloneNamePrefix(KXSO::SnapInfo* record, const std::string& snapSerial);

// The names a clone of the snapshot may give as its source: the volume's
// name, another name it had (when not empty), and, for a snapshot
// replicated to a target (group snapshot "SOURCE:G.S"), the replica volume
// "SOURCE:volume" the target holds.
std::vector<std::string> cloneSourceNames(const std::string& volName, const std::string& oldName,
                                          const std::string& groupSnap);


// Lists on each array, once per call, the clones the call's records may
// have: the live and destroyed volumes under the longest name prefix the
// records' clone names share (each record's getCloneNamePrefix, and with
// serialNames also "KX_" and its snapshot serial). The client then answers
// the records' clone lookups from it. A call of one record lists nothing;
// a listing that cannot be read is logged and each record asks for its own.
class CallCloneListing {
 public:
  CallCloneListing(KXSO::SnapInfo** records, short count, bool serialNames)
      : records_(records), count_(count), serialNames_(serialNames) {}
  void listOn(PureStorageAPI* api, const char* context);

 private:
  const std::string& prefix();

  KXSO::SnapInfo** records_;
  short count_;
  bool serialNames_;
  bool prefixKnown_ = false;
  std::string prefix_;
  std::set<PureStorageAPI*> listed_;
};

// The record's OS device name of its mounted snapshot (4096-byte buffer).
bool readSnapDeviceName(KXSO::SnapInfo* record, std::string& name);
// The record's host identifier (4096-byte buffer), e.g. an ESX server's.
bool readHostIdentifier(KXSO::SnapInfo* record, std::string& identifier);

// Copies the first entry of hosts (in set order) that has no host group
// into out and returns 1; 0 (out untouched) when every entry has one.
int findHostWithoutHostGroup(const std::set<HostInfo>& hosts, HostInfo& out);

// Picks the host entry a clone is connected to. With connectToHostGroup
// off and useHostWithoutHostGroup on, the first entry without a host group
// (falling back to the first entry); otherwise the first entry. Logs the
// choice on record under "selectHost". REQUIRES: hosts is not empty.
// Returns 1.
int selectHost(KXSO::SnapInfo* record, bool connectToHostGroup, bool useHostWithoutHostGroup,
               const std::set<HostInfo>& hosts, HostInfo& out);

// For every record in order: finds or creates the clone of its snapshot,
// stores the clone's serial as metadata 127, connects the clone to the host
// the initiators of hbas match (ESX server first for a VMware mount) and
// sets status 9. Appends the matched initiators to hbas.LocalHBA_R and
// hbas.ESXHBA_R. The first failing record gets the error and status 11 and
// ends the call with 1; records done before it keep their clones and
// connections, later ones are not touched (a clone the call made for one
// of them, waiting to be connected with others, is destroyed and
// eradicated, best effort). A local call with a remote
// snapshot proxy configured runs the whole operation there (message 8) and
// returns its result; sent, when given, are the records the host carries
// there (records being part of them). Every array session is closed before
// returning.
int arrayMapOp(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util, PS_HBAs& hbas,
               bool localCall, const SentRecords* sent = nullptr);

#endif  // PURESTOR_UTILS_MOUNT_H
