// A small REST client for the simulated arrays, for what a storage admin
// does by hand: connecting a volume to a host.
#ifndef KXSNAP_SIMCLIENT_H
#define KXSNAP_SIMCLIENT_H

#include <cstdint>
#include <string>
#include <vector>

#include "Simulator.h"

namespace kxsnap {

// Percent-encodes every byte but letters, digits and "-_.:~".
std::string percentEncode(const std::string& text);

// Logs in with the array's first user, connects the volume to the host
// (POST host/HOST/volume/VOLUME) and logs out.
bool connectVolumeToHost(const SimArray& array, const std::string& caFile,
                         const std::string& host, const std::string& volume, std::string* error);
// The same with DELETE: takes the volume away from the host again.
bool disconnectVolumeFromHost(const SimArray& array, const std::string& caFile,
                              const std::string& host, const std::string& volume,
                              std::string* error);

// The identities of the array's target ports (FC WWNs and iSCSI IQNs, in
// lower case), as the array's devices report them in their inquiry data.
bool targetPortIdentities(const SimArray& array, const std::string& caFile,
                          std::vector<std::string>* identities, std::string* error);

// The REST requests the array has served since it started (the simulator's
// admin statistics, which do not count themselves).
bool restRequestsServed(const SimArray& array, const std::string& caFile, uint64_t* count,
                        std::string* error);

}  // namespace kxsnap

#endif  // KXSNAP_SIMCLIENT_H
