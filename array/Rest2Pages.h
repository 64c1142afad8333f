// A REST 2.x listing read page by page: each answer's "items" appended in
// order, the next page asked with the answer's "continuation_token" until
// none is left (or "more_items_remaining" is false).
#ifndef PURESTOR_REST2PAGES_H
#define PURESTOR_REST2PAGES_H

#include <functional>
#include <string>

#include "jsonxx.h"

// Sends one GET of target; false when the array refused it (response then
// holds the error answer, left as it is).
using Rest2Get = std::function<bool(const std::string& target, std::string& response)>;
// An error answer of one text and its context, in the caller's shape.
using Rest2Error = std::string (*)(const std::string& message, const std::string& context);

// false on a refused page, an answer without "items", a page saying more
// remain without a token, or more than maxPages pages (the last two with
// response made by errorOf).
bool readRest2Pages(const std::string& relative, int maxPages, const Rest2Get& get,
                    Rest2Error errorOf, jsonxx::Array& items, std::string& response);

// relative with one more query parameter.
std::string withQueryParam(const std::string& relative, const std::string& param);

#endif  // PURESTOR_REST2PAGES_H
