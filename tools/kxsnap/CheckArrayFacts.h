// What check-array makes of the facts beyond reaching the array: the
// certificate, the API user's role, this host's registration, a named
// volume or file system, the pod API. Each function turns what was seen
// into one line with its cause code; none talks to the array.
#ifndef KXSNAP_CHECKARRAYFACTS_H
#define KXSNAP_CHECKARRAYFACTS_H

#include <string>
#include <vector>

#include "ArrayTypes.h"
#include "CheckArray.h"
#include "KXTlsPeer.h"

namespace kxsnap {

// The certificate's facts; FAILED when this host would not trust it
// (unless KX_HTTP_INSECURE is set: then a warning).
CheckLine certificateLine(const KXTlsPeer& peer, bool insecure);

// Why a connection whose certificate was refused failed, and what fixes
// it: an unknown CA ("tls-unknown-ca"), a name the certificate does not
// carry ("tls-name-mismatch"), an expired certificate ("tls-expired").
// address is the HOST[:PORT] the user gave.
void untrustedConnect(const KXTlsPeer& peer, const std::string& address,
                      const std::string& failure, std::string* cause, std::string* detail);

// The role in an answer to GET admin/NAME (REST 1.x: "role") or
// admins?names=NAME (items[0].role.name); empty when there is none.
std::string roleOf(const std::string& answer);
// The user's role and whether it may make snapshots and clones.
CheckLine roleLine(const std::string& user, const std::string& role);

// Which of the initiators are registered on the array, and as which host
// or host group. No initiators: a warning that nothing was checked.
CheckLine hostsLine(const std::vector<HostInfo>& hosts, const std::vector<std::string>& initiators);

// A file system by its answer to GET file-systems?names=NAME (REST 1.x or
// 2.x): exists, served over NFS.
CheckLine fileSystemLine(const std::string& name, long status, const std::string& answer);

// The pod API (REST 1.13) not served: a warning unless the site uses pods.
CheckLine podsLine(bool served, bool sitePods);

}  // namespace kxsnap

#endif  // KXSNAP_CHECKARRAYFACTS_H
