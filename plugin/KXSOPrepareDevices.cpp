// Device preparation: every source device must be a FlashArray volume (or
// an NFS share of a FlashBlade); each record is bound to its array, gets
// its first snapshot metadata and DEVICE_PREPARED. Then the arrays are
// connected once and devices in stretched pods get their copies.
#include <string>
#include <vector>

#include "KXSOCodes.h"
#include "KXSODeviceChecks.h"
#include "KXSODriver.h"
#include "KXSOPureStor.h"
#include "PureStorUtilsConfig.h"
#include "PureStorUtilsErrors.h"
#include "PureStorUtilsIdentify.h"
#include "PureStorUtilsPods.h"
#include "PureStorUtilsScsi.h"
#include "PureStorUtilsStrings.h"

namespace {

using kxso::DriverCall;

// prepareWwn rejects a WWN shorter than this; a longer one passes, and only its first 24
// characters are read (an 8-character OUI, then the array serial).
constexpr size_t kMinWwnLength = 25;
// Taken right after the 8-character OUI: for a 32-character WWN, characters 8 to 23 are the serial
// passed to identifyArray.
constexpr size_t kArraySerialLength = 16;

// One preparation. reported[i]: record i got its own error in the
// identification pass.
struct Preparation {
  // reported starts all false, one entry per record of the call.
  explicit Preparation(DriverCall& c) : call(c), reported(static_cast<size_t>(c.count), false) {}

  // The call is held by reference, so it must outlive the Preparation.
  DriverCall& call;
  // Set by prepareNfs; when true, prepare skips the array connection and pod processing.
  bool nfsSeen = false;
  // Filled by prepareBlock's VPD inquiry; prepareWwn's error text quotes it as well.
  std::string inquiryError;  // the pass's inquiry error text
  // Lets allPreparedWithoutConnection skip records that already carry an error, so none gets a
  // second one.
  std::vector<bool> reported;
};

// ---- pass 1: inquiry ----

bool inquireRecord(const DriverCall& call, short index) {
  KXSO::SnapInfo* record = call.records[index];
  std::string name;
  if (!GetSourceDeviceName(record, name)) {
    call.error(record, KXSO::ERR_SOURCE_DEVICE_NAME, "Unable to get source device name.");
    return false;
  }
  call.log(0, "Source device[%d] name [%s].", index, name.c_str());
  // NFS sources have no SCSI identity, so the inquiry and the vendor check are skipped for them.
  if (SourceDeviceAttribs(name).isSrcNFSDevice()) {
    call.log(0, "Device-[%d-%s]  NFS device", index, name.c_str());
    return true;
  }
  std::string vendor, product, error;
  if (!getStdInfoForDevice(name, vendor, product, error)) {
    call.error(record, KXSO::ERR_IDENTIFICATION, "Std SCSI Inquiry failed - Err[%s]",
               error.c_str());
    return false;
  }
  // checkPureDevice sets the record's error itself when the vendor or product is not accepted.
  if (!kxso::checkPureDevice(call, record, name, vendor, product)) return false;
  call.log(0, "Device-[%d-%s] Vendor-[%s] Product-[%s]", index, name.c_str(), vendor.c_str(),
           product.c_str());
  return true;
}

bool inquiryPass(const DriverCall& call) {
  for (short i = 0; i < call.count; ++i) {
    // The first record with the WWN flag ends the pass as a success: records before it were
    // inquired, records after it are not.
    if (call.records[i]->hasJobFlag(KXSO::JOB_FLAG_DEVICES_BY_WWN)) {
      call.log(1, "Flag to use WWN is set. Skipping SCSI inquiry.");
      return true;
    }
    // The pass stops at the first failing record; later records are not inquired.
    if (!inquireRecord(call, i)) return false;
  }
  return true;
}

// ---- pass 2: identification ----

// The record has its array: metadata type 6 and DEVICE_PREPARED.
bool recordPrepared(Preparation& p, short index, const std::string& device,
                    const std::string& metadata) {
  KXSO::SnapInfo* record = p.call.records[index];
  // A negative array id means identification did not bind the record, whatever the caller
  // returned.
  if (record->getArrayId() < 0) {
    kxso::reportNoArray(p.call, record, device);
    return false;
  }
  // A nonzero return from setMetadata is a failure, and the record keeps its status.
  if (record->setMetadata(KXSO::SM_MDT_SNAP_UUID, metadata.c_str()) != 0) {
    p.call.error(record, KXSO::ERR_IDENTIFICATION,
                 "Failed to set Snap UUID Metadata as-[%s] for device[%s]", metadata.c_str(),
                 device.c_str());
    return false;
  }
  record->setStatus(KXSO::DEVICE_PREPARED);
  p.call.log(1, "Snap UUID Metadata set as-[%s]", metadata.c_str());
  return true;
}

// Bound here; the metadata and the status come with the array connection.
bool prepareWwn(Preparation& p, short index, const std::string& name) {
  const DriverCall& call = p.call;
  KXSO::SnapInfo* record = call.records[index];
  // Upper-casing makes the OUI comparison with kPureNaaPrefix case-insensitive.
  const std::string wwn = strToUpper(name);
  if (wwn.size() < kMinWwnLength) {
    call.error(record, KXSO::ERR_IDENTIFICATION,
               "WWN length is less than expected [%llu]. Failing the prepare request",
               static_cast<unsigned long long>(wwn.size()));
    return false;
  }
  const std::string oui = wwn.substr(0, 8);
  if (oui != kPureNaaPrefix) {
    call.error(record, KXSO::ERR_IDENTIFICATION,
               "OUI number does not belong to Pure Storage. Number[%s] Expected[%s]", oui.c_str(),
               kPureNaaPrefix);
    return false;
  }
  const std::string serial = wwn.substr(8, kArraySerialLength);
  // A zero from setArrayIdentity binds the record directly; otherwise identifyArray looks for the
  // array by serial. No metadata or status is set on either path.
  if (record->setArrayIdentity(serial.c_str()) == 0 ||
      identifyArray(call.records, call.count, call.util, index, serial, MATCH_BY_SERIAL, true))
    return true;
  call.error(record, KXSO::ERR_IDENTIFICATION,
             "Error in identifying array for device with serial number [%s] - error [%s]. "
             "Please ensure that the array is added in the array management (using the "
             "management IP) and the user name and password are valid.",
             name.c_str(), p.inquiryError.c_str());
  return false;
}

bool prepareBlock(Preparation& p, short index, const std::string& name) {
  const DriverCall& call = p.call;
  KXSO::SnapInfo* record = call.records[index];
  std::string port, serial, volume;
  // The VPD inquiry yields the array port (used as the array identity), the volume serial and the
  // volume name.
  if (!getVPDInfoForDevice(name, port, serial, volume, p.inquiryError, call.util, record, "")) {
    call.error(record, KXSO::ERR_IDENTIFICATION, "VPD SCSI Inquiry failed - Err[%s]",
               p.inquiryError.c_str());
    return false;
  }
  call.log(1, "Dev-[%d-%s] Array-[%s] VolSerialNum-[%s] VolName-[%s]", index, name.c_str(),
           port.c_str(), serial.c_str(), volume.c_str());
  if (record->setArrayIdentity(port.c_str()) == 0) {
    // The result of matchArrayOp is ignored; recordPrepared catches an unbound record through its
    // negative array id.
    matchArrayOp(call.records, call.count, call.util, index, port, port, MATCH_BY_PORT, true);
  } else if (!identifyArray(call.records, call.count, call.util, index, port, MATCH_BY_PORT,
                            true)) {
    kxso::reportUndetermined(call, record, port);
    return false;
  }
  if (record->getArrayId() >= 0)
    call.log(1, "Got volume name [%s] using SCSI inquiry", volume.c_str());
  // Block metadata is "name|serial": volume db01 with serial XY gives "db01|XY".
  return recordPrepared(p, index, name, volume + "|" + serial);
}

bool prepareNfs(Preparation& p, short index, const std::string& name,
                const SourceDeviceAttribs& source) {
  const DriverCall& call = p.call;
  KXSO::SnapInfo* record = call.records[index];
  // Set before any check, so even a failing NFS record keeps the call off the array connection.
  p.nfsSeen = true;
  std::string share = source.GetShareName();
  const std::string server = source.GetTargetHostName();
  call.log(1, "Source is NFS mounted device, NFS Sharename [%s],NFS Hostnmae [%s] ", share.c_str(),
           server.c_str());
  // A UNC-style share loses its first two characters: "\\share" becomes "share".
  if (!share.empty() && share[0] == '\\') share.erase(0, 2);
  // A nonzero return means the server name alone did not bind the record, so identifyArray matches
  // on "server|share".
  if (record->setArrayIdentity(server.c_str()) != 0) {
    const std::string identity = server + "|" + share;
    if (!identifyArray(call.records, call.count, call.util, index, identity, MATCH_BY_NFS_SHARE,
                       true)) {
      kxso::reportUndetermined(call, record, identity);
      return false;
    }
  }
  if (!recordPrepared(p, index, name, share)) return false;
  // Logged once for each NFS record that is prepared.
  call.log(1, "End %s", call.context());
  return true;
}

bool identifyRecord(Preparation& p, short index) {
  KXSO::SnapInfo* record = p.call.records[index];
  std::string name;
  if (!GetSourceDeviceName(record, name)) {
    p.call.error(record, KXSO::ERR_SOURCE_DEVICE_NAME, "Unable to get source device name.");
    // Returning true lets the pass go on identifying the other records; this record keeps its
    // status and is reported only once.
    p.reported[static_cast<size_t>(index)] = true;
    return true;
  }
  p.call.log(1, "Source device[%d] name [%s].", index, name.c_str());
  const SourceDeviceAttribs source(name);
  // NFS is tested before the WWN flag, so an NFS source takes the NFS path even in a WWN job.
  if (source.isSrcNFSDevice()) return prepareNfs(p, index, name, source);
  if (record->hasJobFlag(KXSO::JOB_FLAG_DEVICES_BY_WWN)) return prepareWwn(p, index, name);
  return prepareBlock(p, index, name);
}

bool identificationPass(Preparation& p) {
  // Stops at the first record whose identification fails; later records stay unidentified.
  for (short i = 0; i < p.call.count; ++i)
    if (!identifyRecord(p, i)) return false;
  return true;
}

// A job with NFS sources makes no array connection, so a device given by
// WWN, which is bound but gets its metadata from that connection, stays
// unprepared: the call must not end as a success.
bool allPreparedWithoutConnection(const Preparation& p) {
  bool all = true;
  for (short i = 0; i < p.call.count; ++i) {
    KXSO::SnapInfo* record = p.call.records[i];
    if (record->getStatus() == KXSO::DEVICE_PREPARED) continue;
    all = false;
    // Already reported records still make the result false, but they get no second error.
    if (p.reported[static_cast<size_t>(i)]) continue;
    p.call.error(record, KXSO::ERR_IDENTIFICATION,
                 "Device [%d] was not prepared: a job with NFS sources makes no array connection "
                 "for devices given by WWN.",
                 i);
  }
  return all;
}

// ---- array connection and pods ----

bool connectArrays(const DriverCall& call) {
  // Zero means every array was connected; the error is put on the last record.
  if (arrayConnectOpForPreparePhase(call.records, call.count, call.util, true) == 0) return true;
  call.error(call.records[call.count - 1], KXSO::ERR_IDENTIFICATION,
             "Error in connecting to array. Please ensure that the array is added in the array "
             "management (using the management IP) and the user name and password are valid.");
  return false;
}

bool processPods(const DriverCall& call, const PureStorArrayConfigs& configs) {
  short unreadable = 0;
  // Counted before the disabled check so that unreadable gets its index; with pods off, the count
  // is ignored.
  const int inPod = GetNumberOfDevicesInPod(call.records, call.count, &unreadable);
  if (configs.disablePodProcessing) {
    call.log(1, "Pod Processing is turned off ");
    return true;
  }
  // A negative count means the metadata of record unreadable could not be read.
  if (inPod < 0) {
    call.error(call.records[unreadable], KXSO::ERR_IDENTIFICATION,
               "Pod processing failed - the snapshot metadata of device [%d] cannot be read",
               unreadable);
    return false;
  }
  if (inPod == call.count) {
    call.log(1, "Pod processing is turned on and all the devices are in a Pod -- processing Pod");
    // Only a call whose devices are all in pods gets pod processing.
    return ProcessForPOD(call.records, call.count, call.util, true) == 0;
  }
  if (inPod == 0) {
    call.log(1, "Pod Processing is on but there are no devices in a Pod , no Pod processing");
    return true;
  }
  // A mix fails the call: with 3 of 5 devices in pods, the error reads "Pod devices [3],Total
  // devices [5]".
  call.error(call.records[call.count - 1], KXSO::ERR_IDENTIFICATION,
             "Pod Processing is on, but some devices do not belong to a Pod, Pod devices "
             "[%d],Total devices [%d],error in  Pod processing.",
             inPod, call.count);
  return false;
}

bool prepare(Preparation& p) {
  const DriverCall& call = p.call;
  // Identification runs only after every inquiry has passed.
  if (!inquiryPass(call) || !identificationPass(p)) return false;
  if (p.nfsSeen) {
    call.log(1, "End of processing NFS devices ");
    // With NFS sources there is no connection, so WWN records stay unprepared and fail here.
    return allPreparedWithoutConnection(p);
  }
  PureStorArrayConfigs configs;
  // The options are read through the first record and apply to the whole call.
  readArrayConfigOptions(call.first(), configs);
  return connectArrays(call) && processPods(call, configs);
}

}  // namespace

int prepareDevices(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util) {
  // Arguments are validated before the DriverCall is built; a bad set returns 1 without logging.
  if (!checkPassedInDevices(records, count, util)) return 1;
  DriverCall call(kxso::kOpPrepare, records, count, util, true);
  call.log(1, "Beginning %s", call.context());
  call.log(1, "Num of devs to be prepared for snap-[%d]", count);
  Preparation p(call);
  if (prepare(p)) {
    call.log(1, "End %s", call.context());
    return 0;
  }
  call.log(1, "End %s with errors", call.context());
  // Also reached when every record was identified but the connection or pod step failed.
  kxso::markUnfinished(records, count, KXSO::DEVICE_PREPARED, KXSO::PREPARE_FAILED);
  return 1;
}
