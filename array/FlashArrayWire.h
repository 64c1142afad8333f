// The FlashArray wire protocol behind PureStorageAPI: one object per
// connected client, REST 1.x or REST 2.x, chosen at connect. Each request
// of the client is one call here; every answer is handed back in the
// REST 1.x shape the client reads (objects and lists with the 1.x member
// names, errors as a list of {"msg"}), so the client's checks, texts and
// results are the same whichever protocol serves the array.
//
// Every call returns true when the array carried the request out and
// false otherwise; response then holds the array's error answer, in 1.x
// shape when it could be read (else as received). A REST 2.x wire may send
// several requests for one call; it never sends more than one unless the
// 1.x call does more than one thing at once (protection groups).
#ifndef PURESTOR_FLASHARRAYWIRE_H
#define PURESTOR_FLASHARRAYWIRE_H

#include <set>
#include <string>
#include <vector>

#include "ArrayTypes.h"

class FlashArrayWire {
 public:
  virtual ~FlashArrayWire() {}

  // ---- session ----
  virtual bool login(const std::string& apiToken, std::string& response) = 0;
  virtual bool logout(std::string& response) = 0;
  // Back to the standing version after a call that left another one in use.
  virtual void restoreBase() = 0;

  // ---- volume snapshots ----
  virtual bool createSnapshots(const std::vector<PS_SnapInfo>& snaps, const std::string& suffix,
                               std::string& response) = 0;
  virtual bool renameSnapshot(const std::string& oldName, const std::string& newName,
                              std::string& response) = 0;
  // The live snapshots of a volume (list), or of one snapshot by its name.
  virtual bool snapshotsOf(const std::string& volumeOrSnap, std::string& response) = 0;
  // The live snapshots among names, which all match the name pattern (a
  // "*" for the volume part), as one list: 1.x lists the names (a request
  // per batch of names that keeps the request short, answers joined), 2.x
  // filters on the pattern in one read (its list may name snapshots of
  // other volumes too).
  virtual bool snapshotsLike(const std::string& pattern, const std::vector<std::string>& names,
                             std::string& response) = 0;
  // Destroy (volume or snapshot, told by the name) and eradicate; answer
  // {"name"}.
  virtual bool destroyObject(const std::string& name, std::string& response) = 0;
  virtual bool eradicateObject(const std::string& name, std::string& response) = 0;

  // ---- volumes ----
  virtual bool copyVolume(const std::string& target, const std::string& snapName, bool overwrite,
                          std::string& response) = 0;
  // One live volume as an object; a destroyed one is an error.
  virtual bool getVolume(const std::string& name, std::string& response) = 0;
  virtual bool listVolumes(std::string& response) = 0;
  virtual bool volumesBySerial(const std::string& serial, std::string& response) = 0;
  // Volumes whose names start with prefix: live ones, or destroyed ones.
  virtual bool volumesByPrefix(const std::string& prefix, bool destroyed,
                               std::string& response) = 0;
  virtual bool recoverVolume(const std::string& name, std::string& response) = 0;

  // ---- hosts and connections (group: host group instead of host) ----
  virtual bool listHosts(std::string& response) = 0;
  virtual bool connectVolume(bool group, const std::string& name, const std::string& volume,
                             std::string& response) = 0;
  // Many volumes connected to one host (or group) in as few requests as
  // the protocol allows; connected gets the volumes the answers confirm.
  // false when the protocol has no such request (nothing sent).
  virtual bool connectVolumes(bool /*group*/, const std::string& /*name*/,
                              const std::vector<std::string>& /*volumes*/,
                              std::set<std::string>& /*connected*/) {
    return false;
  }
  virtual bool connectionsOf(const std::string& volume, bool groups, std::string& response) = 0;
  virtual bool disconnectVolume(bool group, const std::string& name, const std::string& volume,
                                std::string& response) = 0;

  // ---- many objects in one request ----
  // The connections of volumes in one read (REST 2.x: one per batch of
  // names): hosts lists the private ones as connectionsOf(volume, false)
  // lists them, groups the shared ones as connectionsOf(volume, true), for
  // every volume at once. REST 1.x reads the array's whole host and
  // host-group connection lists, which name other volumes too.
  virtual bool connectionsOfMany(const std::vector<std::string>& volumes, std::string& hosts,
                                 std::string& groups) = 0;
  // Whether one write takes a list of names (REST 2.x); the three writes
  // below send nothing and fail where it does not.
  virtual bool writesNameLists() const = 0;
  // volumeList, names as nameBatches joins them, off host (group: host
  // group) name; on success response is empty.
  virtual bool disconnectVolumes(bool group, const std::string& name,
                                 const std::string& volumeList, std::string& response) = 0;
  // Destroys the volumes (snapshots: the volume snapshots) of nameList;
  // answer: the 1.x list [{"name"}] of the objects destroyed.
  virtual bool destroyObjects(bool snapshots, const std::string& nameList,
                              std::string& response) = 0;
  // Eradicates them; the status is the array's word (no answer to read).
  virtual bool eradicateObjects(bool snapshots, const std::string& nameList,
                                std::string& response) = 0;

  // ---- protection groups ----
  virtual bool getGroup(const std::string& group, std::string& response) = 0;
  virtual bool createGroup(const std::vector<std::string>& volumes, const std::string& target,
                           const std::string& group, std::string& response) = 0;
  virtual bool allowGroup(const std::string& group, bool allowed, std::string& response) = 0;
  // Adds target (an array name) to the group's replication targets; answer
  // {"name": group}.
  virtual bool addGroupTarget(const std::string& group, const std::string& target,
                              std::string& response) = 0;
  virtual bool updateGroupVolumes(const std::string& group, const std::vector<std::string>& add,
                                  const std::vector<std::string>& remove,
                                  std::string& response) = 0;
  virtual bool snapGroup(const std::string& group, const std::string& suffix,
                         std::string& response) = 0;
  virtual bool groupSnapshot(const std::string& name, std::string& response) = 0;
  virtual bool destroyGroupSnapshot(const std::string& name, bool eradicate,
                                    std::string& response) = 0;

  // ---- array ----
  virtual bool listPorts(std::string& response) = 0;
  virtual bool getArray(std::string& response) = 0;
  virtual bool getPod(const std::string& pod, std::string& response) = 0;
};

#endif  // PURESTOR_FLASHARRAYWIRE_H
