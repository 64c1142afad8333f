// Request bodies come from anyone on loopback: they are parsed as JSON only
// when their nesting stays shallow, so that no body can exhaust a worker
// thread's stack in the parser or in the destruction of the document.
#ifndef ARRAYSIM_BODY_JSON_H_
#define ARRAYSIM_BODY_JSON_H_

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace arraysim {

// Deeper bodies are treated as not being JSON. REST bodies nest three or
// four levels; fault-rule lists two.
constexpr size_t kMaxBodyDepth = 64;

// The deepest nesting of arrays and objects in `text`, brackets inside JSON
// strings not counted. Linear, without recursion.
size_t jsonNestingDepth(std::string_view text);

// json::parse without exceptions; a discarded value when `text` is not
// JSON or nests deeper than kMaxBodyDepth.
nlohmann::json parseBodyJson(const std::string& text);

}  // namespace arraysim

#endif  // ARRAYSIM_BODY_JSON_H_
