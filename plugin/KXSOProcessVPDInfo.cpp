// VPD processing: identification from the inquiry data the host holds for
// each record (standard path), or, for devices that reach the job as raw
// device mappings of an ESX server, which ESX device carries each record's
// snapshot clone (metadata type 133).
#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "KXSOCodes.h"
#include "KXSODeviceChecks.h"
#include "KXSODriver.h"
#include "KXSOPureStor.h"
#include "KXSOSnapRecord.h"
#include "PureStorUtilsConfig.h"
#include "PureStorUtilsErrors.h"
#include "PureStorUtilsIdentify.h"
#include "PureStorUtilsScsi.h"
#include "PureStorUtilsStrings.h"

namespace {

using kxso::DriverCall;

// What one inquired ESX device revealed.
struct VolumeScsiDetails {
  std::string arrayId;  // the "arrayId" item of its array's array-info string
  std::string vendor;
  std::string product;
  std::string serial;
  std::string volumeName;
};

// Client types whose devices reach the job as raw device mappings.
bool isRawDeviceMapping(int clientType) {
  return clientType == 2 || clientType == 3 || clientType == 9;
}

// ---- standard path ----

bool checkHeldInquiry(const DriverCall& call, short index) {
  // Runs for every record before any VPD page is read. It resolves the source device name, fetches
  // the standard inquiry the host holds and lets checkPureDevice judge vendor and product. Any
  // failure reports an error on the record and returns false, which ends processStandard before
  // its second pass.
  KXSO::SnapInfo* record = call.records[index];
  std::string name;
  if (!GetSourceDeviceName(record, name)) {
    call.error(record, KXSO::ERR_SOURCE_DEVICE_NAME, "Unable to get source device name.");
    return false;
  }
  call.log(0, "Source device[%d] name [%s].", index, name.c_str());
  std::string vendor, product, error;
  if (!getStdInfoForDevice2(record, vendor, product, error)) {
    call.error(record, KXSO::ERR_IDENTIFICATION, "Failed to Obtain Std SCSI Inquiry - Err[%s]",
               error.c_str());
    return false;
  }
  if (!kxso::checkPureDevice(call, record, name, vendor, product)) return false;
  call.log(0, "Device-[%d-%s] Vendor-[%s] Product-[%s]", index, name.c_str(), vendor.c_str(),
           product.c_str());
  return true;
}

// Reads the VPD page for the named device and stores the array, volume name and serial on the
// record before resolving the array id. A record whose array id is still negative at the end is
// reported through reportNoArray and fails.
bool identifyFromHeldPage(const DriverCall& call, short index, const std::string& name) {
  KXSO::SnapInfo* record = call.records[index];
  std::string port, serial, volume, error;
  if (!getVPDInfoForDevice2(name, port, serial, volume, error, call.util, record, "")) {
    call.error(record, KXSO::ERR_IDENTIFICATION, "Unable to Fetch VPD SCSI Inquiry - Err[%s]",
               error.c_str());
    return false;
  }
  call.log(1, "Dev-[%d-%s] Array-[%s] VolSerialNum-[%s] VolName-[%s]", index, name.c_str(),
           port.c_str(), serial.c_str(), volume.c_str());
  record->setArrayName(port);
  record->setVolumeName(volume);
  record->setVolumeSerial(serial);
  // Short-circuit: when setArrayIdentity returns 0 the record counts as identified and
  // identifyArray is skipped. identifyArray is not handed the error string, so the message below
  // carries only what the VPD call left in it.
  if (record->setArrayIdentity(port.c_str()) != 0 &&
      !identifyArray(call.records, call.count, call.util, index, port, MATCH_BY_PORT, true)) {
    call.error(record, KXSO::ERR_IDENTIFICATION,
               "Error in identifying array for device [%s] - error [%s]. Please ensure that the "
               "array is added in the array management (using the management IP) and the user "
               "name and password are valid.",
               name.c_str(), error.c_str());
    return false;
  }
  if (record->getArrayId() >= 0) return true;
  kxso::reportNoArray(call, record, name);
  return false;
}

// Two passes: every record must pass the held-inquiry check before any record's VPD page is read.
// A device that check rejects anywhere in the job therefore stops the job before
// identifyFromHeldPage touches any record.
bool processStandard(const DriverCall& call) {
  for (short i = 0; i < call.count; ++i)
    if (!checkHeldInquiry(call, i)) return false;
  for (short i = 0; i < call.count; ++i) {
    KXSO::SnapInfo* record = call.records[i];
    std::string name;
    if (!GetSourceDeviceName(record, name)) {
      call.error(record, KXSO::ERR_SOURCE_DEVICE_NAME, "Unable to get source device name.");
      // Here a name failure only reports an error and moves on, so that record stays unidentified
      // while the pass can still return true. An identification failure, by contrast, ends the
      // pass.
      continue;
    }
    call.log(1, "Source device[%d] name [%s].", i, name.c_str());
    if (!identifyFromHeldPage(call, i, name)) return false;
  }
  return true;
}

// ---- raw-device-mapping path ----

using DeviceCache = std::map<std::string, VolumeScsiDetails>;

// Every name is followed by "|"; what follows the last one is not a name.
std::vector<std::string> listedDevices(const std::string& list) {
  std::vector<std::string> names;
  splitByDelim(list, '|', names);
  // pop_back drops the split's last piece whatever it holds; for "a|b|tail" that leaves a and b.
  names.pop_back();
  return names;
}

// Three lookups in order, each feeding the next. The inquiry through the ESX server gives vendor,
// product, serial and port; the port then yields the array id; the VPD page gives the volume name.
// The first record serves as context for every device. Any failure logs at level 2 and returns
// false, so inquireEsxDevices leaves the device out of the cache.
bool inquireEsxDevice(const DriverCall& call, const std::string& device, const std::string& esx,
                      VolumeScsiDetails& details) {
  KXSO::SnapInfo* first = call.first();
  std::string port, unusedName, error;
  if (!identifyDeviceInArray(device, call.util, details.vendor, details.product, port,
                             details.serial, unusedName, error, first, esx)) {
    call.log(2, "Failed to inquire details for device-[%s]. Err-[%s]", device.c_str(),
             error.c_str());
    return false;
  }
  std::string user, password;
  int hostId = 0;
  if (!GetArrayInfoById(first, call.util, port, details.arrayId, user, password, hostId, error)) {
    call.log(2, "Failed to get array details for device-[%s]. Err-[%s]", device.c_str(),
             error.c_str());
    return false;
  }
  if (!getVolumeNameFromVPDForVMware(device, call.util, first, esx, details.volumeName, true)) {
    call.log(2, "Failed to get vpd  details for device-[%s].", device.c_str());
    return false;
  }
  return true;
}

// Each listed device is inquired once, up front, so discoverRecord can match every record against
// the same map. Devices that fail are simply absent, so the cache size can be below the device
// total logged at the end.
DeviceCache inquireEsxDevices(const DriverCall& call, const std::vector<std::string>& devices,
                              const std::string& esx) {
  DeviceCache cache;
  for (size_t k = 0; k < devices.size(); ++k) {
    call.log(1, "-->>-->> Performing SCSI Inquiry for device-[%d] : Total[%zu].",
             static_cast<int>(k + 1), devices.size());
    VolumeScsiDetails details;
    if (inquireEsxDevice(call, devices[k], esx, details)) cache[devices[k]] = details;
  }
  call.log(0, "Cached [%zu] device SCSI details. Total-[%zu].", cache.size(), devices.size());
  return cache;
}

// The clone of the record's snapshot, "" when the record names none.
std::string cloneNameOf(KXSO::SnapInfo* record, const std::string& snapSerial) {
  // Example: mount id 42 gives KX_42_Clone, while snapshot serial ABC gives KX_ABC.
  if (record->hasJobFlag(KXSO::JOB_FLAG_CLONE_NAME_BY_MOUNT_ID))
    return "KX_" + std::to_string(getMountSnapId(record)) + "_Clone";
  return snapSerial.empty() ? std::string() : "KX_" + snapSerial;
}

enum class Discovery { kFound, kNotFound, kError };

// getMetadata's answer for a type the record does not hold.
constexpr int kMetadataMissing = 1;

// Case-insensitive equality, e.g. "ab12" matches "AB12". Strings of different lengths never match.
// Each char goes to toupper as unsigned char so negative char values stay in its valid range.
bool sameSerial(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// The device of the clone named clone on the array: the one whose serial
// is mapped when the mount recorded it, else the only one of that name.
// Clones named by mount id share their name within a job, so the name
// alone tells them apart only when one is listed.
Discovery pickClone(const DeviceCache& cache, const std::string& arrayId, const std::string& clone,
                    const std::string& mapped, std::string& device) {
  // A candidate must be on the same array, and its volume name must contain the clone name as a
  // substring, not equal it. When a mapped serial is given, the serial must match too. device
  // keeps the first candidate in map order, so with two candidates it has already been written
  // even though the result is kNotFound.
  int named = 0;
  for (const auto& [name, details] : cache) {
    if (details.arrayId != arrayId || details.volumeName.find(clone) == std::string::npos) continue;
    if (!mapped.empty() && !sameSerial(details.serial, mapped)) continue;
    if (named++ == 0) device = name;
  }
  return named == 1 ? Discovery::kFound : Discovery::kNotFound;
}

// The record's clone device among the cached ones.
Discovery findCloneDevice(const DriverCall& call, KXSO::SnapInfo* record, const DeviceCache& cache,
                          std::string& device) {
  std::string arrayId, user, password, volume, serial, snapSerial, group;
  int hostId = 0;
  if (!GetAndParseArrayInfo(record, arrayId, user, password, hostId)) {
    call.log(2, "Failed to get array info from metadata.");
    return Discovery::kError;
  }
  if (!GetVolumeInfoFromSnapMetaData(record, volume, serial, snapSerial, group, false)) {
    call.log(2, "Failed to get snap info from metadata.");
    return Discovery::kError;
  }
  // Without a snapshot serial every clone would match: none is this one's.
  const std::string clone = cloneNameOf(record, snapSerial);
  std::string mapped;  // the clone's serial, as the mount recorded it
  // The read's result is not checked; if mapped ends up empty, pickClone matches by array and name
  // alone.
  kxso::readMetadataLarge(record, KXSO::SM_MDT_CLONE_VOLUME, mapped);
  // An empty clone name gives kNotFound directly, since pickClone's substring test would accept
  // every volume on the array.
  return clone.empty() ? Discovery::kNotFound : pickClone(cache, arrayId, clone, mapped, device);
}

// found counts discovered records, including those stored by earlier runs. It numbers the progress
// lines and lets processRawDeviceMapping check that every record was found. kError comes only from
// metadata reads or findCloneDevice; a failed metadata write returns kNotFound so the loop carries
// on.
Discovery discoverRecord(const DriverCall& call, short index, const DeviceCache& cache,
                         int& found) {
  KXSO::SnapInfo* record = call.records[index];
  call.log(1, "-->>-->> Discovering device-[%d] of Total [%d]", found + 1, call.count);
  char mapped[KXSO::HOST_BUFFER_SIZE + 1] = {0};
  short length = KXSO::HOST_BUFFER_SIZE;
  // A mount device the host never stored is "missing": not discovered yet.
  const int answer = record->getMetadata(KXSO::SM_MDT_RDM_DEVICE, mapped, &length);
  // The missing answer clears the buffer so the record falls through to discovery; any other
  // nonzero answer aborts the whole job.
  if (answer == kMetadataMissing) {
    mapped[0] = '\0';
  } else if (answer != 0) {
    call.log(2, "Failed to get the pRDM mount device metadata.");
    return Discovery::kError;
  }
  // A stored device means an earlier run already discovered this record. It counts toward found
  // without consulting the cache.
  if (mapped[0] != '\0') {
    call.log(1,
             "-->>-->>-->>-->> Device-[%d] has already been discovered. Continuing with next "
             "device..",
             found + 1);
    ++found;
    return Discovery::kFound;
  }
  std::string device;
  const Discovery d = findCloneDevice(call, record, cache, device);
  if (d == Discovery::kNotFound)
    call.log(1, "-->>-->>-->>-->> Unable to discover device-[%d]. Continuing with next device..",
             index + 1);
  if (d != Discovery::kFound) return d;
  call.log(1, "-->>-->>-->>-->> Found device-[%d], Name-[%s]", found + 1, "");
  // Stored as "$1mdPath:" + device + "%%", cut to HOST_BUFFER_LEN characters. A long device name
  // loses its tail, closing %% included.
  const std::string path = ("$1mdPath:" + device + "%%").substr(0, KXSO::HOST_BUFFER_LEN);
  if (record->setMetadata(KXSO::SM_MDT_RDM_DEVICE, path.c_str()) != 0) {
    call.error(record, KXSO::ERR_IDENTIFY_MOUNTED,
               "Failed to set the pRDM mount device metadata as-[%s] for device-[%d]",
               path.c_str(), index + 1);
    return Discovery::kNotFound;
  }
  ++found;
  return d;
}

bool processRawDeviceMapping(const DriverCall& call) {
  std::string list, esx;
  // The first record's RDM metadata supplies the device list and the ESX server for the whole job.
  // A zero answer is treated as failure here.
  if (call.first()->getRdmDeviceInfo(list, esx) == 0) {
    call.log(2, "Failed to get the device detection related info from pRDM metadata.");
    return false;
  }
  const std::vector<std::string> devices = listedDevices(list);
  const DeviceCache cache = inquireEsxDevices(call, devices, esx);
  int found = 0;
  // Only kError stops the loop; kNotFound records are tallied afterwards. Example: 3 records with
  // 2 found logs "Only [2] out of [3]" and fails.
  for (short i = 0; i < call.count; ++i)
    if (discoverRecord(call, i, cache, found) == Discovery::kError) return false;
  if (found < call.count) {
    call.log(1, "Only [%d] out of [%d] devices found.", found, call.count);
    return false;
  }
  return true;
}

}  // namespace

int processVPDInfo(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util) {
  // Arguments are checked before the DriverCall is built, so a rejected call returns 1 with no
  // begin or end log.
  if (!checkPassedInDevices(records, count, util)) return 1;
  DriverCall call(kxso::kOpProcessVpd, records, count, util, true);
  call.log(1, "Beginning %s", call.context());
  call.log(1, "Num of devs to be processed-[%d]", count);
  // Only the first record's client type chooses the path, so every record of the call goes the
  // same way.
  const bool rdm = isRawDeviceMapping(call.first()->getSourceClientType());
  if (rdm ? processRawDeviceMapping(call) : processStandard(call)) {
    call.log(1, "End %s", call.context());
    return 0;
  }
  call.log(1, "End %s with errors", call.context());
  // Only the standard path calls markUnfinished; a raw-device-mapping failure leaves record
  // statuses as they were.
  if (!rdm) kxso::markUnfinished(records, count, KXSO::DEVICE_PREPARED, KXSO::PREPARE_FAILED);
  return 1;
}
