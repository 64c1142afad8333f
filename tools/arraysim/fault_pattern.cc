#include "fault_pattern.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

namespace arraysim {

namespace {

constexpr auto kFlags = std::regex::ECMAScript | std::regex_constants::__polynomial;

// The expanded size of a pattern, group by group: each atom counts one, a
// repetition multiplies the item before it. Saturates instead of
// overflowing.
class SizeScan {
 public:
  explicit SizeScan(const std::string& p) : p_(p) {}

  // False with `error` set when a limit is passed or a construct is refused.
  bool run(std::string* error) {
    groups_.push_back({});
    for (i_ = 0; i_ < p_.size();) {
      if (!step(error)) return false;
      if (groups_.back().size > FaultPattern::kMaxExpandedSize) {
        return fail(error, "the pattern expands beyond " +
                               std::to_string(FaultPattern::kMaxExpandedSize) + " atoms");
      }
    }
    return true;
  }

 private:
  struct Group {
    size_t size = 0;
    size_t last = 0;  // size of the item a quantifier would repeat
  };

  static bool fail(std::string* error, const std::string& why) {
    *error = "fault rule path refused: " + why;
    return false;
  }

  void atom(size_t length) {
    i_ += length;
    groups_.back().last = 1;
    groups_.back().size += 1;
  }

  void repeat(size_t times) {
    Group& g = groups_.back();
    size_t grown = g.last * times;
    if (times != 0 && grown / times != g.last) grown = SIZE_MAX / 2;
    g.size += grown - g.last;
    g.last = grown;
  }

  size_t classLength() const {
    size_t j = i_ + 1;
    if (j < p_.size() && p_[j] == '^') ++j;
    if (j < p_.size() && p_[j] == ']') ++j;
    while (j < p_.size() && p_[j] != ']') j += p_[j] == '\\' ? 2 : 1;
    return j + 1 - i_;
  }

  // "{n}", "{n,}" or "{n,m}": the count to expand by, 0 when it is no
  // repetition (a literal brace).
  size_t braceCount(size_t* length) const {
    size_t j = i_ + 1, first = 0, second = 0;
    bool digits = false, comma = false, more = false;
    for (; j < p_.size() && p_[j] != '}'; ++j) {
      char c = p_[j];
      if (c == ',' && !comma) {
        comma = true;
      } else if (std::isdigit(static_cast<unsigned char>(c))) {
        size_t& n = comma ? second : first;
        n = n > 100000 ? n : n * 10 + static_cast<size_t>(c - '0');
        digits = true;
        more |= comma;
      } else {
        return 0;
      }
    }
    if (j >= p_.size() || !digits) return 0;
    *length = j + 1 - i_;
    size_t count = comma && !more ? first + 1 : std::max(first, second);
    return count == 0 ? 1 : count;
  }

  bool openGroup(std::string* error) {
    if (p_.compare(i_, 3, "(?=") == 0 || p_.compare(i_, 3, "(?!") == 0) {
      return fail(error, "look-ahead is not supported");
    }
    if (groups_.size() > FaultPattern::kMaxNesting) {
      return fail(error, "groups nest deeper than " + std::to_string(FaultPattern::kMaxNesting));
    }
    groups_.push_back({});
    i_ += p_.compare(i_, 3, "(?:") == 0 ? 3 : 1;
    return true;
  }

  bool closeGroup(std::string* error) {
    if (groups_.size() < 2) return fail(error, "unbalanced ')'");
    size_t inner = groups_.back().size + 1;
    groups_.pop_back();
    groups_.back().size += inner;
    groups_.back().last = inner;
    ++i_;
    return true;
  }

  // "{n}", "{n,}", "{n,m}" repeat the item before; another brace is a
  // literal.
  void brace() {
    size_t length = 0, count = braceCount(&length);
    if (count == 0) return atom(1);
    repeat(count);
    i_ += length;
  }

  bool step(std::string* error) {
    switch (p_[i_]) {
      case '\\': atom(2); return true;
      case '[': atom(classLength()); return true;
      case '(': return openGroup(error);
      case ')': return closeGroup(error);
      case '|': groups_.back().last = 0; ++i_; return true;
      case '*':
      case '?': ++i_; return true;
      case '+': repeat(2); ++i_; return true;
      case '{': brace(); return true;
      default: atom(1); return true;
    }
  }

  const std::string& p_;
  size_t i_ = 0;
  std::vector<Group> groups_;
};

}  // namespace

bool FaultPattern::compile(const std::string& pattern, std::string* error) {
  if (pattern.size() > kMaxLength) {
    *error = "fault rule path refused: longer than " + std::to_string(kMaxLength) + " characters";
    return false;
  }
  if (!SizeScan(pattern).run(error)) return false;
  try {
    // Compiled alone first, so that the pattern is known to be balanced
    // before it is embedded.
    std::regex alone(pattern, kFlags);
    // One pass: regex_match over "anything, the pattern, anything" lets the
    // automaton try every start position at once, where regex_search would
    // start over at each.
    re_ = std::regex("[\\s\\S]*?(?:" + pattern + ")[\\s\\S]*", kFlags);
  } catch (const std::regex_error& e) {
    *error = std::string("bad fault rule path: ") + e.what();
    return false;
  }
  return true;
}

bool FaultPattern::foundIn(const std::string& target) const { return std::regex_match(target, re_); }

}  // namespace arraysim
