/*
 * Makes a private temporary folder with mkdtemp and, while a DemoFolder lives, turns SIGINT and
 * SIGTERM into bytes on a pipe. The handler only writes the signal's number; a watcher thread
 * blocked on the pipe then removes or reports the folder and exits. The destructor undoes this in
 * order: it restores the earlier handlers, clears the global, sends byte 0 to stop the watcher,
 * joins it, closes the pipe and then handles the folder.
 */
#include "DemoFolder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace kxsnap {
namespace {

// The write end of the running DemoFolder's pipe, for the signal handler.
volatile sig_atomic_t gSignalPipe = -1;

// Only write(), which is async-signal-safe, runs here; SIGTERM (15) becomes byte 15.
void onSignal(int sig) {
  const int fd = gSignalPipe;
  const unsigned char byte = static_cast<unsigned char>(sig);
  if (fd >= 0) (void)!write(fd, &byte, 1);
}

std::string makeFolder() {
  const char* tmp = getenv("TMPDIR");
  const std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  std::string pattern = base + "/kxsnap-demo-XXXXXX";
  // mkdtemp fills in the Xs in place, so pattern then holds the real name; "" on failure makes
  // ok() false.
  return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

void removeFolder(const std::string& path) {
  // A step still writing into the folder may add a file while it goes.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (!ec && !std::filesystem::exists(path, ec)) return;
  }
  std::fprintf(stderr, "demo: could not remove %s\n", path.c_str());
}

}  // namespace

DemoFolder::DemoFolder(bool keep) : path_(makeFolder()), keep_(keep) {
  // Without a folder or a pipe, no handler is installed and no thread is started, so the
  // destructor's joinable() check skips the restore.
  if (path_.empty() || pipe2(pipe_, O_CLOEXEC) != 0) return;
  gSignalPipe = pipe_[1];
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &oldInt_);
  sigaction(SIGTERM, &sa, &oldTerm_);
  watcher_ = std::thread([this] { watch(); });
}

DemoFolder::~DemoFolder() {
  if (watcher_.joinable()) {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
    gSignalPipe = -1;
    const unsigned char stop = 0;
    (void)!write(pipe_[1], &stop, 1);
    watcher_.join();
  }
  for (int fd : pipe_)
    if (fd >= 0) close(fd);
  if (!path_.empty()) finish();
}

void DemoFolder::finish() const {
  if (keep_) {
    std::fprintf(stderr, "demo: the demo folder stays at %s (it holds API tokens and keys)\n",
                 path_.c_str());
  } else {
    removeFolder(path_);
  }
}

// Byte 0 ends the watch; any other is a signal's number.
void DemoFolder::watch() {
  unsigned char byte = 0;
  while (read(pipe_[0], &byte, 1) < 0) {
  }
  if (byte == 0) return;
  std::fprintf(stderr, "demo: interrupted by signal %d\n", byte);
  finish();
  std::fflush(stderr);
  // _exit skips destructors and atexit, hence the explicit flush; SIGINT (2) exits with 130.
  _exit(128 + byte);
}

}  // namespace kxsnap
