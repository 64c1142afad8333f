// What a TLS server shows of itself, for a support check: its certificate,
// the TLS version it negotiates, and whether this host's settings trust it
// and, if not, why (an unknown CA and a name the certificate does not carry
// need different fixes).
//
// inspectTlsPeer connects to the server of an https URL WITHOUT verifying
// it, so that an untrusted server can still be described. It sends one
// unauthenticated GET of that URL and nothing else: no header, cookie or
// token of any other request. The certificate is then verified here with
// OpenSSL, the way every KXLibCurl request verifies it: its chain against
// httpSettings().caFile (the system's CA store when empty) and, apart from
// the chain, the URL's host name or IP address against its names.
// KX_HTTP_INSECURE does not change what is reported.
#ifndef KXPLATFORM_KXTLSPEER_H
#define KXPLATFORM_KXTLSPEER_H

#include <string>
#include <vector>

#include "KXPlatformConfig.h"

struct KXTlsPeer {
  std::string subject;             // one line, RFC 2253: "CN=fa01,O=Example"
  std::string issuer;              // the same of the issuer
  std::vector<std::string> names;  // subjectAltName entries: "DNS:fa01.example", "IP:10.0.0.5"
  std::string notAfter;            // expiry, UTC: "2028-03-17T12:00:00Z"
  long daysLeft = 0;               // whole days until then; negative once expired
  std::string sha256;              // fingerprint of the DER certificate, "AB:CD:…" (32 bytes)
  std::string tlsVersion;          // as negotiated: "TLSv1.3", "TLSv1.2", …

  // The chain's verification: X509_V_OK (0) or OpenSSL's X509_V_ERR_*
  // code, with OpenSSL's text for it ("unable to get local issuer
  // certificate", "self-signed certificate", "certificate has expired").
  long chainError = 0;
  std::string chainErrorText;
  // The URL's host matches one of the names (or, with no DNS name, the
  // subject's CN), as OpenSSL's X509_check_host / X509_check_ip_asc tell.
  bool nameMatches = false;
  // The chain failed because its issuer is unknown here: no CA for it, a
  // self-signed certificate or an incomplete chain.
  bool unknownIssuer = false;
  // The chain failed because a certificate expired or is not valid yet.
  bool expired = false;

  bool chainTrusted() const { return chainError == 0; }
};

namespace kxplatform {

// Fills *peer from https://HOST[:PORT]/... . false with *error set (the
// transport's reason, e.g. "curl error 7: …") when no TLS session with a
// certificate came about. The time-outs of httpSettings() apply.
KXPLATFORM_API bool inspectTlsPeer(const std::string& url, KXTlsPeer* peer, std::string* error);

}  // namespace kxplatform

#endif  // KXPLATFORM_KXTLSPEER_H
