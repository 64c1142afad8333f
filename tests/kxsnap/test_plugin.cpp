// A small plug-in for the reference host's own tests. Its snap step asks the
// host to run the records on proxy "px1"; on the proxy its exec-op entry
// point marks the first record (status and metadata) and, when
// KXTEST_PROXY_CLONES is set, copies the records; when KXTEST_PROXY_DIES is
// set it dies; when KXTEST_PROXY_PIPES is set it puts in metadata 62 how
// many pipes it holds besides its standard input, output and error (those
// its host was started with, and any of other children given by mistake).
// Its post-snap step sleeps twice through the host. Its prepare step logs a
// detail, a progress and, 300 ms later, an error line on the first record
// and fails it with 62008. Built once more without kxso_identifyDevices to
// show a missing entry point.
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "HostSleep.h"
#include "KXSOEntryPoints.h"

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int unused(KXSO::SnapInfo**, short, KXSO::KXOSUtil*) { return 1; }

int otherPipes() {
  int n = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  while (dirent* e = readdir(dir)) {
    const std::string fd = e->d_name;
    if (fd == "." || fd == ".." || fd == "0" || fd == "1" || fd == "2") continue;
    char target[256] = {0};
    if (readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target - 1) > 0 &&
        std::string(target).rfind("pipe:", 0) == 0)
      ++n;
  }
  closedir(dir);
  return n;
}
}  // namespace

EXPORT void kxso_version(short* a, short* b, short* c) {
  if (a && b && c) *a = 9, *b = 8, *c = 7;
}
EXPORT int kxso_isSupported(const char*, int, void*, char* error, short len) {
  if (error && len > 0) error[0] = '\0';
  return 1;
}
EXPORT int kxso_prepareDevices(KXSO::SnapInfo** r, short n, KXSO::KXOSUtil*) {
  if (r == nullptr || n < 1) return 1;
  r[0]->logMessage(0, "test detail line 00 01 02");
  r[0]->logMessage(1, "test progress line");
  usleep(300 * 1000);
  r[0]->logMessage(2, "test error line");
  r[0]->setErrorInfo(62008, "test error text");
  return 1;
}
EXPORT int kxso_processVPDInfo(KXSO::SnapInfo** r, short n, KXSO::KXOSUtil* u) { return unused(r, n, u); }
EXPORT int kxso_unprepareDevices(KXSO::SnapInfo** r, short n, KXSO::KXOSUtil* u) { return unused(r, n, u); }
EXPORT int kxso_prepareRemoteSnaps(KXSO::SnapInfo** r, short n, KXSO::KXOSUtil* u) { return unused(r, n, u); }
EXPORT int kxso_createRemoteSnaps(KXSO::SnapInfo** r, short n, KXSO::KXOSUtil* u) { return unused(r, n, u); }
EXPORT int kxso_preSnapDevices(KXSO::SnapInfo**, short, KXSO::KXOSUtil*) { return 0; }
EXPORT int kxso_snapDevices(KXSO::SnapInfo** r, short n, KXSO::KXOSUtil* u) {
  if (r == nullptr || n < 1 || u == nullptr) return 1;
  r[0]->setMetadataLarge(61, "3");
  return u->executeOnRemote("px1") ? 0 : 1;
}
EXPORT int kxso_postSnapDevices(KXSO::SnapInfo**, short, KXSO::KXOSUtil*) {
  KX_HOST_SLEEP(3000);
  KX_HOST_SLEEP(20000);
  return 0;
}
EXPORT int kxso_isMapped(KXSO::SnapInfo** r, short n, KXSO::KXOSUtil* u) { return unused(r, n, u); }
EXPORT int kxso_unmapSnaps(KXSO::SnapInfo** r, short n, KXSO::KXOSUtil* u) { return unused(r, n, u); }
EXPORT int kxso_mapSnaps(KXSO::SnapInfo** r, short n, KXSO::KXOSUtil* u) { return unused(r, n, u); }
EXPORT int kxso_deleteSnaps(KXSO::SnapInfo** r, short n, KXSO::KXOSUtil* u) { return unused(r, n, u); }
EXPORT int kxso_revertSnaps(KXSO::SnapInfo** r, short n, KXSO::KXOSUtil* u) { return unused(r, n, u); }
EXPORT int kxso_reconcileSnaps(KXSO::SnapInfo** r, short n, KXSO::KXOSUtil* u) { return unused(r, n, u); }
EXPORT int kxso_execSnapEngineOp(KXSO::SnapInfo** r, short n, KXSO::KXOSUtil* u) {
  if (std::getenv("KXTEST_PROXY_DIES") != nullptr) std::abort();
  if (r == nullptr || n < 1) return 1;
  r[0]->setStatus(5);
  r[0]->setMetadata(6, "vol1|SERIAL-FROM-PROXY");
  r[0]->setMetadataLarge(60, "0");
  if (std::getenv("KXTEST_PROXY_PIPES") != nullptr)
    r[0]->setMetadataLarge(62, std::to_string(otherPipes()).c_str());
  KXSO::SnapInfo** copies = nullptr;
  if (std::getenv("KXTEST_PROXY_CLONES") != nullptr && u->cloneSnapInfoList(r, &copies) != 0)
    copies[0]->setStatus(1);
  return 0;
}
#ifndef KXTEST_OMIT_IDENTIFY
EXPORT int kxso_identifyDevices(KXSO::SnapInfo** r, short n, KxsoDeviceMap*, int, short*,
                                KXSO::KXOSUtil* u) {
  return unused(r, n, u);
}
#endif
