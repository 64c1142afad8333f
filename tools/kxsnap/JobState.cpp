/*
 * Converts job state to and from JSON and keeps it in JOB.state.json between steps. recordToJson
 * and recordFromField map one RecordState to a JSON object member by member, so the two must
 * change together. loadJobState and saveJobState wrap the records together with device names, the
 * device counter and learned aliases. Reading goes through Field, so a bad member raises
 * FieldError with its path.
 */
#include "JobState.h"

#include <cstdio>
#include <fstream>

#include "JsonFields.h"

namespace kxsnap {
namespace {

using nlohmann::json;

// Each byte becomes two lowercase digits, high nibble first: {0x3A, 0x05} gives "3a05".
std::string toHex(const std::vector<unsigned char>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The inverse of toHex, accepting either case. A bad digit or an odd length throws FieldError with
// the member's path, so a half byte is never dropped silently.
std::vector<unsigned char> fromHex(const Field& f) {
  const std::string text = f.text();
  auto digit = [&](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    f.fail("not hex digits: \"" + text + "\"");
  };
  if (text.size() % 2 != 0) f.fail("an odd number of hex digits");
  std::vector<unsigned char> out;
  for (size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(static_cast<unsigned char>(digit(text[i]) * 16 + digit(text[i + 1])));
  return out;
}

}  // namespace

std::string stateFilePath(const std::string& jobPath) { return jobPath + ".state.json"; }

json recordToJson(const kxhost::RecordState& r) {
  json metadata = json::object();
  // JSON object keys must be text, so metadata types and inquiry pages become decimal strings
  // (page 131 gives "131"), and recordFromField parses them back.
  for (const auto& [type, text] : r.metadata) metadata[std::to_string(type)] = text;
  json inquiry = json::object();
  for (const auto& [page, bytes] : r.inquiry) inquiry[std::to_string(page)] = toHex(bytes);
  return json{{"source", r.sourceDeviceName},
              {"snap_uuid", r.snapUUID},
              {"snap_device", r.snapDeviceName},
              {"array_identity", r.arrayIdentity},
              {"array_id", r.arrayId},
              {"host_identifier", r.hostIdentifier},
              {"status", r.status},
              {"error_code", r.errorCode},
              {"error_message", r.errorMessage},
              {"metadata", metadata},
              {"device_flags", r.deviceFlags},
              {"client_type", r.sourceClientType},
              {"inquiry", inquiry},
              {"identify_result", r.identifyResult},
              {"reference_snap_uuid", r.referenceSnapUUID},
              {"array_name", r.arrayName},
              {"volume_serial", r.volumeSerial},
              {"volume_name", r.volumeName},
              {"copy_of", r.copyOf},
              {"cause", r.cause}};
}

// The root Field has an empty path, so errors name the member alone, e.g. "status: must be an
// integer, not a text".
void recordFromJson(const json& j, kxhost::RecordState* r) { recordFromField(Field(j, ""), r); }

void recordFromField(const Field& f, kxhost::RecordState* r) {
  r->sourceDeviceName = f.text("source", "");
  r->snapUUID = f.text("snap_uuid", "");
  r->snapDeviceName = f.text("snap_device", "");
  r->arrayIdentity = f.text("array_identity", "");
  // A member that is absent or null takes its default; -1 for array_id and copy_of reads elsewhere
  // as an unbound record and as a record that is not a copy.
  r->arrayId = f.integer("array_id", -1);
  r->hostIdentifier = f.text("host_identifier", "");
  r->status = f.integer("status", 0);
  r->errorCode = f.integer("error_code", 0);
  r->errorMessage = f.text("error_message", "");
  // Cleared first so that a reused RecordState keeps no entries the document lacks.
  r->metadata.clear();
  if (f.has("metadata")) {
    for (const auto& [type, text] : f.at("metadata").members())
      r->metadata[parseInteger(type, text.path())] = text.text();
  }
  r->deviceFlags = f.unsignedNumber("device_flags", 0);
  r->sourceClientType = f.integer("client_type", 0);
  r->inquiry.clear();
  if (f.has("inquiry")) {
    for (const auto& [page, hex] : f.at("inquiry").members())
      r->inquiry[parseInteger(page, hex.path())] = fromHex(hex);
  }
  r->identifyResult = f.integer("identify_result", 0);
  r->referenceSnapUUID = f.text("reference_snap_uuid", "");
  r->arrayName = f.text("array_name", "");
  r->volumeSerial = f.text("volume_serial", "");
  r->volumeName = f.text("volume_name", "");
  r->copyOf = f.integer("copy_of", -1);
  r->cause = f.text("cause", "");
}

bool loadJobState(const std::string& path, JobState* state, std::string* error) {
  std::ifstream in(path);
  // A file that cannot be opened counts as no state yet: the result is false, and neither *state
  // nor *error is set.
  if (!in) return false;
  try {
    // Comments are not accepted here, so "//" in a state file is a JSON error.
    json j = parseJson(in, /*comments=*/false);
    Field top(j, "");
    // Built in a local and moved into *state only after every member has been read, so a broken
    // file leaves *state unchanged.
    JobState s;
    // The records list is required; a document without it throws "records: missing".
    for (const Field& r : top.at("records").items()) {
      kxhost::RecordState record;
      recordFromField(r, &record);
      s.records.push_back(std::move(record));
    }
    if (top.has("device_names")) {
      for (const auto& [key, name] : top.at("device_names").members())
        s.deviceNames[key] = name.text();
    }
    s.nextDevice = top.integer("next_device", 0);
    if (top.has("array_aliases")) {
      for (const auto& [name, aliases] : top.at("array_aliases").members())
        s.arrayAliases[name] = aliases.texts();
    }
    *state = std::move(s);
    return true;
  } catch (const std::exception& e) {
    *error = fileError(path, e);
    return false;
  }
}

bool saveJobState(const std::string& path, const JobState& state, std::string* error) {
  json records = json::array();
  for (const auto& r : state.records) records.push_back(recordToJson(r));
  json j{{"records", records}, {"device_names", state.deviceNames}, {"next_device", state.nextDevice},
         {"array_aliases", state.arrayAliases}};
  // Writing PATH.tmp and then renaming it means the state file is replaced only after the whole
  // text has been written and the stream checked.
  const std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << j.dump(2) << "\n";
    if (!out) {
      *error = "cannot write " + tmp;
      return false;
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    *error = "cannot replace " + path;
    return false;
  }
  return true;
}

}  // namespace kxsnap
