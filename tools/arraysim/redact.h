// Keeping API tokens out of the request log. A token can reach the array
// as the value of "api_token" in a JSON body (the key possibly written with
// escapes, "api\u005ftoken"), in a form body or in the query string (the
// name possibly percent-encoded, "api%5Ftoken"). Every form is masked with
// "***"; the rest of the text stays byte for byte. Linear scanners, no
// regular expressions: a hostile body must not cost more than its length.
#ifndef ARRAYSIM_REDACT_H_
#define ARRAYSIM_REDACT_H_

#include <string>
#include <vector>

namespace arraysim {

// The body with every "api_token" value masked, both as JSON members (at
// any depth, whatever the value) and as form pairs.
std::string redactBody(const std::string& body);

// The raw request target with the value of every api_token query pair
// masked.
std::string redactTarget(const std::string& target);

// `text` with every occurrence of each non-empty secret replaced by "***".
std::string maskLiterals(std::string text, const std::vector<std::string>& secrets);

}  // namespace arraysim

#endif  // ARRAYSIM_REDACT_H_
