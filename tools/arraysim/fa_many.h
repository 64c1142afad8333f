// Requests that name many objects at once: the connection lists of REST
// 1.x (host?connect=true, hgroup?connect=true) and the REST 2.x writes with
// a list of names (disconnect, destroy, eradicate). A write checks every
// name before it changes anything, so a refused one changes nothing.
#ifndef ARRAYSIM_FA_MANY_H_
#define ARRAYSIM_FA_MANY_H_

#include "handlers.h"

namespace arraysim {

// True, with *r the answer, when c (REST 1.x, path without the version) is
// one of the connection lists.
bool fa1ManyNames(Call& c, Reply* r);
// True, with *r the answer, when c (REST 2.x, path without the version)
// is a write with more than one name.
bool fa2ManyNames(Call& c, Reply* r);

}  // namespace arraysim

#endif  // ARRAYSIM_FA_MANY_H_
