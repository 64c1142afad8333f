/*
 * Table-driven checks for the text helpers in RestText.h: percent-encoding array names for URLs,
 * escaping JSON strings, masking secrets in log text, and cutting long log text without splitting
 * a secret. Each test walks an array of input/output rows. It streams the input into the failure
 * message, so a failing row names itself.
 */
#include "RestText.h"

#include <gtest/gtest.h>

namespace {

// Letters, digits, '-', '_', '.' and ':' pass through. Every other byte becomes %XX with
// upper-case hex, including '%', '/', control bytes and bytes above 0x7F, each encoded on its own.
// Without this, "a&names=b" would add a second names parameter to the query.
TEST(UrlEncodeName, KeepsArrayNameCharactersAndEncodesEverythingElse) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"vol-01_a.SP-2-7-1700000000", "vol-01_a.SP-2-7-1700000000"},
      {"pod1::vol", "pod1::vol"},
      {"a b", "a%20b"},
      {"a&names=b", "a%26names%3Db"},
      {"x#y?z", "x%23y%3Fz"},
      {"100%", "100%25"},
      {"q\"'", "q%22%27"},
      {std::string("c\x01\x7f", 3), "c%01%7F"},
      {"\xc3\xa9", "%C3%A9"},
      {"a/b", "a%2Fb"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(urlEncodeName(c.in), c.out) << c.in;
}

TEST(JsonEscape, EscapesQuotesBackslashesAndControlBytes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain-name", "plain-name"},
      {"a\"b", "a\\\"b"},
      {"a\\b", "a\\\\b"},
      {"t\tn\nr\r", "t\\tn\\nr\\r"},
      {std::string("\x01\x1f", 2), "\\u0001\\u001f"},
      {"\xc3\xa9/", "\xc3\xa9/"},
      {"\", \"evil", "\\\", \\\"evil"},
  };
  for (const Case& c : cases) EXPECT_EQ(jsonEscape(c.in), c.out) << c.in;
}

// Each occurrence becomes four asterisks, whatever the secret's length, so two adjacent copies
// give eight. An empty secret matches nothing and leaves the text unchanged.
TEST(MaskSecrets, ReplacesEveryOccurrenceOfEachSecret) {
  std::string token = "T0K3N", password = "pw", none;
  EXPECT_EQ(maskSecrets("a T0K3N b T0K3NT0K3N pw", {&token, &password, &none}),
            "a **** b ******** ****");
  EXPECT_EQ(maskSecrets("nothing here", {&none}), "nothing here");
}

TEST(CutForLog, KeepsShortTextsAndCutsLongOnesWithoutSplittingASecret) {
  std::string token = "SECRET", session = "T3", none;
  struct Case {
    std::string text;
    size_t limit;
    std::string out;
  };
  // Trace of the second moved cut: in "abSECRET3cdef" with limit 7, the cut falls inside SECRET
  // (bytes 2 to 7) and moves to 8. Byte 8 is inside "T3" (bytes 7 to 8), so the cut moves to 9. If
  // the moved cut reaches the end, as with "abcSECRET", no suffix is added.
  const Case cases[] = {
      {"0123456789", 10, "0123456789"},
      {"0123456789", 4, "0123... [10 bytes in all]"},
      {"0123456789", 0, "... [10 bytes in all]"},
      // A secret across the cut is kept whole, so that masking finds it.
      {"abSECRETcdef", 4, "abSECRET... [12 bytes in all]"},
      // The moved cut may fall inside another secret: it moves again.
      {"abSECRET3cdef", 7, "abSECRET3... [13 bytes in all]"},
      {"abcSECRET", 5, "abcSECRET"},
      // A secret that starts at the cut is left out whole.
      {"abcdSECRET", 4, "abcd... [10 bytes in all]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cutForLog(c.text, c.limit, {&token, &session, &none}), c.out)
        << c.text << " / " << c.limit;
  }
}

}  // namespace
