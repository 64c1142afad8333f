// Unmount: kxso_unmapSnaps splits the records into NFS and block
// snapshots; the block group has its clones taken off the hosts and
// removed on the array, then the host drops the stale devices and rescans.
#include "KXSOCodes.h"
#include "KXSOMapSnaps.h"
#include "KXSOPureStor.h"
#include "PureStorUtils.h"

namespace {

// The block half of one unmount call.
class BlockUnmount {
 public:
  // The block group's records get a DriverCall of their own; sent_ is only handed on to
  // arrayUnMapOp.
  BlockUnmount(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util,
               const SentRecords* sent)
      : call_(kxso::kOpUnmapRegular, records, count, util, true), sent_(sent) {}
  int run();

 private:
  bool prepareHost();
  int forgetDevices(std::vector<std::string>& stale);
  void rescan(const std::vector<std::string>& stale);

  kxso::DriverCall call_;
  const SentRecords* sent_;
  bool vmware_ = false;
  std::string hostId_;
  PS_HBAs hbas_;
};

int BlockUnmount::run() {
  call_.util->getOperationId();
  call_.log(1, "Beginning %s", call_.context());
  call_.log(1, "Num of devs to be unmapped-[%d]", call_.count);
  int unmapped = 0;
  // Without host initiators the array half is skipped, unmapped stays 0 and the call ends with 1.
  if (prepareHost()) {
    arrayUnMapOp(call_.records, call_.count, call_.util, true, sent_);
    std::vector<std::string> stale;
    unmapped = forgetDevices(stale);
    rescan(stale);
  }
  // None unmapped gives 1, some gives 2, all give 0; for example, 3 of 5 records gives 2, since 3
  // < 5.
  const int rc = unmapped == 0 ? 1 : unmapped < call_.count ? 2 : 0;
  return kxso::endCall(call_, rc);
}

bool BlockUnmount::prepareHost() {
  std::string source, arrayId, user, password;
  if (!GetSourceDeviceName(call_.first(), source)) {
    call_.error(call_.first(), KXSO::ERR_SOURCE_DEVICE_NAME, "Unable to get source device name.");
    return false;
  }
  call_.log(1, "Source device[%d] name [%s].", 0, source.c_str());
  // vmware_ chooses which initiators are detected here and which lists rescan sends.
  isDeviceVmWare(source, vmware_);
  if (vmware_) call_.log(1, "Request to map to an ESX server received.");
  int hostId = 0;
  // Missing array details are only logged; detection goes on with an empty arrayId.
  if (!GetAndParseArrayInfo(call_.first(), arrayId, user, password, hostId)) {
    call_.log(2, "Failed to get array details..");
    arrayId.clear();
  }
  const kxso::EsxTexts texts{"Failed to get ESX host identifier.", KXSO::ERR_UNMAP_REQUEST, 0};
  // For ESX, hostId_ and the ESX lists are filled first; local detection runs in either case, and
  // its result is the answer.
  if (vmware_ &&
      !kxso::detectEsxInitiators(call_, arrayId, texts, hostId_, hbas_.ESXWwpn, hbas_.ESXIqn))
    return false;
  return kxso::detectLocalInitiators(call_, vmware_, arrayId, hbas_.LocalWwpn, hbas_.LocalIqn);
}

// Records whose clone is gone hand their OS device to the rescan's delete
// list. Returns how many records count as unmapped.
int BlockUnmount::forgetDevices(std::vector<std::string>& stale) {
  int unmapped = 0;
  for (short i = 0; i < call_.count; ++i) {
    KXSO::SnapInfo* r = call_.records[i];
    std::string device;
    // A record whose device name cannot be read counts as neither unmapped nor stale.
    if (!readSnapDeviceName(r, device)) {
      call_.log(2, "Unable to get snap device name.");
      continue;
    }
    // A clone the array half could not remove is not unmapped, device or
    // not: its error stays on the record.
    if (device.empty() && r->getStatus() == KXSO::UNMAPPED) {
      call_.log(1, "Snapshot device not found - Nothing to UNMAP.");
      ++unmapped;
      continue;
    }
    // Records with a device but another status are skipped. For the rest the name is cleared, so
    // the record does not keep pointing at a device the rescan drops.
    if (r->getStatus() != KXSO::UNMAPPED) continue;
    call_.log(1, "Adding device [%s] to the list of devices to delete.", device.c_str());
    stale.push_back(device);
    r->setSnapDeviceName("");
    ++unmapped;
  }
  return unmapped;
}

void BlockUnmount::rescan(const std::vector<std::string>& stale) {
  // Initiators are the iSCSI names followed by the FC port names of one side, ESX or local; only
  // ESX passes a host id.
  const std::vector<std::string>& iqns = vmware_ ? hbas_.ESXIqn : hbas_.LocalIqn;
  const std::vector<std::string>& wwpns = vmware_ ? hbas_.ESXWwpn : hbas_.LocalWwpn;
  std::vector<std::string> initiators(iqns);
  initiators.insert(initiators.end(), wwpns.begin(), wwpns.end());
  refreshSystemBus(call_.util, initiators, stale, vmware_ ? hostId_ : std::string());
}

}  // namespace

int unmapRegularSnaps(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util,
                      const SentRecords* sent) {
  if (!checkPassedInDevices(records, count, util)) return 1;
  BlockUnmount unmount(records, count, util, sent);
  return unmount.run();
}

int unmapSnaps(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util) {
  // A failed check ends the call with 1 before any driver call is opened.
  if (!checkPassedInDevices(records, count, util)) return 1;
  kxso::DriverCall call(kxso::kOpUnmap, records, count, util, true);
  kxso::SnapGroups groups;
  if (!splitByKind(call, groups)) return 1;
  const SentRecords sent{records, count};
  // The lambda passes sent, which covers every record of the call, so the block run sees the whole
  // set and not only its group.
  const int block = kxso::runGroup(groups.block, util, [&sent](KXSO::SnapInfo** r, short n,
                                                               KXSO::KXOSUtil* u) {
    return unmapRegularSnaps(r, n, u, &sent);
  });
  const int nfs = kxso::runGroup(groups.nfs, util, unmapNFSSnaps);
  // The combined code, 0, 2 or another, picks the wording of the end line.
  const int rc = kxso::combineGroupResults(groups, block, nfs);
  call.log(1, "End %s%s", call.context(),
           rc == 0 ? "" : rc == 2 ? " with partial fail" : " with errors");
  return rc;
}
