// FlashBlade REST 2.x on the wire (one version, 2.0 or later, chosen at
// connect): data calls under /api/2.N, objects named by names= and
// source_names=, listings read along continuation tokens, answers handed
// back in the 1.x shape (see FlashBladeWire.h).
//
// Readings where blades are not known to agree, each taken so that a doubt
// fails the operation rather than reporting something gone or done:
//   - a file system is asked for by names= (an unknown one is the blade's
//     error); it counts as NFS-served when listed with nfs.v3_enabled or
//     nfs.v4_1_enabled true and not destroyed, else the list is empty;
//   - a snapshot is looked up with filter=name='FS.S' (absence is an empty
//     list, no error text needed) and matched by name by the client; its
//     "source" is the file system holding it (owner.name);
//   - a snapshot is never asked for without a source (that would snapshot
//     every file system);
//   - a refused destroy is done when a fresh lookup lists the snapshot
//     destroyed (answered as "Snapshot has been destroyed."), a refused
//     eradicate when the lookup no longer lists it; no 2.x error text is
//     relied on;
//   - a 403 {"error": [...]} or a bare {"message"} answer is read as an
//     error list like any other.
#ifndef PURESTOR_FLASHBLADEWIRE2_H
#define PURESTOR_FLASHBLADEWIRE2_H

#include "FlashBladeWire.h"
#include "KXSnapRESTAPI.h"
#include "jsonxx.h"

class FlashBladeWire2 : public FlashBladeWire {
 public:
  // Pages read at most for one listing.
  static constexpr int kMaxPages = 10000;

  // rest must outlive this object; its base path is "api/2.N".
  explicit FlashBladeWire2(KXSnapRESTAPI& rest) : rest_(rest) {}

  bool nfsFileSystem(const std::string& name, std::string& response) override;
  bool networkInterfaces(const std::string& body, std::string& response) override;
  bool arrays(std::string& response) override;
  bool createSnapshot(const std::string& fileSystem, const std::string& suffix,
                      std::string& response) override;
  bool snapshotsNamed(const std::string& name, std::string& response) override;
  bool destroySnapshot(const std::string& name, std::string& response) override;
  bool eradicateSnapshot(const std::string& name, std::string& response) override;

  // {"errors": [{"message", "context"}]} of one text.
  static std::string errorAnswer(const std::string& message, const std::string& context);

 private:
  bool send(int method, const std::string& relative, const std::string& body,
            std::string& response, bool emptyOk = false);
  bool getItems(const std::string& relative, jsonxx::Array& items, std::string& response);
  // The snapshots named name, as the blade lists them.
  bool findSnapshots(const std::string& name, jsonxx::Array& items, std::string& response);
  // After a refused change: whether a lookup lists name, and destroyed.
  bool lookUp(const std::string& name, bool& listed, bool& destroyed);

  KXSnapRESTAPI& rest_;
};

#endif  // PURESTOR_FLASHBLADEWIRE2_H
