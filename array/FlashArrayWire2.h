// FlashArray REST 2.x on the wire (one version, 2.4 or later, chosen at
// connect): session by the "api-token" and "x-auth-token" headers, objects
// named in the query string, "items" answers read page by page along
// continuation tokens, destroy as PATCH {"destroyed": true} and eradicate
// as DELETE. Every answer is handed back in the REST 1.x shape (see
// FlashArrayWire.h), errors as [{"msg": message, "ctx": context}].
//
// Readings where arrays are not known to agree, each taken so that a doubt
// fails the operation rather than reporting something gone or done:
//   - a volume looked up by name uses filter=name='V' (absence is an empty
//     list, answered as "Volume does not exist."); a destroyed one is
//     answered as "Volume has been destroyed.", as REST 1.x did;
//   - snapshots and group snapshots are read by names= / source_names=:
//     an unknown one is the array's error, recognised by the 1.x texts only;
//     a destroyed group snapshot is answered as destroyed, as REST 1.x did;
//   - a protection group is looked up with filter=name='G' (absence:
//     "Protection group does not exist."; creating it again then fails);
//   - a login answer without a user name is taken (the session header is
//     required); DELETE and logout may answer without a body;
//   - serials are looked up in one page of the live volumes when it holds
//     them all (limit=1000), else with filter=serial='S' per serial;
//   - a page saying more items remain without a continuation token fails
//     the listing; connection rows of another array (PEER:name) are left
//     out, as REST 1.x listed them only on request.
#ifndef PURESTOR_FLASHARRAYWIRE2_H
#define PURESTOR_FLASHARRAYWIRE2_H

#include <map>

#include "FlashArrayWire.h"
#include "KXSnapRESTAPI.h"
#include "jsonxx.h"

class FlashArrayWire2 : public FlashArrayWire {
 public:
  // Pages read at most for one listing.
  static constexpr int kMaxPages = 10000;
  // Live volumes an array may have for its serials to be read in one page.
  static constexpr int kFewVolumes = 1000;

  // rest must outlive this object; version is "2.N" (the transport's base
  // path is set to it by the caller).
  FlashArrayWire2(KXSnapRESTAPI& rest, const std::string& version);

  bool login(const std::string& apiToken, std::string& response) override;
  bool logout(std::string& response) override;
  void restoreBase() override {}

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
  // The first lookup of a client asks for the live volumes in one page of
  // kFewVolumes: when that is all of them, this and later lookups are
  // answered from it (as REST 1.x answers from its one list read), and the
  // volumes the client makes join it, until the client destroys or
  // recovers a volume; otherwise, or after that, each serial is asked with
  // a server-side filter.
  bool volumesBySerial(const std::string& serial, std::string& response) override;
  bool volumesByPrefix(const std::string& prefix, bool destroyed, std::string& response) override;
  bool recoverVolume(const std::string& name, std::string& response) override;

  bool listHosts(std::string& response) override;
  bool connectVolume(bool group, const std::string& name, const std::string& volume,
                     std::string& response) override;
  // One POST connections per batch of names (nameBatches); a batch that
  // fails confirms none of its volumes, the next is still sent.
  bool connectVolumes(bool group, const std::string& name, const std::vector<std::string>& volumes,
                      std::set<std::string>& connected) override;
  // The hosts' rows and the groups' rows come from one listing: asking for
  // the groups right after the hosts of the same volume sends nothing.
  bool connectionsOf(const std::string& volume, bool groups, std::string& response) override;
  bool disconnectVolume(bool group, const std::string& name, const std::string& volume,
                        std::string& response) override;

  // One GET connections?volume_names= per batch of names (FlashArrayWire2Many.cpp).
  bool connectionsOfMany(const std::vector<std::string>& volumes, std::string& hosts,
                         std::string& groups) override;
  bool writesNameLists() const override { return true; }
  bool disconnectVolumes(bool group, const std::string& name, const std::string& volumeList,
                         std::string& response) override;
  bool destroyObjects(bool snapshots, const std::string& nameList,
                      std::string& response) override;
  bool eradicateObjects(bool snapshots, const std::string& nameList,
                        std::string& response) override;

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
  bool getPod(const std::string& pod, std::string& response) override;

 private:
  // One request (method codes of KXSnapRESTAPI::sendReq); a failure's
  // error answer becomes the 1.x error list.
  bool send(int method, const std::string& relative, const std::string& body,
            std::string& response, bool emptyOk = false);
  // Destroys and eradicates the snapshots a failed creation made in its
  // earlier requests, so a failed call leaves none behind (best effort).
  void dropSnapshots(const jsonxx::Array& made);
  // A listing, every page: the items of all pages in order.
  bool getItems(const std::string& relative, jsonxx::Array& items, std::string& response);
  // A POST or PATCH answer's items; false (response as received) when the
  // answer holds none.
  bool writeItems(int method, const std::string& relative, const std::string& body,
                  jsonxx::Array& items, std::string& response);
  // Connection rows in the 1.x shape of connectionsOf (groups: the shared
  // ones); volume names the rows that carry none.
  static jsonxx::Array connectionView(const jsonxx::Array& rows, bool groups,
                                      const std::string& volume);
  // The connection rows of a volume, from the last listing when it was the
  // previous request.
  bool connectionRows(const std::string& volume, jsonxx::Array& rows, std::string& response);

  // Reads the live volumes when they fit in one page of kFewVolumes.
  void readFewVolumes();
  // A change to the volumes: serials are asked by filter from now on.
  void volumesChanged() { fewKnown_ = false, fewTried_ = true; }
  // A volume the client made, as the array answered it: the page of
  // volumes, known before, holds it and stays known.
  void followMade(const jsonxx::Object& volume);

  KXSnapRESTAPI& rest_;
  int minor_ = 0;
  bool fewTried_ = false;  // the one-page read was tried
  bool fewKnown_ = false;  // bySerial_ holds every live volume
  std::map<std::string, std::string> bySerial_;  // upper-case serial -> first name
  std::string rowsVolume_;  // volume of rows_, empty when rows_ is stale
  jsonxx::Array rows_;
};

// The 2.x views in the 1.x shape (FlashArrayWire2Views.cpp).
namespace rest2 {
// "a,b,c", each name percent-encoded.
std::string nameList(const std::vector<std::string>& names);
// A filter expression field='value' as a query value.
std::string filterEq(const char* field, const std::string& value);
// The 1.x error list [{"msg", "ctx"}] of one text.
std::string errorList(const std::string& msg, const std::string& ctx);
// The member "name" of the object member key (e.g. "source"), or null.
const std::string* refName(const jsonxx::Object& item, const char* key);
jsonxx::Object volumeView(const jsonxx::Object& item);
jsonxx::Object hostView(const jsonxx::Object& item);
jsonxx::Object portView(const jsonxx::Object& item);
jsonxx::Object arrayView(const jsonxx::Object& item);
jsonxx::Object podView(const jsonxx::Object& item);
jsonxx::Object groupSnapView(const jsonxx::Object& item);
// A list of views of the items that are objects.
jsonxx::Array viewList(const jsonxx::Array& items, jsonxx::Object (*view)(const jsonxx::Object&));
// A Fibre Channel name without its colons.
std::string bareWwn(const std::string& wwn);
}  // namespace rest2

#endif  // PURESTOR_FLASHARRAYWIRE2_H
