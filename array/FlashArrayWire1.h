// FlashArray REST 1.x on the wire: the requests of the 1.x interface as the
// client always sent them (session cookie, standing version 1.4, clone
// lookups under 1.7, pods under 1.13). Answers are handed on as received.
#ifndef PURESTOR_FLASHARRAYWIRE1_H
#define PURESTOR_FLASHARRAYWIRE1_H

#include "FlashArrayWire.h"
#include "KXSnapRESTAPI.h"

class FlashArrayWire1 : public FlashArrayWire {
 public:
  // rest must outlive this object.
  explicit FlashArrayWire1(KXSnapRESTAPI& rest) : rest_(rest) {}

  bool login(const std::string& apiToken, std::string& response) override;
  bool logout(std::string& response) override;
  void restoreBase() override;

  bool createSnapshots(const std::vector<PS_SnapInfo>& snaps, const std::string& suffix,
                       std::string& response) override;
  bool renameSnapshot(const std::string& oldName, const std::string& newName,
                      std::string& response) override;
  bool snapshotsOf(const std::string& volumeOrSnap, std::string& response) override;
  bool snapshotsLike(const std::string& pattern, const std::vector<std::string>& names,
                     std::string& response) override;
  bool destroyObject(const std::string& name, std::string& response) override;
  bool eradicateObject(const std::string& name, std::string& response) override;

  bool copyVolume(const std::string& target, const std::string& snapName, bool overwrite,
                  std::string& response) override;
  bool getVolume(const std::string& name, std::string& response) override;
  bool listVolumes(std::string& response) override;
  // Under 1.7, back to 1.4 afterwards.
  bool volumesBySerial(const std::string& serial, std::string& response) override;
  // Under 1.7; stays there on success (the callers go on under 1.7 and
  // restore the standing version themselves where the client always did).
  bool volumesByPrefix(const std::string& prefix, bool destroyed, std::string& response) override;
  // Under the version in use.
  bool recoverVolume(const std::string& name, std::string& response) override;

  bool listHosts(std::string& response) override;
  bool connectVolume(bool group, const std::string& name, const std::string& volume,
                     std::string& response) override;
  bool connectionsOf(const std::string& volume, bool groups, std::string& response) override;
  bool disconnectVolume(bool group, const std::string& name, const std::string& volume,
                        std::string& response) override;
  // Private rows from host?connect=true&private=true, shared ones from
  // hgroup?connect=true, each in the shape of volume/V/host and
  // volume/V/hgroup; rows of a host group that still come with the host
  // rows are left out.
  bool connectionsOfMany(const std::vector<std::string>& volumes, std::string& hosts,
                         std::string& groups) override;
  bool writesNameLists() const override { return false; }
  bool disconnectVolumes(bool, const std::string&, const std::string&,
                         std::string&) override { return false; }
  bool destroyObjects(bool, const std::string&, std::string&) override { return false; }
  bool eradicateObjects(bool, const std::string&, std::string&) override { return false; }

  bool getGroup(const std::string& group, std::string& response) override;
  bool createGroup(const std::vector<std::string>& volumes, const std::string& target,
                   const std::string& group, std::string& response) override;
  bool allowGroup(const std::string& group, bool allowed, std::string& response) override;
  bool addGroupTarget(const std::string& group, const std::string& target,
                      std::string& response) override;
  bool updateGroupVolumes(const std::string& group, const std::vector<std::string>& add,
                          const std::vector<std::string>& remove, std::string& response) override;
  bool snapGroup(const std::string& group, const std::string& suffix,
                 std::string& response) override;
  bool groupSnapshot(const std::string& name, std::string& response) override;
  bool destroyGroupSnapshot(const std::string& name, bool eradicate,
                            std::string& response) override;

  bool listPorts(std::string& response) override;
  bool getArray(std::string& response) override;
  // Under 1.13, back to 1.4 afterwards.
  bool getPod(const std::string& pod, std::string& response) override;

 private:
  KXSnapRESTAPI& rest_;
};

#endif  // PURESTOR_FLASHARRAYWIRE1_H
