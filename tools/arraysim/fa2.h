// FlashArray REST 2.x on the same state as REST 1.x. Changes go through the
// 1.x resource families (so an object made over one protocol is the same
// object over the other, with the same rules and texts); listings are
// read from the state and answered as 2.x "items" pages.
#ifndef ARRAYSIM_FA2_H_
#define ARRAYSIM_FA2_H_

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "dispatch.h"
#include "handlers.h"

namespace arraysim {

// A request under /api/2.N/ (seg without the version): login and logout
// with the api-token and x-auth-token headers, then the collections.
Reply fa2Rest(SimArray& arr, Fleet& fleet, const Incoming& in, std::vector<std::string> seg,
              Params params);

// {"errors": [{"context", "message"}]}; HTTP 400 unless told.
Reply fa2Error(const std::string& message, const std::string& context, int status = 400);

// One page of items: `limit` (default the array's page size) from the
// offset the continuation token names; the token of the next page, or null.
Reply fa2Page(const nlohmann::json& items, const Params& p, int page_size);
// The same over `total` items made one by one, only those of the page.
Reply fa2Page(size_t total, const Params& p, int page_size,
              const std::function<nlohmann::json(size_t)>& item);

// {"items": items} (answers of POST and PATCH).
Reply fa2Items(const nlohmann::json& items);

// Runs a 1.x family with these segments and parameters. Its error list
// comes back as a 2.x error with the same status; a success as it was.
Reply via1(Call& c, Reply (*family)(Call&), const std::string& method,
           std::vector<std::string> seg, const nlohmann::json& params);

// {"name": name} or {"name": null} for an empty name.
nlohmann::json nameRef(const std::string& name);

// The names a parameter lists (comma-separated), percent-decoded.
std::vector<std::string> names(const Params& p, const char* key);

// The pod part of "POD::NAME", or empty.
std::string podOf(const std::string& name);

// Milliseconds left before a destroyed object goes, or null.
nlohmann::json remainingMs(bool destroyed, int64_t destroyed_at_seconds);

// The collections.
Reply fa2Volumes(Call& c);          // volumes
Reply fa2VolumeSnapshots(Call& c);  // volume-snapshots
Reply fa2Hosts(Call& c);            // hosts
Reply fa2Connections(Call& c);      // connections
Reply fa2Ports(Call& c);            // ports
Reply fa2Arrays(Call& c);           // arrays
Reply fa2Pods(Call& c);             // pods
Reply fa2PGroups(Call& c);          // protection-groups[/volumes|/targets]
Reply fa2PgSnaps(Call& c);          // protection-group-snapshots

// POST connections naming one host or host group and several volumes: each
// volume connected as the one-volume form does, all or none (a failure
// undoes the ones made and answers that volume's error).
Reply fa2ConnectMany(Call& c);
// The connection rows the listing answers for the names p gives.
nlohmann::json fa2ConnectionRows(const ArrayState& st, const Params& p);

}  // namespace arraysim

#endif  // ARRAYSIM_FA2_H_
