// Presents a simulated volume to the plug-in as a virtual LUN of the
// platform's device tree (shared with the plug-in through libkxplatform).
#ifndef KXSNAP_VIRTUALLUN_H
#define KXSNAP_VIRTUALLUN_H

#include <map>
#include <string>
#include <vector>

namespace kxsnap {

void registerVirtualLun(const std::string& device, const std::string& serial,
                        const std::string& port, bool iscsi, const std::string& volume);
void unregisterVirtualLun(const std::string& device);

// The inquiry data a simulated volume answers with: page 0 (standard
// data) and page 0x83. Empty when the volume cannot be described.
std::map<int, std::vector<unsigned char>> virtualLunPages(const std::string& serial,
                                                         const std::string& port, bool iscsi,
                                                         const std::string& volume);

}  // namespace kxsnap

#endif  // KXSNAP_VIRTUALLUN_H
