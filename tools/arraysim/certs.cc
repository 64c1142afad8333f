/*
 * Builds a P-256 certificate authority and the server certificates it signs with the OpenSSL C
 * API, and turns them into PEM text and files. newKey and newCert make the key and the unsigned
 * certificate body (serial, validity, public key, subject); makeCa and makeServerCert then set the
 * issuer and the extensions and sign, the server certificate with the CA's key. certPem and keyPem
 * write into a memory BIO that bioText copies out and frees. writeFileAtomic stores text through a
 * temporary file renamed over the target, and every OpenSSL failure surfaces as std::runtime_error
 * through check.
 */
#include "certs.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace arraysim {

namespace {

// Throwing instead of returning spares callers error paths, and objects already held in X509Ptr or
// PkeyPtr are freed as the stack unwinds.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("certificate generation failed: ") + what);
}

PkeyPtr newKey() {
  PkeyPtr key(EVP_EC_gen("P-256"));
  check(key != nullptr, "EVP_EC_gen");
  return key;
}

void setName(X509_NAME* name, const std::string& cn) {
  check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("arraysim"), -1, -1,
                                   0) == 1,
        "O");
  check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1,
                                   0) == 1,
        "CN");
}

void addExt(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The issuer is passed so that extensions such as the authority key identifier can read its key;
  // for the CA it is the certificate itself.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, value);
  int ok = X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
  check(ok == 1, "X509_add_ext");
}

X509Ptr newCert(const std::string& cn, EVP_PKEY* key, long days) {
  X509Ptr cert(X509_new());
  check(cert != nullptr, "X509_new");
  check(X509_set_version(cert.get(), 2) == 1, "version");
  unsigned char serial[16];
  check(RAND_bytes(serial, sizeof serial) == 1, "serial");
  // Clearing the top bit keeps the 128-bit serial positive once it is encoded as an ASN.1 INTEGER.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  check(bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) != nullptr,
        "serial");
  BN_free(bn);
  // Validity starts an hour before now; notAfter lies days*86400 seconds ahead, e.g. 825 days =
  // 71,280,000 s.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 86400L);
  check(X509_set_pubkey(cert.get(), key) == 1, "pubkey");
  setName(X509_get_subject_name(cert.get()), cn);
  return cert;
}

}  // namespace

KeyPair makeCa(const std::string& common_name) {
  KeyPair ca;
  ca.key = newKey();
  ca.cert = newCert(common_name, ca.key.get(), 3650);
  // Self-signed: the issuer equals the subject. It must be set before X509_sign, because the
  // signature covers it.
  check(X509_set_issuer_name(ca.cert.get(), X509_get_subject_name(ca.cert.get())) == 1, "issuer");
  addExt(ca.cert.get(), ca.cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExt(ca.cert.get(), ca.cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  addExt(ca.cert.get(), ca.cert.get(), NID_subject_key_identifier, "hash");
  // Signing comes last because it covers every field set above; any change after it would
  // invalidate the signature.
  check(X509_sign(ca.cert.get(), ca.key.get(), EVP_sha256()) > 0, "sign CA");
  return ca;
}

KeyPair makeServerCert(const KeyPair& ca, const std::string& common_name,
                       const std::string& names) {
  KeyPair kp;
  kp.key = newKey();
  kp.cert = newCert(common_name, kp.key.get(), 825);
  // The issuer name is copied from the CA's subject, which lets clients chain the certificate to
  // the CA.
  check(X509_set_issuer_name(kp.cert.get(), X509_get_subject_name(ca.cert.get())) == 1, "issuer");
  addExt(kp.cert.get(), ca.cert.get(), NID_basic_constraints, "critical,CA:FALSE");
  addExt(kp.cert.get(), ca.cert.get(), NID_key_usage, "critical,digitalSignature,keyAgreement");
  addExt(kp.cert.get(), ca.cert.get(), NID_ext_key_usage, "serverAuth");
  addExt(kp.cert.get(), ca.cert.get(), NID_subject_alt_name, names.c_str());
  addExt(kp.cert.get(), ca.cert.get(), NID_subject_key_identifier, "hash");
  // keyid:always needs the issuer's subject key identifier, which makeCa adds.
  addExt(kp.cert.get(), ca.cert.get(), NID_authority_key_identifier, "keyid:always");
  check(X509_sign(kp.cert.get(), ca.key.get(), EVP_sha256()) > 0, "sign server");
  return kp;
}

namespace {

std::string bioText(BIO* bio) {
  char* data = nullptr;
  // The memory BIO's data is not NUL-terminated, so the returned length bounds the copy.
  long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<size_t>(n));
  // bioText takes ownership of the BIO and frees it after copying.
  BIO_free(bio);
  return out;
}

}  // namespace

std::string certPem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  check(bio != nullptr && PEM_write_bio_X509(bio, cert) == 1, "PEM cert");
  return bioText(bio);
}

std::string keyPem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  check(bio != nullptr &&
            PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "PEM key");
  return bioText(bio);
}

void writeFileAtomic(const std::string& path, const std::string& text, unsigned mode) {
  std::string tmp = path + ".tmp";
  // The mode applies only when the file is created; an existing .tmp is truncated and keeps its
  // own mode.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) throw std::runtime_error("cannot create " + tmp);
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // Short writes are resumed by the loop; a zero or negative result aborts instead of looping
    // forever.
    if (n <= 0) {
      ::close(fd);
      throw std::runtime_error("cannot write " + tmp);
    }
    done += static_cast<size_t>(n);
  }
  // fsync comes before the rename so that the renamed file holds the whole text; the rename
  // replaces path in one step, so readers see either the old content or the new.
  if (::fsync(fd) != 0 || ::close(fd) != 0) throw std::runtime_error("cannot write " + tmp);
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    throw std::runtime_error("cannot rename " + tmp);
  }
}

}  // namespace arraysim
