// FlashArray facts: ports, display name, serial number and version, pods.
#include "CZuString.h"
#include "PUREStorageAPI.h"
#include "RestText.h"

// Returns the ports lowercased, one entry per port. When a port has both, iqn is taken over wwn.
// Ports with neither are skipped. The list is cleared first, so after any failure the caller holds
// no stale ports, and success means at least one name was read.
bool PureStorageAPI::getArrayPorts(std::vector<std::string>& ports) {
  resetForRequest();
  ports.clear();
  if (!wire_->listPorts(response_)) {
    setError("Error in getting array ports-" + server_);
    return false;
  }
  return guarded("PureStorageAPI::getArrayPorts", [&] {
    jsonxx::Array list;
    if (!list.parse(response_) || list.empty()) {
      setError("No Array Ports returned for " + server_);
      return false;
    }
    for (const jsonxx::Value& element : list.values()) {
      const jsonxx::Object& port = element.get<jsonxx::Object>();
      const std::string* name = stringMember(port, "iqn");
      if (name == nullptr) name = stringMember(port, "wwn");
      // Lowercasing here matches getAllHosts, which lowercases host iqns and wwns, so later exact
      // comparisons between the two lists see the same text.
      if (name != nullptr) ports.push_back(ToLower(*name));
    }
    if (ports.empty()) {
      setError("No iqn / wwn found in Array Ports response[" + response_ + "] for " + server_);
      return false;
    }
    return true;
  });
}

// Shared by getArrayDisplayName and getArraySerialNumber. Each call sends its own request and
// parses the whole answer into answer. prefix enters only the text for an empty answer; a failed
// request's text quotes response_ instead.
bool PureStorageAPI::getArrayObject(const std::string& prefix, jsonxx::Object& answer) {
  resetForRequest();
  if (!wire_->getArray(response_)) {
    setError("Error in getting all the array details. Error [" + response_ + "]");
    return false;
  }
  // An answer that parses but has no members counts as a failure, the same as one that does not
  // parse.
  if (!answer.parse(response_) || answer.empty()) {
    setError(prefix + "Empty response received while getting array details.");
    return false;
  }
  return true;
}

bool PureStorageAPI::getArrayDisplayName(std::string& name) {
  static const std::string kPrefix = "PureStorageAPI::getArrayDisplayName";
  name.clear();
  jsonxx::Object answer;
  if (!getArrayObject(kPrefix, answer)) return false;
  // A missing array_name fails the call and leaves name cleared, with the raw response quoted in
  // the text.
  const std::string* got = stringMember(answer, "array_name");
  if (got == nullptr) {
    setError(kPrefix + "array_name not found in response [" + response_ + "]");
    return false;
  }
  name = *got;
  return true;
}

bool PureStorageAPI::getArraySerialNumber(std::string& serial, std::string& version) {
  static const std::string kPrefix = "PureStorageAPI::getArraySerialNumber";
  serial.clear();
  version.clear();
  jsonxx::Object answer;
  if (!getArrayObject(kPrefix, answer)) return false;
  // id is required and becomes serial. version is optional and stays empty when absent, without
  // failing the call.
  const std::string* id = stringMember(answer, "id");
  if (id == nullptr) {
    setError(kPrefix + "id not found in response [" + response_ + "]");
    return false;
  }
  if (const std::string* v = stringMember(answer, "version")) version = *v;
  // serial is set only after id was found, so every failure leaves both outputs cleared.
  serial = *id;
  return true;
}

bool PureStorageAPI::GetPodInfo(const std::string& podName, std::vector<PodArrayInfo>& arrays) {
  resetForRequest();
  arrays.clear();
  if (!wire_->getPod(podName, response_)) {
    setError("Error in getting Pod details for Pod  [" + podName + "]. Response [" + response_ +
             "].");
    return false;
  }
  return guarded("PureStorageAPI::GetPodInfo", [&] {
    jsonxx::Object pod;
    pod.parse(response_);
    // A missing "arrays" list and an empty one give the same text, so callers cannot tell a pod
    // without members from an unknown pod by this call.
    if (!pod.has<jsonxx::Array>("arrays")) {
      setError("No Pod exists by podname  [ " + podName + "].");
      return false;
    }
    const jsonxx::Array& members = pod.get<jsonxx::Array>("arrays");
    if (members.empty()) {
      setError("No Pod exists by podname [ " + podName + "].");
      return false;
    }
    // A member without one of the four strings is a malformed answer: the
    // whole lookup fails rather than handing on a half-read member.
    std::vector<PodArrayInfo> read;
    for (const jsonxx::Value& element : members.values()) {
      const jsonxx::Object& member = element.get<jsonxx::Object>();
      PodArrayInfo info;
      info.arrayId = member.get<jsonxx::String>("array_id");
      info.mediatorStatus = member.get<jsonxx::String>("mediator_status");
      info.arrayName = member.get<jsonxx::String>("name");
      info.status = member.get<jsonxx::String>("status");
      read.push_back(info);
    }
    // arrays is assigned only after every member was read, so it stays cleared on any failure in
    // the loop.
    arrays = read;
    return true;
  });
}
