// The FlashBlade wire protocol behind PureFlashBladeAPI's data calls, REST
// 1.x or REST 2.x, chosen at connect (the session calls and the version
// list are the same on both and stay in the client). Answers are handed
// back in the REST 1.x shape the client reads: {"items": [...]} with
// "source" of a snapshot as the name of its file system, a file system
// with "nfs": {"enabled"}; errors as {"errors": [{"message", "context"}]}.
//
// Every call returns true when the array carried the request out and
// false otherwise, response then holding the error answer (in that shape
// when it could be read, else as received).
#ifndef PURESTOR_FLASHBLADEWIRE_H
#define PURESTOR_FLASHBLADEWIRE_H

#include <string>

class FlashBladeWire {
 public:
  virtual ~FlashBladeWire() {}

  // The file system of that name when it is served over NFS; an empty
  // "items" list when it exists but is not.
  virtual bool nfsFileSystem(const std::string& name, std::string& response) = 0;
  // Every network interface. body goes out with the request where the
  // protocol sends one.
  virtual bool networkInterfaces(const std::string& body, std::string& response) = 0;
  virtual bool arrays(std::string& response) = 0;

  // One snapshot of fileSystem with that suffix; an empty file-system name
  // is refused without a request.
  virtual bool createSnapshot(const std::string& fileSystem, const std::string& suffix,
                              std::string& response) = 0;
  // The snapshots, destroyed ones included, that the name names.
  virtual bool snapshotsNamed(const std::string& name, std::string& response) = 0;
  virtual bool destroySnapshot(const std::string& name, std::string& response) = 0;
  virtual bool eradicateSnapshot(const std::string& name, std::string& response) = 0;
};

#endif  // PURESTOR_FLASHBLADEWIRE_H
