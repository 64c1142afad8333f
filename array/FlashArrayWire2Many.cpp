// FlashArray REST 2.x: requests that name many objects at once.
#include "FlashArrayWire2.h"
#include "RestText.h"

namespace {

enum Method { kDelete = 3, kPatch = 4 };

const char* collection(bool snapshots) { return snapshots ? "volume-snapshots" : "volumes"; }

}  // namespace

bool FlashArrayWire2::connectionsOfMany(const std::vector<std::string>& volumes,
                                        std::string& hosts, std::string& groups) {
  jsonxx::Array rows;
  for (const std::string& list : nameBatches(volumes)) {
    jsonxx::Array part;
    if (!getItems("connections?volume_names=" + list, part, hosts)) return false;
    for (const jsonxx::Value& v : part.values()) rows << v;
  }
  // A row names its volume; none is read for a row that does not.
  hosts = connectionView(rows, false, std::string()).json();
  groups = connectionView(rows, true, std::string()).json();
  return true;
}

bool FlashArrayWire2::disconnectVolumes(bool group, const std::string& name,
                                        const std::string& volumeList, std::string& response) {
  const std::string query = group ? "connections?host_group_names=" : "connections?host_names=";
  if (!send(kDelete, query + urlEncodeName(name) + "&volume_names=" + volumeList, "", response,
            true)) {
    return false;
  }
  response.clear();
  return true;
}

bool FlashArrayWire2::destroyObjects(bool snapshots, const std::string& nameList,
                                     std::string& response) {
  if (!snapshots) volumesChanged();
  jsonxx::Array items;
  if (!writeItems(kPatch, std::string(collection(snapshots)) + "?names=" + nameList,
                  "{\"destroyed\": true}", items, response)) {
    return false;
  }
  response = rest2::viewList(items, rest2::volumeView).json();
  return true;
}

bool FlashArrayWire2::eradicateObjects(bool snapshots, const std::string& nameList,
                                       std::string& response) {
  if (!snapshots) volumesChanged();
  return send(kDelete, std::string(collection(snapshots)) + "?names=" + nameList, "", response,
              true);
}
