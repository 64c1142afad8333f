// Counting the devices in a pod and marking the primary and secondary
// sides, on records of the host model.
#include <gtest/gtest.h>

#include <utility>

#include "FakeHost.h"
#include "PureStorUtilsPods.h"

namespace {

// Of the three volumes, the two with a pod name before "::" are counted and "vol7" is not, so the
// count is 2.
TEST(PodCount, CountsPodVolumesAndNamesAnUnreadableRecord) {
  kxtest::FakeOSUtil util;
  const char* volumes[] = {"pod1::vol7", "vol7", "pod2::x"};
  for (const char* v : volumes)
    util.addRecord().setMeta(KXSO::SM_MDT_SNAP_UUID, std::string(v) + "|S");
  EXPECT_EQ(GetNumberOfDevicesInPod(util.records(), util.count()), 2);
  EXPECT_TRUE(util.record(0).hasLog("Device is in a Pod, volume [pod1::vol7]"));
  EXPECT_TRUE(util.record(1).hasLog("Device is not in a Pod, volume [vol7]"));
  // The fault makes reading record 1's type-6 metadata fail. The count then becomes -1, and the
  // index of that record is written through the out-parameter.
  util.record(1).failOn("getMetadata:6");
  // Preset to -1 so that reading 1 afterwards proves the call wrote it.
  short unreadable = -1;
  EXPECT_EQ(GetNumberOfDevicesInPod(util.records(), util.count(), &unreadable), -1);
  EXPECT_EQ(unreadable, 1);
  EXPECT_EQ(util.record(1).errorCode(), 0);  // only the caller reports
}

// Three cases: jobs on p with copies on q, the same swapped, and records spread over p, q and r.
// The swapped case expects the flag values to swap too, so the marks follow the arrays rather than
// the lists. The three-array case must return false and leave every flag at 0.
TEST(PodGrouping, MarksPrimaryAndSecondaryAndRefusesAThirdArray) {
  kxtest::FakeOSUtil util;
  for (const char* name : {"p", "q", "r"}) util.addArray(name, "{hostid:0}");
  const struct {
    std::vector<std::string> jobs, copies;
    bool grouped;
    std::vector<uint64_t> jobFlags, copyFlags;
  } cases[] = {
      {{"p", "p"}, {"q", "q"}, true, {0xC00000000, 0xC00000000}, {0x408000000, 0x408000000}},
      {{"q", "q"}, {"p", "p"}, true, {0x408000000, 0x408000000}, {0xC00000000, 0xC00000000}},
      {{"p", "q"}, {"q", "r"}, false, {0, 0}, {0, 0}},
  };
  for (const auto& c : cases) {
    // A fresh host per case over the shared arrays, so records of earlier cases do not pile up.
    kxtest::FakeOSUtil host(util.sharedArrays());
    std::vector<KXSO::SnapInfo*> jobs, copies;
    for (size_t i = 0; i < c.jobs.size(); ++i) {
      // For each index, one job record and one copy record are added, each bound to its named
      // array.
      for (auto [name, list] :
           {std::make_pair(c.jobs[i], &jobs), std::make_pair(c.copies[i], &copies)}) {
        kxtest::FakeSnapInfo& r = host.addRecord();
        r.setArrayIdentity(name.c_str());
        // Every record starts with only this flag set, so the expected values show how grouping
        // rewrote or cleared it.
        r.state().deviceFlags = KXSO::DEV_FLAG_SECONDARY_ARRAY_BOUND;
        list->push_back(&r);
      }
    }
    EXPECT_EQ(GroupDevicesByArray(jobs.data(), copies.data(), 2), c.grouped);
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(jobs[i]->getDeviceFlags(), c.jobFlags[i]) << c.jobs[i];
      EXPECT_EQ(copies[i]->getDeviceFlags(), c.copyFlags[i]) << c.copies[i];
    }
    // Only a refused grouping logs, and it logs on the first job record.
    if (!c.grouped) {
      EXPECT_TRUE(static_cast<kxtest::FakeSnapInfo*>(jobs[0])->hasLog(
          "Corrupt or unsupported configuration,More than two arrays involved in POD "
          "configuration"));
    }
  }
}

}  // namespace
