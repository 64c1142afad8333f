// Builds without libcurl have no TLS session to describe.
#include "KXTlsPeer.h"

namespace kxplatform {

bool inspectTlsPeer(const std::string&, KXTlsPeer* peer, std::string* error) {
  *peer = KXTlsPeer();
  *error = "built without libcurl";
  return false;
}

}  // namespace kxplatform
