// The path pattern of a fault rule: an ECMAScript regular expression that
// any admin client may post, matched against every REST request target.
// What could take a worker's stack or unbounded time is refused when the
// rule is added: long or deeply nested patterns (the library compiles
// recursively), look-ahead and back-references (quadratic or exponential
// matching), and repetition counts that expand the automaton beyond a small
// size. What is accepted is matched by one pass over the target whose cost
// grows with the target's length times the pattern's expanded size.
#ifndef ARRAYSIM_FAULT_PATTERN_H_
#define ARRAYSIM_FAULT_PATTERN_H_

#include <cstddef>
#include <regex>
#include <string>

namespace arraysim {

class FaultPattern {
 public:
  static constexpr size_t kMaxLength = 512;
  static constexpr size_t kMaxNesting = 16;
  // Atoms after repetition counts are expanded ("a{3}" counts 3).
  static constexpr size_t kMaxExpandedSize = 1024;

  FaultPattern() = default;

  // Checks and compiles `pattern`; false with `error` set when it is
  // refused or malformed (this object is then unchanged).
  bool compile(const std::string& pattern, std::string* error);

  // Whether the pattern is found anywhere in `target` (regex_search
  // semantics: "^" and "$" anchor at the target's ends).
  bool foundIn(const std::string& target) const;

 private:
  std::regex re_;
};

}  // namespace arraysim

#endif  // ARRAYSIM_FAULT_PATTERN_H_
