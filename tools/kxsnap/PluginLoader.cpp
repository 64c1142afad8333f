/*
 * Opens the plug-in library, fills a PluginApi with every kxso_* entry point looked up by its
 * exported name, and finds where the plug-in lies relative to this executable. The library stays
 * open until the loader is destroyed, so the function pointers in api() can be used only while the
 * loader lives.
 */
#include "PluginLoader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace kxsnap {

namespace {
template <typename Fn>
bool resolve(void* handle, const char* name, Fn* out, std::string* error) {
  // Clears any earlier dlerror state before the lookup. A null symbol counts as missing, and the
  // message names the symbol.
  dlerror();
  void* sym = dlsym(handle, name);
  if (sym == nullptr) {
    *error = std::string("plug-in has no entry point ") + name;
    return false;
  }
  *out = reinterpret_cast<Fn>(sym);
  return true;
}
}  // namespace

PluginLoader::~PluginLoader() {
  if (handle_ != nullptr) dlclose(handle_);
}

bool PluginLoader::load(const std::string& path) {
  // RTLD_NOW binds all of the library's undefined symbols now, so a missing dependency fails here
  // rather than in the middle of a step. RTLD_LOCAL keeps the plug-in's symbols from resolving
  // symbols in libraries loaded later.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    const char* why = dlerror();
    error_ = "cannot load plug-in " + path + ": " + (why ? why : "unknown error");
    return false;
  }
// Stops at the first entry point not found. error_ then names that entry point, and the fields
// resolved before it stay filled.
#define KXSNAP_RESOLVE(field, name) \
  if (!resolve(handle_, #name, &api_.field, &error_)) return false;
  KXSNAP_RESOLVE(version, kxso_version)
  KXSNAP_RESOLVE(isSupported, kxso_isSupported)
  KXSNAP_RESOLVE(prepareDevices, kxso_prepareDevices)
  KXSNAP_RESOLVE(processVPDInfo, kxso_processVPDInfo)
  KXSNAP_RESOLVE(unprepareDevices, kxso_unprepareDevices)
  KXSNAP_RESOLVE(prepareRemoteSnaps, kxso_prepareRemoteSnaps)
  KXSNAP_RESOLVE(createRemoteSnaps, kxso_createRemoteSnaps)
  KXSNAP_RESOLVE(preSnapDevices, kxso_preSnapDevices)
  KXSNAP_RESOLVE(snapDevices, kxso_snapDevices)
  KXSNAP_RESOLVE(postSnapDevices, kxso_postSnapDevices)
  KXSNAP_RESOLVE(isMapped, kxso_isMapped)
  KXSNAP_RESOLVE(unmapSnaps, kxso_unmapSnaps)
  KXSNAP_RESOLVE(mapSnaps, kxso_mapSnaps)
  KXSNAP_RESOLVE(deleteSnaps, kxso_deleteSnaps)
  KXSNAP_RESOLVE(revertSnaps, kxso_revertSnaps)
  KXSNAP_RESOLVE(reconcileSnaps, kxso_reconcileSnaps)
  KXSNAP_RESOLVE(execSnapEngineOp, kxso_execSnapEngineOp)
  KXSNAP_RESOLVE(identifyDevices, kxso_identifyDevices)
#undef KXSNAP_RESOLVE
  return true;
}

std::string defaultPluginPath() {
  char self[PATH_MAX] = {0};
  // readlink does not terminate the text, so n gives its length. When readlink fails, the folder
  // stays ".".
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string dir = ".";
  if (n > 0) {
    std::string exe(self, static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    if (slash != std::string::npos) dir = exe.substr(0, slash);
  }
  // Built tree: tools/kxsnap/kxsnap beside plugin/libKxSnapPureStor.so.
  std::string built = dir + "/../../plugin/libKxSnapPureStor.so";
  if (access(built.c_str(), R_OK) == 0) return built;
  // Installed: BINDIR/kxsnap and LIBDIR/libKxSnapPureStor.so.
  std::string installed = dir + "/" KXSNAP_LIB_FROM_BIN "/libKxSnapPureStor.so";
  if (access(installed.c_str(), R_OK) == 0) return installed;
  // Returned even when it cannot be read, so load names this path in its error.
  return dir + "/libKxSnapPureStor.so";
}

}  // namespace kxsnap
