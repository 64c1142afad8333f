/*
 * Keeps the live and destroyed volume lists read under one prefix and answers any longer prefix
 * from them, so many clone lookups on one array need a single read. keep must run before covers
 * can be true, and select and live are only meaningful for prefixes covers accepts. madeLive and
 * removed change the kept lists as the client creates, recovers, destroys or eradicates volumes,
 * so later answers match the array without reading it again.
 */
#include "CloneListing.h"

#include <algorithm>

void CloneListing::keep(const std::string& prefix, std::vector<VolumeInfo> live,
                        std::vector<VolumeInfo> destroyed) {
  kept_ = true;
  prefix_ = prefix;
  live_ = std::move(live);
  destroyed_ = std::move(destroyed);
}

void CloneListing::clear() {
  kept_ = false;
  prefix_.clear();
  live_.clear();
  destroyed_.clear();
}

// A prefix is answered when it starts with the kept one: with "c-" kept, "c-vol1" is covered and
// "c" is not.
bool CloneListing::covers(const std::string& prefix) const {
  return kept_ && prefix.compare(0, prefix_.size(), prefix_) == 0;
}

void CloneListing::select(const std::string& prefix, bool destroyed,
                          std::vector<VolumeInfo>& out) const {
  // Keeps the listing order, as the array's own prefix filter would return it.
  for (const VolumeInfo& v : destroyed ? destroyed_ : live_)
    if (v.getName().compare(0, prefix.size(), prefix) == 0) out.push_back(v);
}

void CloneListing::madeLive(const std::string& name, const std::string& serial) {
  // A name outside the kept prefix could never be selected from these lists, so nothing changes.
  if (!kept_ || name.compare(0, prefix_.size(), prefix_) != 0) return;
  auto named = [&name](const VolumeInfo& v) { return v.getName() == name; };
  // The name is taken out of both lists before it is appended, so it appears once and comes last
  // in the live list.
  destroyed_.erase(std::remove_if(destroyed_.begin(), destroyed_.end(), named), destroyed_.end());
  live_.erase(std::remove_if(live_.begin(), live_.end(), named), live_.end());
  live_.emplace_back(name, serial);
}

const VolumeInfo* CloneListing::live(const std::string& name) const {
  for (const VolumeInfo& v : live_)
    if (v.getName() == name) return &v;
  return nullptr;
}

void CloneListing::removed(const std::string& name, bool eradicated) {
  if (!kept_ || name.compare(0, prefix_.size(), prefix_) != 0) return;
  auto named = [&name](const VolumeInfo& v) { return v.getName() == name; };
  auto it = std::find_if(live_.begin(), live_.end(), named);
  // A destroyed volume moves to the destroyed list; an eradicated one leaves both lists.
  if (it != live_.end() && !eradicated) destroyed_.push_back(*it);
  if (it != live_.end()) live_.erase(it);
  if (eradicated)
    destroyed_.erase(std::remove_if(destroyed_.begin(), destroyed_.end(), named), destroyed_.end());
}
