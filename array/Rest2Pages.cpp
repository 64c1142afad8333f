/*
 * Reads a paged listing by calling get once per page, appending each answer's "items" to items and
 * passing the answer's continuation token back as a query parameter until an answer says nothing
 * remains. response is shared by every step: it holds each raw answer, and on a failure detected
 * here it holds the text made by errorOf.
 */
#include "Rest2Pages.h"

#include "RestJson.h"
#include "RestText.h"

std::string withQueryParam(const std::string& relative, const std::string& param) {
  // The separator depends on whether a query is already present, e.g. "volumes?limit=5" with "a=b"
  // gives "volumes?limit=5&a=b".
  return relative + (relative.find('?') == std::string::npos ? "?" : "&") + param;
}

bool readRest2Pages(const std::string& relative, int maxPages, const Rest2Get& get,
                    Rest2Error errorOf, jsonxx::Array& items, std::string& response) {
  std::string token;
  for (int page = 0; page < maxPages; ++page) {
    const std::string target =
        token.empty() ? relative
                      : withQueryParam(relative, "continuation_token=" + urlEncodeName(token));
    if (!get(target, response)) return false;
    jsonxx::Object answer;
    if (!answer.parse(response) || !answer.has<jsonxx::Array>("items")) return false;
    for (const jsonxx::Value& v : answer.get<jsonxx::Array>("items").values()) items << v;
    const std::string* next = stringMember(answer, "continuation_token");
    // A page without a token clears the old one, so a stale token is never sent again.
    token = next ? *next : std::string();
    // Without "more_items_remaining", a non-empty token alone means more pages follow.
    const bool more = answer.has<jsonxx::Boolean>("more_items_remaining")
                          ? answer.get<jsonxx::Boolean>("more_items_remaining")
                          : !token.empty();
    if (!more) return true;
    // With an empty token the next round would ask for the first page again.
    if (token.empty()) {
      response = errorOf("More items remain but the answer carries no continuation token.",
                         relative);
      return false;
    }
  }
  response = errorOf("Too many pages.", relative);
  return false;
}
