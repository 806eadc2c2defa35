/*
 * Checks the case-blind compare, prefix and search helpers; only ASCII letters fold, so "Ctrl+" in
 * "a<ctrl>+CTRL+" is first found at 8, since "ctrl>" does not match.
 */
#include "text/text_case.h"

#include <gtest/gtest.h>

using namespace loomway;

TEST(TextCase, OnlyAsciiLettersFoldCase) {
  EXPECT_TRUE(SameText("Host", "hOST"));
  EXPECT_FALSE(SameText("Host", "Hos"));
  EXPECT_FALSE(SameText("\xc4", "\xe4")); // bytes above ASCII never fold
  EXPECT_FALSE(SameText("@", "`"));
  EXPECT_TRUE(StartsWithText("Shift+F5", "SHIFT+"));
  EXPECT_FALSE(StartsWithText("Shi", "Shift+"));
  EXPECT_EQ(FindText("a<ctrl>+CTRL+", "Ctrl+"), 8u);
  EXPECT_EQ(FindText("abc", ""), 0u);
  EXPECT_EQ(FindText("ab", "abc"), std::string_view::npos);
}
