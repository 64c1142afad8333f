// The job's ESX server. Its devices are the volumes the simulator's fabric
// shows for the ESX server's initiators, each described as a VMware client
// describes a LUN:
//   {frwtype:vmware,lunuuid:naa.624a9370SERIAL,targetidentifier:PORT,standardinqury:HEX}
// (SERIAL the volume serial in lower case, PORT the array port: 16 hex
// digits for Fibre Channel, the IQN for iSCSI, HEX the standard inquiry).
// The VPD fetches answer page 0x83 of the same LUN without its first 24
// bytes (page header and NAA designator), as hex text.
#ifndef KXSNAP_ESX_H
#define KXSNAP_ESX_H

#include <string>
#include <vector>

#include "HostModelState.h"
#include "JobFile.h"
#include "San.h"

namespace kxsnap {

struct EsxDevice {
  SanDevice lun;
  std::string lunId;        // naa.624a9370 + serial, lower case
  std::string description;  // the device as the host lists it
  std::string pageText;     // the VPD fetches' answer
};

// The value of the item "esxname" in a host identifier (items key:value
// separated by ",", optionally in braces); "" when there is none.
std::string esxNameIn(const std::string& identifier);

class EsxServer {
 public:
  EsxServer(JobEsx esx, std::vector<JobArray> arrays, std::string caFile);

  const std::string& name() const { return esx_.name; }
  // host names this server: its name, or an identifier with its esxname.
  bool isNamedBy(const std::string& host) const;

  // Asks the fabric of every FlashArray again.
  bool refresh(std::string* error);
  const std::vector<EsxDevice>& devices() const { return devices_; }
  // The description of a volume the server sees, "" when it sees none.
  std::string descriptionOf(const std::string& array, const std::string& volume) const;

  // Puts the devices, the initiators and the VPD pages into state, under
  // the server's name and under each of hostKeys.
  void publish(kxhost::OSUtilState& state, const std::vector<std::string>& hostKeys) const;

 private:
  JobEsx esx_;
  std::vector<JobArray> arrays_;
  std::string caFile_;
  std::vector<EsxDevice> devices_;
};

}  // namespace kxsnap

#endif  // KXSNAP_ESX_H
