// FlashBlade REST 1.x on the wire (standing version 1.5): the requests the
// client always sent; answers handed on as received.
#ifndef PURESTOR_FLASHBLADEWIRE1_H
#define PURESTOR_FLASHBLADEWIRE1_H

#include "FlashBladeWire.h"
#include "KXSnapRESTAPI.h"

class FlashBladeWire1 : public FlashBladeWire {
 public:
  // rest must outlive this object; its base path is the 1.x version.
  explicit FlashBladeWire1(KXSnapRESTAPI& rest) : rest_(rest) {}

  bool nfsFileSystem(const std::string& name, std::string& response) override;
  bool networkInterfaces(const std::string& body, std::string& response) override;
  bool arrays(std::string& response) override;
  bool createSnapshot(const std::string& fileSystem, const std::string& suffix,
                      std::string& response) override;
  bool snapshotsNamed(const std::string& name, std::string& response) override;
  bool destroySnapshot(const std::string& name, std::string& response) override;
  bool eradicateSnapshot(const std::string& name, std::string& response) override;

 private:
  KXSnapRESTAPI& rest_;
};

#endif  // PURESTOR_FLASHBLADEWIRE1_H
