// The certificate and TLS version of a server, read through libcurl
// (CURLOPT_CERTINFO, CURLINFO_TLS_SSL_PTR) on a connection that does not
// verify, then verified with OpenSSL against this host's CA settings.
#include "KXTlsPeer.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <ctime>
#include <memory>

namespace {

// Wraps a C free function as a stateless deleter type, so each unique_ptr alias below releases its
// object with the matching OpenSSL or libcurl call.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using EasyPtr = std::unique_ptr<CURL, Deleter<CURL, curl_easy_cleanup>>;

// Frees each certificate still in the stack and then the stack itself; once the leaf is shifted
// out, only the intermediates are freed here.
void freeChain(STACK_OF(X509)* chain) { sk_X509_pop_free(chain, X509_free); }
using ChainPtr = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), freeChain>>;

// Shared with onHeader through HEADERDATA: the callback needs the easy handle to ask for the TLS
// session, and it keeps the negotiated version in tlsVersion.
struct Transfer {
  CURL* easy = nullptr;
  std::string tlsVersion;
};

// Takes the body without keeping it; returning the full count tells libcurl that every byte was
// handled, where a shorter count would end the transfer.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

// The TLS session is only reachable while the transfer runs.
size_t onHeader(char*, size_t size, size_t count, void* user) {
  Transfer* t = static_cast<Transfer*>(user);
  const curl_tlssessioninfo* info = nullptr;
  // Only the first header line reads the session; with a TLS backend other than OpenSSL the
  // version stays empty, since internals is cast to an OpenSSL SSL pointer.
  if (t->tlsVersion.empty() &&
      curl_easy_getinfo(t->easy, CURLINFO_TLS_SSL_PTR, &info) == CURLE_OK && info != nullptr &&
      info->backend == CURLSSLBACKEND_OPENSSL && info->internals != nullptr) {
    t->tlsVersion = SSL_get_version(static_cast<SSL*>(info->internals));
  }
  return size * count;
}

std::string bioText(BIO* bio) {
  char* data = nullptr;
  // A memory BIO's data is not NUL-terminated, so the returned length bounds the copy.
  long n = BIO_get_mem_data(bio, &data);
  return n > 0 ? std::string(data, static_cast<size_t>(n)) : std::string();
}

std::string nameLine(const X509_NAME* name) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253) < 0) return std::string();
  return bioText(bio.get());
}

// The PEM certificates libcurl gathered, the server's own first.
ChainPtr chainOf(CURL* easy) {
  ChainPtr chain(sk_X509_new_null());
  curl_certinfo* info = nullptr;
  if (!chain || curl_easy_getinfo(easy, CURLINFO_CERTINFO, &info) != CURLE_OK || info == nullptr)
    return chain;
  for (int i = 0; i < info->num_of_certs; ++i) {
    for (curl_slist* f = info->certinfo[i]; f != nullptr; f = f->next) {
      // Each certificate's info is a list of Name:value lines; only the Cert: line holds the PEM
      // text, which starts after those five characters, and -1 makes the BIO read up to the
      // terminating NUL.
      if (std::string(f->data).rfind("Cert:", 0) != 0) continue;
      BioPtr bio(BIO_new_mem_buf(f->data + 5, -1));
      X509* cert = bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr;
      // A failed push returns 0, and the certificate is freed here because the stack never took
      // it.
      if (cert != nullptr && sk_X509_push(chain.get(), cert) == 0) X509_free(cert);
    }
  }
  return chain;
}

bool fetch(const std::string& url, Transfer* t, std::string* error) {
  const kxplatform::HttpSettings settings = kxplatform::httpSettings();
  char reason[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(t->easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(t->easy, CURLOPT_PROTOCOLS_STR, "https");
  // Verification is off so that an untrusted or misnamed server still completes the handshake and
  // shows its certificate; verifyChain and matchesHost judge it afterwards.
  curl_easy_setopt(t->easy, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(t->easy, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(t->easy, CURLOPT_CERTINFO, 1L);
  curl_easy_setopt(t->easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(t->easy, CURLOPT_CONNECTTIMEOUT, settings.connectTimeoutSec);
  curl_easy_setopt(t->easy, CURLOPT_TIMEOUT, settings.timeoutSec);
  curl_easy_setopt(t->easy, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(t->easy, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(t->easy, CURLOPT_HEADERDATA, t);
  curl_easy_setopt(t->easy, CURLOPT_ERRORBUFFER, reason);
  const CURLcode rc = curl_easy_perform(t->easy);
  if (rc == CURLE_OK) return true;
  *error = "curl error " + std::to_string(rc) + ": " + (reason[0] ? reason : curl_easy_strerror(rc));
  return false;
}

std::string hostOf(const std::string& url) {
  std::string rest = url.substr(url.find("://") == std::string::npos ? 0 : url.find("://") + 3);
  rest = rest.substr(0, rest.find('/'));
  if (!rest.empty() && rest[0] == '[') return rest.substr(1, rest.find(']') - 1);
  return rest.substr(0, rest.find(':'));
}

std::vector<std::string> altNames(X509* cert) {
  std::vector<std::string> out;
  auto* names = static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; names != nullptr && i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* n = sk_GENERAL_NAME_value(names, i);
    if (n->type == GEN_DNS) {
      const ASN1_STRING* s = n->d.dNSName;
      out.push_back("DNS:" + std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                                         static_cast<size_t>(ASN1_STRING_length(s))));
    } else if (n->type == GEN_IPADD) {
      const int len = ASN1_STRING_length(n->d.iPAddress);
      char text[INET6_ADDRSTRLEN] = {0};
      // Only 4-byte (IPv4) and 16-byte (IPv6) addresses are printed; an entry of any other length
      // is left out of names.
      if ((len == 4 || len == 16) &&
          inet_ntop(len == 4 ? AF_INET : AF_INET6, ASN1_STRING_get0_data(n->d.iPAddress), text,
                    sizeof text) != nullptr)
        out.push_back(std::string("IP:") + text);
    }
  }
  GENERAL_NAMES_free(names);
  return out;
}

void describe(X509* cert, KXTlsPeer* peer) {
  peer->subject = nameLine(X509_get_subject_name(cert));
  peer->issuer = nameLine(X509_get_issuer_name(cert));
  peer->names = altNames(cert);
  struct tm when = {};
  if (ASN1_TIME_to_tm(X509_get0_notAfter(cert), &when) == 1) {
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &when);
    peer->notAfter = text;
  }
  int days = 0, seconds = 0;
  // The difference from now (the null first time) to notAfter comes as whole days plus leftover
  // seconds; the seconds are dropped, so 1 day and 23 hours gives daysLeft 1.
  if (ASN1_TIME_diff(&days, &seconds, nullptr, X509_get0_notAfter(cert)) == 1) peer->daysLeft = days;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (X509_digest(cert, EVP_sha256(), md, &n) == 1) {
    for (unsigned int i = 0; i < n; ++i) {
      char byte[4];
      // Each digest byte becomes two upper-case hex digits, with a colon before every byte after
      // the first, so the 32 SHA-256 bytes give 95 characters.
      std::snprintf(byte, sizeof byte, i == 0 ? "%02X" : ":%02X", md[i]);
      peer->sha256 += byte;
    }
  }
}

bool matchesHost(X509* cert, const std::string& host) {
  unsigned char address[16];
  // An address literal is matched against the certificate's IP entries and any other host against
  // its DNS names, as OpenSSL's check functions decide.
  const bool ip = inet_pton(AF_INET, host.c_str(), address) == 1 ||
                  inet_pton(AF_INET6, host.c_str(), address) == 1;
  if (ip) return X509_check_ip_asc(cert, host.c_str(), 0) == 1;
  return X509_check_host(cert, host.c_str(), host.size(), 0, nullptr) == 1;
}

// The chain alone: the host name is judged apart, so that a wrong name and
// an unknown CA are told apart even when both are wrong.
void verifyChain(X509* leaf, STACK_OF(X509)* rest, KXTlsPeer* peer) {
  const std::string caFile = kxplatform::httpSettings().caFile;
  StorePtr store(X509_STORE_new());
  StoreCtxPtr ctx(X509_STORE_CTX_new());
  const bool loaded = store && (caFile.empty() ? X509_STORE_set_default_paths(store.get()) == 1
                                               : X509_STORE_load_locations(store.get(),
                                                     caFile.c_str(), nullptr) == 1);
  // rest is passed as the untrusted intermediates that may complete the path from the leaf to a CA
  // in the store.
  if (!loaded || !ctx || X509_STORE_CTX_init(ctx.get(), store.get(), leaf, rest) != 1) {
    peer->chainError = X509_V_ERR_UNSPECIFIED;
  } else {
    peer->chainError = X509_verify_cert(ctx.get()) == 1 ? X509_V_OK : X509_STORE_CTX_get_error(ctx.get());
  }
  // A load failure gets its own text, because OpenSSL's text for X509_V_ERR_UNSPECIFIED would not
  // name the file.
  if (peer->chainError == X509_V_ERR_UNSPECIFIED && !loaded) {
    peer->chainErrorText = "cannot load the CA file " + caFile;
  } else if (peer->chainError != X509_V_OK) {
    peer->chainErrorText = X509_verify_cert_error_string(peer->chainError);
  }
  // Sorts the code into the two causes a user fixes differently; any other failure sets neither
  // flag and shows only in chainError and its text.
  switch (peer->chainError) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      peer->unknownIssuer = true;
      break;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      peer->expired = true;
      break;
    default:
      break;
  }
}

}  // namespace

namespace kxplatform {

bool inspectTlsPeer(const std::string& url, KXTlsPeer* peer, std::string* error) {
  *peer = KXTlsPeer();
  EasyPtr easy(curl_easy_init());
  if (!easy) return *error = "curl_easy_init failed", false;
  Transfer t;
  t.easy = easy.get();
  std::string failure;
  const bool fetched = fetch(url, &t, &failure);
  // The chain is read even when the transfer failed: one that failed after the handshake still
  // holds the certificates, and only a chain with none counts as a failure.
  ChainPtr chain = chainOf(easy.get());
  if (sk_X509_num(chain.get()) == 0) {
    *error = fetched ? "the server showed no certificate" : failure;
    return false;
  }
  // Shifting the leaf out leaves chain holding only the intermediates for verifyChain, and leaf
  // now owns the certificate.
  X509Ptr leaf(sk_X509_shift(chain.get()));
  describe(leaf.get(), peer);
  peer->tlsVersion = t.tlsVersion;
  peer->nameMatches = matchesHost(leaf.get(), hostOf(url));
  verifyChain(leaf.get(), chain.get(), peer);
  return true;
}

}  // namespace kxplatform
