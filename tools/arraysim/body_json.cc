/*
 * Measures bracket nesting with a linear scan before handing the text to nlohmann's non-throwing
 * parser, so that bodies nested too deeply come back as a discarded value without ever being
 * parsed.
 */
#include "body_json.h"

#include <algorithm>

namespace arraysim {

size_t jsonNestingDepth(std::string_view text) {
  size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

nlohmann::json parseBodyJson(const std::string& text) {
  if (jsonNestingDepth(text) > kMaxBodyDepth) {
    return nlohmann::json(nlohmann::json::value_t::discarded);
  }
  return nlohmann::json::parse(text, nullptr, false);
}

}  // namespace arraysim
