/*
 * Checks TStringEx::InString, a search from a 1-based start position that returns the match
 * position or 0. It also checks that the global instance, with tab settings 8 and a space, exists
 * only between Initialize and Finalize.
 */
#include "o_StringEx.h"

#include <gtest/gtest.h>

namespace quarnel {
namespace {

TEST(o_StringEx, InString) {
  const TStringEx s;
  struct Case {
    int pos;
    std::string_view str, search;
    bool caseSensitive;
    int expected;
  } cases[] = {
      {-5, "abcabc", "C", false, 3}, {4, "abcabc", "c", true, 6}, {1, "abcabc", "C", true, 0},
      {7, "abc", "a", false, 0},     {3, "abc", "c", true, 3},    {4, "abc", "c", true, 0},
      {1, "abc", "", true, 0},       {1, "", "a", true, 0},       {2, "xA\xE4", "\xC4", false, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(s.InString(c.pos, c.str, c.search, c.caseSensitive), c.expected) << c.str << " " << c.pos;
}

TEST(o_StringEx, GlobalLivesBetweenStartAndExit) {
  o_StringEx_Initialize();
  ASSERT_NE(stringEx, nullptr);
  EXPECT_EQ(stringEx->iTabSpace, 8);
  EXPECT_EQ(stringEx->cTabSpace, ' ');
  o_StringEx_Finalize();
  EXPECT_EQ(stringEx, nullptr);
}

}  // namespace
}  // namespace quarnel
