// The model's record: capacities honoured, too-small answers, binding,
// failure knobs and the log.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "FakeHost.h"

namespace {

using kxtest::FakeOSUtil;
using kxtest::FakeSnapInfo;

constexpr char kGuard = '\x5a';

// A buffer with guard bytes after the capacity handed to the getter.
struct GuardedBuffer {
  // The whole string starts as guard bytes, capacity inside plus 16 after, so capacity 7 gives 23
  // bytes with indices 7 to 22 as the guard zone. Bytes inside the capacity also start as guard,
  // which lets a test see whether the getter wrote byte 0.
  explicit GuardedBuffer(size_t capacity) : capacity(capacity), bytes(capacity + 16, kGuard) {}
  // Checks only the bytes from capacity onward; any that changed means the getter wrote past the
  // length it was handed.
  bool guardIntact() const {
    for (size_t i = capacity; i < bytes.size(); ++i)
      if (bytes[i] != kGuard) return false;
    return true;
  }
  size_t capacity;
  std::string bytes;
  char* data() { return &bytes[0]; }
};

// Pairs a way to store text with the getter that reads it back through a char buffer and a short
// length. This lets one set of tests run against each of these getters.
struct ShortGetterCase {
  const char* name;
  std::function<void(FakeSnapInfo&, const std::string&)> set;
  std::function<int(FakeSnapInfo&, char*, short*)> get;
};

// The getMetadata case stores and reads type 6. Its knob test fails it by the plain name
// "getMetadata", while the metadata test below uses the typed form "getMetadata:6".
const ShortGetterCase kShortGetters[] = {
    {"getSnapUUID", [](FakeSnapInfo& r, const std::string& t) { r.state().snapUUID = t; },
     [](FakeSnapInfo& r, char* b, short* l) { return r.getSnapUUID(b, l); }},
    {"getArrayInfo", [](FakeSnapInfo& r, const std::string& t) { r.state().arrayInfo = t; },
     [](FakeSnapInfo& r, char* b, short* l) { return r.getArrayInfo(b, l); }},
    {"getHostIdentifier", [](FakeSnapInfo& r, const std::string& t) { r.setHostIdentifier(t); },
     [](FakeSnapInfo& r, char* b, short* l) { return r.getHostIdentifier(b, l); }},
    {"getSourceDeviceName", [](FakeSnapInfo& r, const std::string& t) { r.setSourceDevice(t); },
     [](FakeSnapInfo& r, char* b, short* l) { return r.getSourceDeviceName(b, l); }},
    {"getSnapDeviceName",
     [](FakeSnapInfo& r, const std::string& t) { r.state().snapDeviceName = t; },
     [](FakeSnapInfo& r, char* b, short* l) { return r.getSnapDeviceName(b, l); }},
    {"getMetadata", [](FakeSnapInfo& r, const std::string& t) { r.setMeta(6, t); },
     [](FakeSnapInfo& r, char* b, short* l) { return r.getMetadata(6, b, l); }},
};

// Lets gtest print a case by its name instead of dumping the bytes of the std::function members.
void PrintTo(const ShortGetterCase& c, std::ostream* os) { *os << c.name; }

class ShortGetterTest : public ::testing::TestWithParam<ShortGetterCase> {};

// "abcdef" is 6 characters and needs 7 bytes with its NUL, so a capacity of exactly 7 is the
// smallest that copies.
TEST_P(ShortGetterTest, CopiesWhenTextAndNulFit) {
  FakeSnapInfo record;
  GetParam().set(record, "abcdef");
  GuardedBuffer buf(7);
  short len = 7;
  EXPECT_EQ(GetParam().get(record, buf.data(), &len), 0);
  EXPECT_STREQ(buf.data(), "abcdef");
  EXPECT_TRUE(buf.guardIntact());
}

// One byte short: the answer is 2, len is raised to the 7 bytes needed, only byte 0 is written
// (cleared), and the guard stays intact.
TEST_P(ShortGetterTest, ShortCapacityAnswersSizeNeededWithoutOverrun) {
  FakeSnapInfo record;
  GetParam().set(record, "abcdef");
  GuardedBuffer buf(6);
  short len = 6;
  EXPECT_EQ(GetParam().get(record, buf.data(), &len), 2);
  EXPECT_EQ(len, 7);
  EXPECT_EQ(buf.bytes[0], '\0');
  EXPECT_TRUE(buf.guardIntact());
}

// The buffer is prefilled with 'x' so the test can show that a knob-forced failure still clears
// byte 0.
TEST_P(ShortGetterTest, KnobMakesItFail) {
  FakeSnapInfo record;
  GetParam().set(record, "abc");
  record.failOn(GetParam().name);
  char buf[16];
  std::memset(buf, 'x', sizeof buf);
  short len = sizeof buf;
  EXPECT_EQ(GetParam().get(record, buf, &len), 1);
  EXPECT_EQ(buf[0], '\0');
}

TEST_P(ShortGetterTest, NullBufferOrLengthFails) {
  FakeSnapInfo record;
  GetParam().set(record, "abc");
  char buf[16];
  short len = sizeof buf;
  EXPECT_EQ(GetParam().get(record, nullptr, &len), 1);
  EXPECT_EQ(GetParam().get(record, buf, nullptr), 1);
}

// Two forced too-small answers, each reporting one more than the length passed: 4095 becomes 4096,
// then 4096 becomes 4097. The count is then spent, but 4097 is more than the buffer holds, so len
// is reset to the real 4096 before the third call copies.
TEST_P(ShortGetterTest, ForcedTooSmallAnswersThenCopies) {
  FakeSnapInfo record;
  GetParam().set(record, "abc");
  record.state().tooSmall[GetParam().name] = 2;
  char buf[4096];
  short len = 4095;
  EXPECT_EQ(GetParam().get(record, buf, &len), 2);
  EXPECT_EQ(len, 4096);
  EXPECT_EQ(GetParam().get(record, buf, &len), 2);
  EXPECT_EQ(len, 4097);
  len = 4096;
  EXPECT_EQ(GetParam().get(record, buf, &len), 0);
  EXPECT_STREQ(buf, "abc");
}

// Names each instance after its case, for example
// Getters/ShortGetterTest.CopiesWhenTextAndNulFit/getSnapUUID.
INSTANTIATE_TEST_SUITE_P(Getters, ShortGetterTest, ::testing::ValuesIn(kShortGetters),
                         [](const auto& info) { return std::string(info.param.name); });

// Nothing of type 6 is stored yet, so the short getter answers 1.
TEST(ModelSnapInfoTest, MetadataMissingTypedKnobAndSharedLargeStore) {
  FakeSnapInfo record;
  char buf[64];
  short len = sizeof buf;
  EXPECT_EQ(record.getMetadata(6, buf, &len), 1);

  // A value stored through setMetadataLarge is read back by the short getter, so both work on one
  // store.
  EXPECT_EQ(record.setMetadataLarge(61, "3"), 0);
  EXPECT_EQ(record.getMetadata(61, buf, &len), 0);
  EXPECT_STREQ(buf, "3");
  std::string text;
  // Unlike the buffer getters, getMetadataString answers 1 alongside the text it found.
  EXPECT_EQ(record.getMetadataString(61, text), 1);
  EXPECT_EQ(text, "3");
  // After a null is stored for type 61, getMetadataLargeString answers 0.
  EXPECT_EQ(record.setMetadataLarge(61, nullptr), 0);
  EXPECT_EQ(record.getMetadataLargeString(61, text), 0);

  record.setMeta(6, "a");
  record.setMeta(82, "b");
  // The typed knob fails type 6 only; type 82 still reads.
  record.failOn("getMetadata:6");
  EXPECT_EQ(record.getMetadata(6, buf, &len), 1);
  EXPECT_EQ(record.getMetadata(82, buf, &len), 0);
  record.failOn("setMetadataLarge");
  // A failed setMetadataLarge stores nothing, as hasMeta shows.
  EXPECT_EQ(record.setMetadataLarge(91, "x"), 1);
  EXPECT_FALSE(record.hasMeta(91));
}

// The large getter takes an int length and answers 1, not 2, when the buffer is too small. 100
// characters need 101 bytes, so len becomes 101, and that returned 101 is exactly the second
// buffer's capacity.
TEST(ModelSnapInfoTest, LargeGetterHonoursIntCapacity) {
  FakeSnapInfo record;
  record.setMeta(91, std::string(100, 'q'));
  GuardedBuffer buf(50);
  int len = 50;
  EXPECT_EQ(record.getMetadataLarge(91, buf.data(), &len), 1);
  EXPECT_EQ(len, 101);
  EXPECT_TRUE(buf.guardIntact());
  GuardedBuffer big(101);
  EXPECT_EQ(record.getMetadataLarge(91, big.data(), &len), 0);
  EXPECT_EQ(std::string(big.data()), std::string(100, 'q'));
  EXPECT_TRUE(big.guardIntact());
}

TEST(ModelSnapInfoTest, ConfigLookups) {
  FakeSnapInfo record;
  record.setConfig("SMCONFIG_NAME_REMOTE_SNAP_PX", "proxy1");
  record.setConfig("SMCONFIG_NAME_RETRY", 7);
  char buf[64];
  int len = sizeof buf;
  EXPECT_EQ(record.getConfigString("SMCONFIG_NAME_REMOTE_SNAP_PX", buf, &len), 0);
  EXPECT_STREQ(buf, "proxy1");
  std::memset(buf, 'x', sizeof buf);
  // An unset key still answers 0 but clears the 'x'-filled buffer to an empty string. The int
  // lookup of an unset key answers 1 instead.
  EXPECT_EQ(record.getConfigString("UNSET", buf, &len), 0);
  EXPECT_STREQ(buf, "");
  int value = 0;
  EXPECT_EQ(record.getConfigInt("SMCONFIG_NAME_RETRY", &value), 0);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(record.getConfigInt("UNSET", &value), 1);
  record.failOn("getConfigInt:SMCONFIG_NAME_RETRY");
  EXPECT_EQ(record.getConfigInt("SMCONFIG_NAME_RETRY", &value), 1);
  // "proxy1" needs 7 bytes, so a length of 3 answers 2 with len raised to 7.
  len = 3;
  EXPECT_EQ(record.getConfigString("SMCONFIG_NAME_REMOTE_SNAP_PX", buf, &len), 2);
  EXPECT_EQ(len, 7);
}

TEST(ModelSnapInfoTest, BindingThroughRegistry) {
  // The record is reached through the util, which also holds the array registry that
  // setArrayIdentity binds against.
  FakeOSUtil util(1);
  const int id = util.addArray("fa1", "fa1-info", {"fa1.example"});
  FakeSnapInfo& record = util.record(0);
  EXPECT_LT(record.getArrayId(), 0);
  char buf[64];
  short len = sizeof buf;
  // An unbound record has a negative id, and with no info of its own getArrayInfo fails.
  EXPECT_EQ(record.getArrayInfo(buf, &len), 1);  // unbound and no info

  EXPECT_EQ(record.setArrayIdentity("unknown|x"), 1);
  EXPECT_LT(record.getArrayId(), 0);
  // Binds because the identity carries "fa1.example", a name the array was added with. After
  // binding, array info comes from the registry and the identity is kept verbatim.
  EXPECT_EQ(record.setArrayIdentity("other|fa1.example"), 0);
  EXPECT_EQ(record.getArrayId(), id);
  EXPECT_EQ(record.getArrayInfo(buf, &len), 0);
  EXPECT_STREQ(buf, "fa1-info");
  EXPECT_EQ(record.state().arrayIdentity, "other|fa1.example");
}

TEST(ModelSnapInfoTest, BinderOverridesRegistry) {
  FakeSnapInfo record;
  // The binder's return value becomes the array id; -1 makes setArrayIdentity answer 1 and leave
  // the record unbound.
  record.setBinder([](kxhost::ModelSnapInfo&, const std::string& identity) {
    return identity == "yes" ? 42 : -1;
  });
  EXPECT_EQ(record.setArrayIdentity("no"), 1);
  EXPECT_EQ(record.setArrayIdentity("yes"), 0);
  EXPECT_EQ(record.getArrayId(), 42);
}

// A failed setStatus stores nothing and a failed getStatus answers 0; a
// throwing failure throws from the named call only, and the host's own
// binding is no call of the plug-in.
TEST(ModelSnapInfoTest, StatusFailuresThrowingCallsAndTheHostsOwnBinding) {
  FakeOSUtil util(1);
  const int id = util.addArray("fa1", "fa1-info", {});
  FakeSnapInfo& record = util.record(0);
  record.setStatus(5);
  record.failOn("setStatus");
  record.setStatus(6);
  EXPECT_EQ(record.state().status, 5);
  record.failOn("getStatus");
  EXPECT_EQ(record.getStatus(), 0);

  // Throwing knobs are per call, and setMetadata's is per type, so type 7 is unaffected.
  record.state().failing.addThrowing("setMetadata:6");
  record.state().failing.addThrowing("setArrayIdentity");
  EXPECT_THROW(record.setMetadata(6, "x"), kxhost::HostCallThrew);
  EXPECT_EQ(record.setMetadata(7, "y"), 0);
  EXPECT_THROW(record.setArrayIdentity("fa1"), kxhost::HostCallThrew);
  // With no host names registered, the bare array name "fa1" is what binds.
  EXPECT_EQ(record.bindIdentity("fa1"), 0);
  EXPECT_EQ(record.getArrayId(), id);
}

TEST(ModelSnapInfoTest, InquiryPagesPaddedOrAbsent) {
  FakeSnapInfo record;
  // A page never set reads as null.
  EXPECT_EQ(record.getInquiryData(0x83), nullptr);
  record.setInquiry(0, {'a', 'b'});
  const unsigned char* page = record.getInquiryData(0);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page[0], 'a');
  // Only two bytes were set, yet byte 254 reads 0, so a stored page is padded with zeros to at
  // least 255 bytes.
  EXPECT_EQ(page[254], 0);
  record.failOn("getInquiryData:0");
  EXPECT_EQ(record.getInquiryData(0), nullptr);
}

TEST(ModelSnapInfoTest, FlagsValuesAndSimpleState) {
  FakeSnapInfo record;
  record.setDeviceFlags(0x1000000);
  record.setDeviceFlags(0x8000000);
  // Flags are a bitmask: clearing 0x1000000 leaves only 0x8000000 set.
  record.clearDeviceFlags(0x1000000);
  EXPECT_EQ(record.getDeviceFlags(), 0x8000000u);
  record.setJobFlags(0x8000);
  EXPECT_TRUE(record.hasJobFlag(0x8000));
  EXPECT_FALSE(record.hasJobFlag(0x1000));
  int v = 0;
  EXPECT_EQ(record.getValue(KXSO::GET_VALUE_VANTOR_NUMBER, &v), 1);
  record.setValueOf(KXSO::GET_VALUE_VANTOR_NUMBER, 9);
  EXPECT_EQ(record.getValue(KXSO::GET_VALUE_VANTOR_NUMBER, &v), 0);
  EXPECT_EQ(v, 9);
  std::string list, esx;
  // getRdmDeviceInfo answers 0 until hasRdmInfo is set, then 1 with the stored pair.
  EXPECT_EQ(record.getRdmDeviceInfo(list, esx), 0);
  record.state().hasRdmInfo = true;
  record.state().rdm = {"d1,d2", "esx1"};
  EXPECT_EQ(record.getRdmDeviceInfo(list, esx), 1);
  EXPECT_EQ(esx, "esx1");
  record.setErrorInfo(60001, "boom");
  // Each setErrorInfo replaces the previous code and message.
  record.setErrorInfo(0, "");
  EXPECT_EQ(record.errorCode(), 0);
  EXPECT_EQ(record.errorMessage(), "");
}

TEST(ModelSnapInfoTest, LogKeepsLevelContextAndFormattedText) {
  FakeSnapInfo record;
  record.logMessage(1, "Executing in local mode.");
  record.logWithContext(2, "ctx", "value [%d] [%s]", 5, "x");
  ASSERT_EQ(record.logLines().size(), 2u);
  EXPECT_FALSE(record.logLines()[0].withContext);
  EXPECT_EQ(record.logLines()[1].level, 2);
  EXPECT_EQ(record.logLines()[1].context, "ctx");
  EXPECT_EQ(record.logLines()[1].text, "value [5] [x]");
  EXPECT_TRUE(record.hasLog("[5]"));
  EXPECT_FALSE(record.hasLog("[6]"));
  EXPECT_EQ(record.logText(), "Executing in local mode.\nvalue [5] [x]\n");
  // Counts lines, not occurrences: "e" appears twice in the first line and once in the second, yet
  // the answer is 2.
  EXPECT_EQ(record.logCount("e"), 2u);
}

}  // namespace
