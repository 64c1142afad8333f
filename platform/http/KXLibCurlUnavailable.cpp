// An HTTP client that carries out no request, for builds without libcurl.
#include <string>

#include "KXLibCurl.h"

// Holds only an empty string, so that GetHttpResponse can return a NUL-terminated pointer that
// stays valid for the client's whole life.
struct KXLibCurl::Impl {
  std::string empty;
};

KXLibCurl::KXLibCurl() : impl_(new Impl) {}
KXLibCurl::~KXLibCurl() { delete impl_; }
// Init always fails, so a caller learns at setup that no request can be carried out; GetLastError
// then gives the reason.
bool KXLibCurl::KXLibCurlInit(const std::string&, bool, bool, KXLibCurlWriteCallback) { return false; }
void KXLibCurl::KXLibCurlFreeHttpHeaderList() {}
bool KXLibCurl::KXLibCurlAppendHeader(int, const std::string&) { return false; }
bool KXLibCurl::KXLibCurlSendHttpReq(_http_req_type_, const std::string&, const char*, size_t, bool,
                                     const char*) {
  return false;
}
const char* KXLibCurl::GetHttpResponse(size_t* length, bool) {
  if (length != nullptr) *length = 0;
  return impl_->empty.c_str();
}
std::string KXLibCurl::GetHttpResponseHeader(const std::string&) { return std::string(); }
std::string KXLibCurl::GetLastError() const { return "built without libcurl"; }
long KXLibCurl::GetHttpStatus() const { return 0; }
std::string KXLibCurl::GetTimeoutCause() const { return std::string(); }
