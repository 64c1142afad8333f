// The demo's temporary folder. It holds the simulator's API tokens and TLS
// keys, so it is removed on every way out of the demo (a return, an
// exception, SIGINT, SIGTERM) unless the user asked to keep it.
#ifndef KXSNAP_DEMOFOLDER_H
#define KXSNAP_DEMOFOLDER_H

#include <signal.h>

#include <string>
#include <thread>

namespace kxsnap {

class DemoFolder {
 public:
  // Makes $TMPDIR/kxsnap-demo-XXXXXX (/tmp without TMPDIR) and, while this
  // object lives, handles SIGINT and SIGTERM: the folder is removed (or,
  // with keep, its place printed) and the process exits with 128 + the
  // signal's number.
  explicit DemoFolder(bool keep);
  // Removes the folder unless kept (then prints where it stays on standard
  // error) and gives the signals back their earlier handling.
  ~DemoFolder();
  DemoFolder(const DemoFolder&) = delete;
  DemoFolder& operator=(const DemoFolder&) = delete;

  // False when the folder could not be made.
  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

 private:
  void watch();
  void finish() const;

  std::string path_;
  bool keep_;
  int pipe_[2] = {-1, -1};
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
  std::thread watcher_;
};

}  // namespace kxsnap

#endif  // KXSNAP_DEMOFOLDER_H
