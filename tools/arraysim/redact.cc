#include "redact.h"

#include <cctype>

#include "params.h"

namespace arraysim {

namespace {

constexpr char kTokenKey[] = "api_token";
constexpr char kMask[] = "***";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// End of the JSON string literal that opens at `at` (one past its closing
// quote, or the text's end), its content decoded into `decoded` as far as
// a key comparison needs: \uXXXX below 0x80 becomes its byte.
size_t scanString(const std::string& text, size_t at, std::string* decoded) {
  decoded->clear();
  size_t i = at + 1;
  while (i < text.size() && text[i] != '"') {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      *decoded += text[i++];
      continue;
    }
    char e = text[i + 1];
    i += 2;
    if (e != 'u') {
      *decoded += e;
      continue;
    }
    unsigned code = 0;
    bool hex = i + 4 <= text.size();
    for (size_t k = 0; hex && k < 4; ++k) {
      int d = hexValue(text[i + k]);
      hex = d >= 0;
      code = code * 16 + static_cast<unsigned>(d < 0 ? 0 : d);
    }
    if (hex) i += 4;
    *decoded += hex && code < 0x80 ? static_cast<char>(code) : '?';
  }
  return i < text.size() ? i + 1 : i;
}

size_t skipSpace(const std::string& text, size_t i) {
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  return i;
}

// End of the JSON value that starts at `at`: a string, a bracketed value
// (strings inside it skipped) or a bare word.
size_t scanValue(const std::string& text, size_t at) {
  std::string ignored;
  if (at >= text.size()) return at;
  if (text[at] == '"') return scanString(text, at, &ignored);
  if (text[at] == '{' || text[at] == '[') {
    size_t depth = 0, i = at;
    while (i < text.size()) {
      char c = text[i];
      if (c == '"') {
        i = scanString(text, i, &ignored);
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if ((c == '}' || c == ']') && --depth == 0) return i + 1;
      ++i;
    }
    return i;
  }
  size_t i = at;
  while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']' &&
         !std::isspace(static_cast<unsigned char>(text[i]))) {
    ++i;
  }
  return i;
}

// Every member named api_token, wherever it stands, gets "***" as value.
std::string redactJsonMembers(const std::string& text) {
  std::string out, key;
  size_t copied = 0, i = 0;
  while (i < text.size()) {
    if (text[i] != '"') {
      ++i;
      continue;
    }
    size_t end = scanString(text, i, &key);
    size_t colon = skipSpace(text, end);
    i = end;
    if (key != kTokenKey || colon >= text.size() || text[colon] != ':') continue;
    size_t value = skipSpace(text, colon + 1);
    size_t value_end = scanValue(text, value);
    out.append(text, copied, value - copied);
    out += "\"***\"";
    copied = i = value_end;
  }
  if (copied == 0) return text;
  out.append(text, copied, std::string::npos);
  return out;
}

// "a=b&c=d" with the value of every pair whose decoded name is api_token
// masked.
std::string redactPairs(const std::string& text) {
  if (text.find('=') == std::string::npos) return text;
  std::string out;
  bool first = true;
  for (const auto& item : splitList(text, '&')) {
    if (!first) out += '&';
    first = false;
    size_t eq = item.find('=');
    if (eq != std::string::npos && percentDecode(item.substr(0, eq), true) == kTokenKey) {
      out += item.substr(0, eq + 1) + kMask;
    } else {
      out += item;
    }
  }
  return out;
}

}  // namespace

std::string redactBody(const std::string& body) { return redactPairs(redactJsonMembers(body)); }

std::string redactTarget(const std::string& target) {
  size_t q = target.find('?');
  if (q == std::string::npos) return target;
  return target.substr(0, q + 1) + redactPairs(target.substr(q + 1));
}

std::string maskLiterals(std::string text, const std::vector<std::string>& secrets) {
  for (const auto& secret : secrets) {
    if (secret.empty()) continue;
    for (size_t pos = text.find(secret); pos != std::string::npos;
         pos = text.find(secret, pos + sizeof kMask - 1)) {
      text.replace(pos, secret.size(), kMask);
    }
  }
  return text;
}

}  // namespace arraysim
