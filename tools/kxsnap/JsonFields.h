// Reading the JSON documents kxsnap takes in (job files, state files, the
// simulator's arrays.json and fabric view) with errors that say which
// member was wrong and how: "devices[2].device_flags: not a number: "0xZZ"",
// never a bare library text.
#ifndef KXSNAP_JSONFIELDS_H
#define KXSNAP_JSONFIELDS_H

#include <cstdint>
#include <istream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kxsnap {

// what(): "MEMBER: WHAT" (or "WHAT" for the whole document).
class FieldError : public std::runtime_error {
 public:
  explicit FieldError(const std::string& what) : std::runtime_error(what) {}
};

// One member of a document and its path from the document's top. Holds a
// reference: the document must outlive it. Every reader throws FieldError.
class Field {
 public:
  Field(const nlohmann::json& value, std::string path) : value_(&value), path_(std::move(path)) {}

  const nlohmann::json& json() const { return *value_; }
  const std::string& path() const { return path_; }

  // True when the member is present and not null. Precondition: an object
  // (checked).
  bool has(const char* key) const;
  // The member; FieldError when it is missing.
  Field at(const char* key) const;
  // The members of a list, in order.
  std::vector<Field> items() const;
  // The members of an object with their keys, in order.
  std::vector<std::pair<std::string, Field>> members() const;

  std::string text() const;
  int integer() const;
  bool boolean() const;
  // A non-negative integer, or a text of one (decimal, or hex with 0x).
  uint64_t unsignedNumber() const;
  std::vector<std::string> texts() const;

  // The member's value when present and not null, else `otherwise`.
  std::string text(const char* key, const std::string& otherwise) const;
  int integer(const char* key, int otherwise) const;
  bool boolean(const char* key, bool otherwise) const;
  uint64_t unsignedNumber(const char* key, uint64_t otherwise) const;
  std::vector<std::string> texts(const char* key) const;

  [[noreturn]] void fail(const std::string& what) const;
  // An object whose every member is among known; otherwise FieldError
  // naming the first other member and the known name nearest to it (a typo
  // is mended at once, it is not ignored).
  void allowOnly(const std::vector<std::string>& known) const;

 private:
  void expect(bool ok, const char* kind) const;

  const nlohmann::json* value_;
  std::string path_;
};

// "PATH: " + a FieldError's text.
std::string fileError(const std::string& file, const std::exception& e);

// An integer of the whole text (base as for strtol: 0 takes "0x83" too);
// FieldError naming `what` otherwise.
int parseInteger(const std::string& text, const std::string& what, int base = 10);

// The JSON of a file (with "//" comments when allowed) or of a text;
// FieldError with the line, column and what the parser found wrong when it
// is not JSON.
nlohmann::json parseJson(std::istream& in, bool comments);
nlohmann::json parseJson(const std::string& text);

}  // namespace kxsnap

#endif  // KXSNAP_JSONFIELDS_H
