/*
 * Sends each FlashBlade data call as a REST 1.x request through the shared KXSnapRESTAPI and hands
 * the array's answer back as received. Names are URL-encoded into the query string, and only
 * createSnapshot checks its input before anything is sent.
 */
#include "FlashBladeWire1.h"

#include "RestText.h"

bool FlashBladeWire1::nfsFileSystem(const std::string& name, std::string& response) {
  // The blade applies the NFS filter itself, so an existing file system that is not NFS-enabled
  // comes back as an empty list; the filter text goes out literally and only the name is encoded.
  return rest_.get("file-systems?filter=nfs.enabled='true'&names=" + urlEncodeName(name), "",
                   response);
}

bool FlashBladeWire1::networkInterfaces(const std::string& body, std::string& response) {
  // body rides along with the GET unchanged.
  return rest_.get("network-interfaces", body, response);
}

bool FlashBladeWire1::arrays(std::string& response) { return rest_.get("arrays", "", response); }

bool FlashBladeWire1::createSnapshot(const std::string& fileSystem, const std::string& suffix,
                                     std::string& response) {
  // The check runs locally, and the error is written in the 1.x shape with context "sources" to
  // match the query parameter below.
  if (fileSystem.empty()) {
    response = "{\"errors\": [{\"message\": \"No file system named.\", \"context\": \"sources\"}]}";
    return false;
  }
  // The suffix is JSON-escaped before it is placed inside the quoted body.
  return rest_.post("file-system-snapshots?sources=" + urlEncodeName(fileSystem),
                    "{\"suffix\": \"" + jsonEscape(suffix) + "\"}", response);
}

bool FlashBladeWire1::snapshotsNamed(const std::string& name, std::string& response) {
  // names_or_sources lets one name match either a snapshot or the file system it came from.
  return rest_.get("file-system-snapshots?names_or_sources=" + urlEncodeName(name), "",
                   response);
}

bool FlashBladeWire1::destroySnapshot(const std::string& name, std::string& response) {
  // 1.x addresses a single snapshot with the singular name= parameter.
  return rest_.patch("file-system-snapshots?name=" + urlEncodeName(name),
                     "{\"destroyed\" : true}", response);
}

bool FlashBladeWire1::eradicateSnapshot(const std::string& name, std::string& response) {
  return rest_.del("file-system-snapshots?name=" + urlEncodeName(name), "", response);
}
