/*
 * Builds request text from array object names and keeps secrets out of log text. urlEncodeName
 * underlies both nameBatches and restPath. maskSecrets and cutForLog are meant to be used
 * together: the cut keeps whole secret occurrences, so masking the shortened text removes each
 * one.
 */
#include "RestText.h"

#include <cstdio>
#include <vector>

std::string urlEncodeName(const std::string& name) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(name.size());
  for (unsigned char c : name) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == '.' || c == ':';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high four bits give the first hex digit and the low four the second, e.g. a blank
      // (0x20) becomes "%20".
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

std::vector<std::string> nameBatches(const std::vector<std::string>& names, size_t maxLength) {
  std::vector<std::string> lists;
  std::string list;
  for (const std::string& raw : names) {
    const std::string name = urlEncodeName(raw);
    // A list is closed only when it already has a name, so a name longer than maxLength still gets
    // a list of its own. Example with maxLength 10: "abc,def" (7) plus "gh" gives 10 and stays,
    // while "ghi" would give 11 and starts a new list.
    if (!list.empty() && list.size() + 1 + name.size() > maxLength) {
      lists.push_back(list);
      list.clear();
    }
    list += (list.empty() ? "" : ",") + name;
  }
  if (!list.empty()) lists.push_back(list);
  return lists;
}

std::string restPath(const char* collection, const std::string& name, const char* query) {
  return std::string(collection) + "/" + urlEncodeName(name) + (query ? query : "");
}

std::string jsonEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

std::string maskSecrets(const std::string& text,
                        std::initializer_list<const std::string*> secrets) {
  std::string out = text;
  for (const std::string* secret : secrets) {
    if (secret == nullptr || secret->empty()) continue;
    size_t pos = 0;
    while ((pos = out.find(*secret, pos)) != std::string::npos) {
      out.replace(pos, secret->size(), "****");
      // The search resumes after the inserted "****", so that text is never searched again; a
      // secret such as "**" would otherwise be found inside it over and over.
      pos += 4;
    }
  }
  return out;
}

std::string cutForLog(const std::string& text, size_t limit,
                      std::initializer_list<const std::string*> secrets) {
  if (text.size() <= limit) return text;
  size_t cut = limit;
  // Repeats until no secret crosses the cut, because moving the cut past one secret can make
  // another secret cross the new cut.
  for (bool moved = true; moved;) {
    moved = false;
    for (const std::string* secret : secrets) {
      if (secret == nullptr || secret->empty()) continue;
      // Only occurrences that start in the last size-1 bytes before cut cross it. Example: cut 10
      // and a 4-byte secret give from 7; an occurrence at 8 covers bytes 8 to 11, so cut becomes
      // 12.
      size_t from = cut >= secret->size() ? cut - secret->size() + 1 : 0;
      for (size_t at = from; at < cut; ++at) {
        if (text.compare(at, secret->size(), *secret) == 0) {
          cut = at + secret->size();
          moved = true;
          break;
        }
      }
    }
  }
  // Moving the cut can reach the end of the text, which is then returned whole with no suffix.
  if (cut >= text.size()) return text;
  return text.substr(0, cut) + "... [" + std::to_string(text.size()) + " bytes in all]";
}

std::string vformatText(const char* fmt, va_list args) {
  if (fmt == nullptr) return std::string();
  va_list copy;
  // The measuring call consumes a va_list, so it works on a copy and args stays usable for the
  // real write.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  // An empty result and a format error (negative n) both give an empty string.
  if (n <= 0) return std::string();
  std::vector<char> buf(static_cast<size_t>(n) + 1);
  std::vsnprintf(buf.data(), buf.size(), fmt, args);
  return std::string(buf.data(), static_cast<size_t>(n));
}

std::string jsonNameList(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    out += "\"" + jsonEscape(names[i]) + (i + 1 < names.size() ? "\", " : "\" ");
  }
  return out;
}

void logMaskedV(KXSO::SnapInfo* logger, int level, const char* context,
                const std::string& secret, const char* fmt, va_list args) {
  if (logger == nullptr) return;
  // Formats first and masks afterwards, so a secret passed in the arguments is masked too; the
  // "%s" keeps a "%" in the text from being read as a format.
  std::string text = maskSecrets(vformatText(fmt, args), {&secret});
  logger->logWithContext(level, context, "%s", text.c_str());
}

std::string upperCaseAscii(std::string text) {
  for (char& c : text) {
    // Only ASCII letters change; bytes above 0x7F stay as they are.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}
