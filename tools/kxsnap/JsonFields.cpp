/*
 * Implements Field's checked readers. Each reader first checks the JSON kind it needs, and any
 * failure throws a FieldError whose text starts with the member's dotted path, e.g.
 * "devices[2].volume". Child Fields extend that path as at, items and members descend. The parse
 * helpers turn the library's parse errors into the same FieldError.
 */
#include "JsonFields.h"

#include "NearestName.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstdlib>

namespace kxsnap {

using nlohmann::json;

namespace {

// Names a value's kind for "must be X, not Y" messages, e.g. "must be a text, not a number".
std::string kindOf(const json& j) {
  switch (j.type()) {
    case json::value_t::null: return "null";
    case json::value_t::object: return "an object";
    case json::value_t::array: return "a list";
    case json::value_t::string: return "a text";
    case json::value_t::boolean: return "true or false";
    default: return j.is_number() ? "a number" : "a value";
  }
}

// "[json.exception.parse_error.101] parse error at line 2, ..." without
// the library's tag.
std::string withoutTag(const std::string& what) {
  // rfind at position 0 is a prefix test; a text without the tag passes through as is.
  if (what.rfind("[json.exception.", 0) != 0) return what;
  size_t end = what.find("] ");
  return end == std::string::npos ? what : what.substr(end + 2);
}

}  // namespace

void Field::fail(const std::string& what) const {
  // An empty path stands for the whole document, so the message is left bare.
  throw FieldError(path_.empty() ? what : path_ + ": " + what);
}

void Field::expect(bool ok, const char* kind) const {
  if (!ok) fail(std::string("must be ") + kind + ", not " + kindOf(*value_));
}

void Field::allowOnly(const std::vector<std::string>& known) const {
  expect(value_->is_object(), "an object");
  for (auto it = value_->begin(); it != value_->end(); ++it) {
    if (std::find(known.begin(), known.end(), it.key()) != known.end()) continue;
    // Throws on the first unknown key in the object's iteration order, using that key's own path.
    Field(it.value(), path_.empty() ? it.key() : path_ + "." + it.key())
        .fail("unknown member (nearest known: \"" + kxtools::nearestName(it.key(), known) + "\")");
  }
}

bool Field::has(const char* key) const {
  expect(value_->is_object(), "an object");
  auto it = value_->find(key);
  // A null member counts as absent, so the keyed readers return their default for "x": null.
  return it != value_->end() && !it->is_null();
}

Field Field::at(const char* key) const {
  expect(value_->is_object(), "an object");
  std::string path = path_.empty() ? key : path_ + "." + key;
  // Unlike has, at returns a member that is present but null; its typed reader then fails with
  // "must be ..., not null".
  auto it = value_->find(key);
  if (it == value_->end()) throw FieldError(path + ": missing");
  return Field(*it, path);
}

std::vector<Field> Field::items() const {
  expect(value_->is_array(), "a list");
  std::vector<Field> out;
  for (size_t i = 0; i < value_->size(); ++i) {
    out.emplace_back((*value_)[i], path_ + "[" + std::to_string(i) + "]");
  }
  return out;
}

std::vector<std::pair<std::string, Field>> Field::members() const {
  expect(value_->is_object(), "an object");
  std::vector<std::pair<std::string, Field>> out;
  for (auto it = value_->begin(); it != value_->end(); ++it) {
    const std::string path = path_.empty() ? it.key() : path_ + "." + it.key();
    out.emplace_back(it.key(), Field(it.value(), path));
  }
  return out;
}

std::string Field::text() const {
  expect(value_->is_string(), "a text");
  return value_->get<std::string>();
}

int Field::integer() const {
  expect(value_->is_number_integer(), "an integer");
  // The range is checked before get<int>, which would narrow without complaint: 3000000000 fails
  // as "out of range" instead of wrapping. Unsigned values need only the upper bound.
  const bool fits = value_->is_number_unsigned()
                        ? value_->get<uint64_t>() <= INT_MAX
                        : value_->get<int64_t>() <= INT_MAX && value_->get<int64_t>() >= INT_MIN;
  if (!fits) fail("out of range: " + value_->dump());
  return value_->get<int>();
}

bool Field::boolean() const {
  expect(value_->is_boolean(), "true or false");
  return value_->get<bool>();
}

uint64_t Field::unsignedNumber() const {
  // A negative JSON integer is not unsigned, so it reaches the failure for values that are not
  // text.
  if (value_->is_number_unsigned()) return value_->get<uint64_t>();
  if (!value_->is_string()) {
    fail("must be a non-negative integer or a text of one, not " + kindOf(*value_));
  }
  const std::string s = value_->get<std::string>();
  errno = 0;
  char* end = nullptr;
  // Base 0 means "16", "0x10" and also "020" (read as octal) all give 16.
  unsigned long long v = std::strtoull(s.c_str(), &end, 0);
  // strtoull skips leading spaces and accepts a minus sign by negating, so both are refused here.
  // *end catches trailing text, and ERANGE catches values too large for unsigned long long.
  if (s.empty() || s[0] == '-' || s[0] == ' ' || *end != '\0' || errno == ERANGE) {
    fail("not a number: \"" + s + "\"");
  }
  return v;
}

std::vector<std::string> Field::texts() const {
  std::vector<std::string> out;
  for (const Field& f : items()) out.push_back(f.text());
  return out;
}

std::string Field::text(const char* key, const std::string& otherwise) const {
  return has(key) ? at(key).text() : otherwise;
}

int Field::integer(const char* key, int otherwise) const {
  return has(key) ? at(key).integer() : otherwise;
}

bool Field::boolean(const char* key, bool otherwise) const {
  return has(key) ? at(key).boolean() : otherwise;
}

uint64_t Field::unsignedNumber(const char* key, uint64_t otherwise) const {
  return has(key) ? at(key).unsignedNumber() : otherwise;
}

std::vector<std::string> Field::texts(const char* key) const {
  return has(key) ? at(key).texts() : std::vector<std::string>();
}

std::string fileError(const std::string& file, const std::exception& e) {
  return file + ": " + e.what();
}

int parseInteger(const std::string& text, const std::string& what, int base) {
  errno = 0;
  char* end = nullptr;
  // The same whole-text rule as unsignedNumber, plus an int range check because long may be wider
  // than int. A leading minus is allowed here.
  long v = std::strtol(text.c_str(), &end, base);
  if (text.empty() || *end != '\0' || errno == ERANGE || v > INT_MAX || v < INT_MIN) {
    throw FieldError(what + ": not a number: \"" + text + "\"");
  }
  return static_cast<int>(v);
}

json parseJson(std::istream& in, bool comments) {
  try {
    // Arguments: no parser callback, exceptions on, and comments skipped only when allowed.
    return json::parse(in, nullptr, true, comments);
  } catch (const json::exception& e) {
    throw FieldError("not valid JSON: " + withoutTag(e.what()));
  }
}

json parseJson(const std::string& text) {
  try {
    return json::parse(text);
  } catch (const json::exception& e) {
    throw FieldError("not valid JSON: " + withoutTag(e.what()));
  }
}

}  // namespace kxsnap
