/*
 * Pins the edge cases of the string helpers: a missing or empty delimiter, non-overlapping
 * matches, fields numbered from 1, and zero or high bytes kept as data.
 */
#include "text/text_helpers.h"

#include <gtest/gtest.h>

using namespace loomway;

TEST(TextHelpers, BeforeAfterBetween) {
  EXPECT_EQ(TextBefore("abc", "x"), "abc");
  EXPECT_EQ(TextAfter("abc", "x"), "");
  EXPECT_EQ(TextBefore("abc", ""), "abc");
  EXPECT_EQ(TextAfter("abc", ""), "");
  EXPECT_EQ(TextBefore("a--b--c", "--"), "a");
  EXPECT_EQ(TextAfter("a--b--c", "--"), "b--c");
  EXPECT_EQ(TextBetween("x[id]y", "[", "]"), "id");
  // With no closing "]" the text runs to the end.
  EXPECT_EQ(TextBetween("x[id", "[", "]"), "id");
}

TEST(TextHelpers, CountRemoveReplace) {
  // Matches do not overlap: "aaaa" holds two "aa" and "aaa" only one, and an empty pattern counts
  // zero.
  EXPECT_EQ(CountOccurrences("aaaa", "aa"), 2u);
  EXPECT_EQ(CountOccurrences("aaa", "aa"), 1u);
  EXPECT_EQ(CountOccurrences("abc", ""), 0u);
  EXPECT_EQ(RemoveChars("a\r\nb\rc\n", "\r\n"), "abc");
  EXPECT_EQ(ReplaceText("aXbXc", "X", ""), "abc");
  EXPECT_EQ(ReplaceText("abcab", "abc", "Z"), "Zab");
  EXPECT_EQ(ReplaceText("aa", "a", "aa"), "aaaa"); // replaced text is not scanned again
  EXPECT_EQ(ReplaceText("", "a", "b"), "");
  EXPECT_EQ(RemoveChars(std::string("a\0b", 3), std::string(1, '\0')), "ab");
  EXPECT_EQ(RemoveChars("\x9F"
                        "a\x9B"
                        "b\xFF",
                        "\x9B\x9F"),
            "ab\xFF"); // bytes above 0x7F
}

TEST(TextHelpers, Fields) {
  struct Case {
    const char *text;
    char delim;
    int n;
    const char *field;
  };
  // Fields count from 1; field 0, a NUL delimiter or a field past the last one gives an empty
  // string.
  const Case cases[] = {
      {"x;y z", ';', 1, "x"}, {"x;y z", ';', 2, "y z"}, {"x;y z", ';', 3, ""}, {"x;;z", ';', 2, ""},
      {"", ';', 1, ""},       {"abc", '\0', 1, ""},     {"abc", ';', 0, ""},   {"abc", ';', 1, "abc"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(GetField(c.text, c.delim, c.n), c.field) << c.text << " field " << c.n;
}

TEST(TextHelpers, ReplaceFields) {
  EXPECT_EQ(ReplaceField("a|b|c|d", '|', 2, "X"), "a|X|c|d");
  // The last field comes back with a trailing delimiter, and a field past the end gives an empty
  // string instead of growing the text.
  EXPECT_EQ(ReplaceField("a|b|c|d", '|', 4, "X"), "a|b|c|X|");
  EXPECT_EQ(ReplaceField("a|b|c|d", '|', 5, "X"), "");
  EXPECT_EQ(ReplaceField("a|b|c|d", '|', 1, "X"), "X|b|c|d");
  EXPECT_EQ(ReplaceField("abc", '|', 1, "X"), "X|");
  EXPECT_EQ(ReplaceField("", '|', 1, "X"), "");
  EXPECT_EQ(ReplaceField("a|b", '\0', 1, "X"), "");
}
