// The live and the destroyed volumes under one name prefix, read once for a
// call that looks up the clones of many snapshots on one array. A longer
// prefix is answered as the array's prefix filter answers it: the volumes
// whose names start with it, in the order the array listed them.
#ifndef PURESTOR_CLONELISTING_H
#define PURESTOR_CLONELISTING_H

#include <string>
#include <vector>

#include "ArrayTypes.h"

class CloneListing {
 public:
  // Replaces what is kept with the two lists read under prefix.
  void keep(const std::string& prefix, std::vector<VolumeInfo> live,
            std::vector<VolumeInfo> destroyed);
  // Forgets the lists: every prefix is asked of the array again.
  void clear();
  // Whether prefix is answered from the kept lists.
  bool covers(const std::string& prefix) const;
  // Appends the kept volumes (live or destroyed) whose names start with
  // prefix. REQUIRES: covers(prefix).
  void select(const std::string& prefix, bool destroyed, std::vector<VolumeInfo>& out) const;
  // The live volume of that exact name, null when there is none.
  // REQUIRES: covers(name).
  const VolumeInfo* live(const std::string& name) const;
  // The client made or recovered the volume name: it is live now.
  void madeLive(const std::string& name, const std::string& serial);
  // The client destroyed (eradicate false) or eradicated the volume name.
  void removed(const std::string& name, bool eradicated);

 private:
  bool kept_ = false;
  std::string prefix_;
  std::vector<VolumeInfo> live_, destroyed_;
};

#endif  // PURESTOR_CLONELISTING_H
