// Identification of mounted snapshot devices (kxso_identifyDevices): a
// device belongs to a record when its volume name holds the record's clone
// prefix and the array it reports is among the record's array aliases.
// Mode 1 checks each record's device, mode 2 finds the devices again among
// the host's FlashArray devices, mode 3 reports which of those belong to
// the records.
#include <map>
#include <utility>

#include "KXSOCodes.h"
#include "KXSODriver.h"
#include "KXSOPureStor.h"
#include "PureStorUtils.h"

namespace {

// The host's device-kind key of FlashArray devices: vendor and product as
// inquiry pads them.
const char kPureDeviceKind[] = "PURE    |::|FlashArray      ";

// (array identity, volume name) from VPD -> device.
using Candidates = std::map<std::pair<std::string, std::string>, std::string>;

// What one record is matched by.
struct Identity {
  // source and device are read from the record; aliases is the metadata text of the array's names;
  // cloneName is the volume-name prefix the record's clone must contain.
  std::string source, device, aliases, cloneName;
};

// One identify call over a set of records; checkEach serves mode 1, search serves modes 2 and 3,
// and both share call_ for logging and errors.
class Identify {
 public:
  Identify(KXSO::SnapInfo** records, short count, KXSO::KXOSUtil* util)
      : call_(kxso::kOpIdentifyDevices, records, count, util, true) {}

  int checkEach(short* mismatches);
  int search(KxsoDeviceMap* devices, int mode);
  // Logs the end of the call and returns 1, the value identifyDevices passes back on failure.
  int endWithError() const {
    call_.log(1, "End kxso_identifyDevices %s with error.", call_.context());
    return 1;
  }

 private:
  // Records the error on r, marks r DEVICE_ERROR and returns false, so a reader can end with
  // return fail(...).
  bool fail(KXSO::SnapInfo* r, int code, const std::string& message) {
    call_.error(r, code, "%s", message.c_str());
    r->setStatus(KXSO::DEVICE_ERROR);
    return false;
  }
  bool readNames(KXSO::SnapInfo* r, Identity& id);
  bool readAliases(KXSO::SnapInfo* r, Identity& id);
  bool readCloneName(KXSO::SnapInfo* r, Identity& id);
  bool checkRecord(short i, short* mismatches);
  bool judgeDevice(short i, KXSO::SnapInfo* r, Identity& id, int& result);
  bool collect(const std::vector<std::string>& devices, Candidates& candidates);
  bool searchRecord(KXSO::SnapInfo* r, int mode, const Candidates& candidates,
                    std::vector<std::string>& found);

  kxso::DriverCall call_;
};

// Both names must be read; a return other than 1 from either getter is a failure.
bool Identify::readNames(KXSO::SnapInfo* r, Identity& id) {
  if (r->getSourceDeviceNameString(id.source) != 1)
    return fail(r, KXSO::ERR_SOURCE_DEVICE_NAME, "Unable to get source device name.");
  if (r->getSnapDeviceNameString(id.device) != 1)
    return fail(r, KXSO::ERR_IDENTIFY_MOUNTED, "Unable to get snap device name.");
  return true;
}

bool Identify::readAliases(KXSO::SnapInfo* r, Identity& id) {
  char aliases[KXSO::HOST_BUFFER_SIZE] = {0};
  short len = KXSO::HOST_BUFFER_LEN;
  // Here any nonzero return from getMetadata is failure.
  if (r->getMetadata(KXSO::SM_MDT_ARRAY_ALIASES, aliases, &len) != 0)
    return fail(r, KXSO::ERR_IDENTIFY_MOUNTED,
                "Failed to array aliases from metadata for source device[" + id.source + "]");
  // Terminates the text at the length limit whatever getMetadata left in the buffer.
  aliases[KXSO::HOST_BUFFER_LEN] = '\0';
  id.aliases = aliases;
  return true;
}

bool Identify::readCloneName(KXSO::SnapInfo* r, Identity& id) {
  std::string vol, volSerial, snapSerial, group;
  if (!GetVolumeInfoFromSnapMetaData(r, vol, volSerial, snapSerial, group, false))
    return fail(r, KXSO::ERR_IDENTIFY_MOUNTED,
                "Failed to get volume info from metadata for device[" + id.source + "]");
  // The prefix depends on the snapshot serial read from the record's metadata.
  id.cloneName = getCloneNamePrefix(r, snapSerial);
  return true;
}

// Mode 1 for record i; false when the call must end with an error.
bool Identify::checkRecord(short i, short* mismatches) {
  KXSO::SnapInfo* r = call_.records[i];
  Identity id;
  if (!readNames(r, id)) return false;
  call_.log(1, "Source device[%d] name[%s].", i, id.source.c_str());
  call_.log(1, "Snap device[%d] name[%s].", i, id.device.c_str());
  // An empty snap device gives result 0, which is not counted as a mismatch.
  if (id.device.empty()) {
    call_.log(1, "Snap device is empty. Probably Map snap failed.");
    r->setIdentifyResult(0);
    return true;
  }
  int result = 0;
  if (!judgeDevice(i, r, id, result)) return false;
  r->setIdentifyResult(result);
  // Only result 2 counts; a null mismatches pointer just skips the count.
  if (result == 2 && mismatches != nullptr) ++*mismatches;
  return true;
}

// result 1 when the record's device carries its clone on its array, else
// 2; false when the record's own data cannot be read.
bool Identify::judgeDevice(short i, KXSO::SnapInfo* r, Identity& id, int& result) {
  // Starts at 2, so a device whose VPD cannot be read, or whose array or name does not match,
  // counts as a mismatch rather than an error.
  result = 2;
  std::string array, serial, volName, error;
  if (!getVPDInfoForDevice(id.device, array, serial, volName, error, call_.util, r, "")) {
    call_.log(1, "Failed to get Array name, volume name for device [%s]. Error [%s]",
              id.device.c_str(), error.c_str());
    return true;
  }
  call_.log(1, "Snap Dev-[%d-%s] Array-[%s] VolSerialNum-[%s] VolName-[%s]", i, id.device.c_str(),
            array.c_str(), serial.c_str(), volName.c_str());
  if (!readAliases(r, id)) return false;
  // A substring test: the array name reported by inquiry only has to appear somewhere in the
  // aliases text.
  if (id.aliases.find(array) == std::string::npos) {
    call_.log(1, "PURE array name/alias [%s] from SCSI inquiry not available in host aliases in "
              "metadata [%s] for snap Device [%s]",
              array.c_str(), id.aliases.c_str(), id.device.c_str());
    return true;
  }
  if (!readCloneName(r, id)) return false;
  // The device's volume name must contain the clone prefix, e.g. a prefix "snapA" matches a volume
  // named "host-snapA-01".
  if (volName.find(id.cloneName) == std::string::npos) {
    call_.log(1, "PURE LUN name[%s] from meta data do not match with LUN name prefix [%s] from "
              "SCSI inquiry for snap Device [%s]",
              id.cloneName.c_str(), volName.c_str(), id.device.c_str());
    return true;
  }
  call_.log(1, "Device [%s] with LUN name [%s] and array [%s] is OK", id.device.c_str(),
            id.cloneName.c_str(), id.aliases.c_str());
  result = 1;
  return true;
}

int Identify::checkEach(short* mismatches) {
  // Stops at the first record whose own data cannot be read; records before it already hold their
  // result.
  for (short i = 0; i < call_.count; ++i)
    if (!checkRecord(i, mismatches)) return endWithError();
  return 0;
}

// Maps each listed device by the array and volume name its VPD reports. Any single inquiry failure
// fails the whole search, with the error set on the first record.
bool Identify::collect(const std::vector<std::string>& devices, Candidates& candidates) {
  for (const std::string& device : devices) {
    std::string array, serial, volName, error;
    if (!getVPDInfoForDevice(device, array, serial, volName, error, call_.util, call_.first(),
                             "")) {
      call_.error(call_.first(), KXSO::ERR_IDENTIFICATION, "VPD SCSI Inquiry failed - Err[%s]",
                  error.c_str());
      call_.first()->setStatus(KXSO::DEVICE_ERROR);
      return false;
    }
    call_.log(0, "Dev [%s] Array-[%s] VolSerialNum-[%s] VolName-[%s]", device.c_str(),
              array.c_str(), serial.c_str(), volName.c_str());
    // When two devices report the same array and volume name, the later one in the list replaces
    // the earlier.
    candidates[{array, volName}] = device;
  }
  return true;
}

bool Identify::searchRecord(KXSO::SnapInfo* r, int mode, const Candidates& candidates,
                            std::vector<std::string>& found) {
  Identity id;
  // Any record whose names, aliases or clone name cannot be read ends the whole search with an
  // error.
  if (!readNames(r, id) || !readAliases(r, id) || !readCloneName(r, id)) return false;
  call_.log(0, "Pure LUN name[%s] array alias [%s] from meta data for snap device [%s]",
            id.cloneName.c_str(), id.aliases.c_str(), id.device.c_str());
  // Candidates are visited in map order, sorted by array then volume name, and only the first one
  // that matches is used.
  for (const auto& [key, device] : candidates) {
    if (id.aliases.find(key.first) == std::string::npos ||
        key.second.find(id.cloneName) == std::string::npos)
      continue;
    // Mode 2 moves the record onto the found device with result 1; mode 3 only collects the device
    // for the caller.
    if (mode == 2) {
      call_.log(0, "Snap device has been changes. Old device [%s] New device [%s]",
                id.device.c_str(), device.c_str());
      r->setSnapDeviceName(device.c_str());
      r->setIdentifyResult(1);
    } else {
      call_.log(0, "Found device [%s]", device.c_str());
      found.push_back(device);
    }
    break;
  }
  return true;
}

int Identify::search(KxsoDeviceMap* devices, int mode) {
  // A default iterator is built when devices is null; the null test on the next line comes first,
  // so that iterator is never used.
  auto listed = devices != nullptr ? devices->find(kPureDeviceKind) : KxsoDeviceMap::iterator();
  if (devices == nullptr || listed == devices->end() || listed->second.empty()) {
    call_.log(1, "None of the mounted devices belongs to Vendor [%s] and product [%s]",
              "PURE    ", "FlashArray      ");
    // In mode 2, with no FlashArray devices, every record is cleared to no device and result 0;
    // mode 3 leaves the records as they are.
    for (short i = 0; mode == 2 && i < call_.count; ++i) {
      call_.records[i]->setSnapDeviceName("");
      call_.records[i]->setIdentifyResult(0);
    }
    return 0;
  }
  Candidates candidates;
  if (!collect(listed->second, candidates)) return endWithError();
  std::vector<std::string> found;
  for (short i = 0; i < call_.count; ++i) {
    KXSO::SnapInfo* r = call_.records[i];
    // Mode 2 skips records already at result 1, so only records left unmatched are searched for
    // again.
    if (mode == 2 && r->getIdentifyResult() == 1) continue;
    if (!searchRecord(r, mode, candidates, found)) return endWithError();
  }
  if (mode == 3) {
    // Mode 3 replaces the host's FlashArray list with just the devices that belong to the records.
    listed->second = found;
    return 0;
  }
  // After mode 2, any record still not at result 1 is cleared, so no record keeps a stale device.
  for (short i = 0; i < call_.count; ++i) {
    if (call_.records[i]->getIdentifyResult() == 1) continue;
    call_.records[i]->setSnapDeviceName("");
    call_.records[i]->setIdentifyResult(0);
  }
  return 0;
}

}  // namespace

// Mode 1 does not use devices; any mode other than 1, 2 or 3 ends with an error.
int identifyDevices(KXSO::SnapInfo** records, short count, KxsoDeviceMap* devices, int mode,
                    short* mismatches, KXSO::KXOSUtil* util) {
  if (!checkPassedInDevices(records, count, util)) return 1;
  Identify identify(records, count, util);
  if (mode == 1) return identify.checkEach(mismatches);
  if (mode == 2 || mode == 3) return identify.search(devices, mode);
  return identify.endWithError();
}
