// REST 2.x objects in the REST 1.x shape the FlashArray client reads.
#include "FlashArrayWire2.h"
#include "RestJson.h"
#include "RestText.h"

namespace rest2 {

namespace {

// Copies member from of item into out as to, when present.
void copy(const jsonxx::Object& item, const char* from, jsonxx::Object& out, const char* to) {
  if (const jsonxx::Value* v = memberValue(item, from)) out.import(to, *v);
}

// The name of a reference as a value: its text, or null.
jsonxx::Value refValue(const jsonxx::Object& item, const char* key) {
  const std::string* name = refName(item, key);
  return name ? jsonxx::Value(*name) : jsonxx::Value(jsonxx::Null());
}

jsonxx::Array bareWwns(const jsonxx::Object& item, const char* key) {
  jsonxx::Array out;
  if (!item.has<jsonxx::Array>(key)) return out;
  for (const jsonxx::Value& v : item.get<jsonxx::Array>(key).values()) {
    if (v.is<jsonxx::String>()) out << bareWwn(v.get<jsonxx::String>());
  }
  return out;
}

}  // namespace

std::string nameList(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ",") + urlEncodeName(n);
  return out;
}

std::string filterEq(const char* field, const std::string& value) {
  return urlEncodeName(std::string(field) + "='" + value + "'");
}

std::string errorList(const std::string& msg, const std::string& ctx) {
  jsonxx::Object error;
  error.import("msg", msg);
  error.import("ctx", ctx);
  jsonxx::Array list;
  list << error;
  return list.json();
}

const std::string* refName(const jsonxx::Object& item, const char* key) {
  if (!item.has<jsonxx::Object>(key)) return nullptr;
  return stringMember(item.get<jsonxx::Object>(key), "name");
}

std::string bareWwn(const std::string& wwn) {
  std::string out;
  for (char c : wwn) {
    if (c != ':') out += c;
  }
  return out;
}

jsonxx::Object volumeView(const jsonxx::Object& item) {
  jsonxx::Object out;
  copy(item, "name", out, "name");
  copy(item, "serial", out, "serial");
  copy(item, "provisioned", out, "size");
  copy(item, "created", out, "created");
  out.import("source", refValue(item, "source"));
  copy(item, "time_remaining", out, "time_remaining");
  return out;
}

jsonxx::Object hostView(const jsonxx::Object& item) {
  jsonxx::Object out;
  copy(item, "name", out, "name");
  copy(item, "iqns", out, "iqn");
  out.import("wwn", bareWwns(item, "wwns"));
  out.import("hgroup", refValue(item, "host_group"));
  return out;
}

jsonxx::Object portView(const jsonxx::Object& item) {
  jsonxx::Object out;
  copy(item, "name", out, "name");
  copy(item, "iqn", out, "iqn");
  if (const std::string* wwn = stringMember(item, "wwn")) out.import("wwn", bareWwn(*wwn));
  copy(item, "portal", out, "portal");
  return out;
}

jsonxx::Object arrayView(const jsonxx::Object& item) {
  jsonxx::Object out;
  copy(item, "name", out, "array_name");
  copy(item, "id", out, "id");
  copy(item, "version", out, "version");
  return out;
}

jsonxx::Object podView(const jsonxx::Object& item) {
  jsonxx::Object out;
  copy(item, "name", out, "name");
  jsonxx::Array members;
  if (item.has<jsonxx::Array>("arrays")) {
    for (const jsonxx::Value& v : item.get<jsonxx::Array>("arrays").values()) {
      if (!v.is<jsonxx::Object>()) continue;
      const jsonxx::Object& a = v.get<jsonxx::Object>();
      jsonxx::Object m;
      copy(a, "name", m, "name");
      copy(a, "id", m, "array_id");
      copy(a, "status", m, "status");
      copy(a, "mediator_status", m, "mediator_status");
      members << m;
    }
  }
  out.import("arrays", members);
  return out;
}

jsonxx::Object groupSnapView(const jsonxx::Object& item) {
  jsonxx::Object out;
  copy(item, "name", out, "name");
  out.import("source", refValue(item, "source"));
  copy(item, "created", out, "created");
  return out;
}

jsonxx::Array viewList(const jsonxx::Array& items,
                       jsonxx::Object (*view)(const jsonxx::Object&)) {
  jsonxx::Array out;
  for (const jsonxx::Value& v : items.values()) {
    if (v.is<jsonxx::Object>()) out << view(v.get<jsonxx::Object>());
  }
  return out;
}

}  // namespace rest2
