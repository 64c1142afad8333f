// What the host holds on a record beyond the job's options: the inquiry
// pages of its device and the raw-device-mapping details of an ESX job.
#ifndef KXSNAP_RECORDSETUP_H
#define KXSNAP_RECORDSETUP_H

#include <string>

#include "Esx.h"
#include "HostModelState.h"
#include "JobFile.h"
#include "San.h"

namespace kxsnap {

// Holds pages 0 and 0x83 on the record: those the job gives as hex, else,
// for a device the SAN presents, the LUN's own. false with *error for hex
// that is not.
bool holdInquiry(const JobDevice& device, const San& san, kxhost::RecordState* record,
                 std::string* error);

// The record answers getRdmDeviceInfo with the device's "rdm": the listed
// texts and the ESX server's descriptions of the listed volumes, each
// followed by "|" (the last one only with trailing_separator), and the ESX
// host name. false with *error for a volume the ESX server does not see.
bool applyRdm(const JobDevice& device, const EsxServer* esx, kxhost::RecordState* record,
              std::string* error);

}  // namespace kxsnap

#endif  // KXSNAP_RECORDSETUP_H
