// The script-variable stores: reads outside a list, integer parsing, the
// cursor clamp and the bit string's size.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "SimStrList.h"

namespace quarnel {
namespace {

TSimStrList StrList(const std::vector<std::string>& entries) {
  TSimStrList list;
  for (const std::string& e : entries) list.Add(e);
  return list;
}

TSimIntList IntList(int def, const std::vector<std::string>& entries) {
  TSimIntList list(def);
  for (const std::string& e : entries) list.Add(e);
  return list;
}

TEST(SimStrListTest, GetStringIsEmptyOutsideTheList) {
  const TSimStrList list = StrList({"a", "", "c"});
  const struct {
    int index;
    const char* text;
  } cases[] = {{-1, ""}, {0, "a"}, {1, ""}, {2, "c"}, {3, ""}, {INT32_MIN, ""}, {INT32_MAX, ""}};
  for (const auto& c : cases) EXPECT_EQ(list.GetString(c.index), c.text) << c.index;
  EXPECT_EQ(TSimStrList().GetString(0), "");
}

TEST(SimStrListTest, FirstResetsTheCursor) {
  TSimStrList list = StrList({"x", "y"});
  EXPECT_EQ(list.InternIterator(), 0);
  list.SetIterator(1);
  EXPECT_EQ(list.First(), "x");
  EXPECT_EQ(list.InternIterator(), 0);

  TSimStrList empty;
  empty.SetIterator(3);
  EXPECT_EQ(empty.First(), "");
  EXPECT_EQ(empty.IteratorPos, 0);
}

TEST(SimStrListTest, SetIteratorClampsIntoTheListForBothListKinds) {
  const struct {
    int count;
    int position;
    int cursor;
  } cases[] = {
      {3, 5, 2},         {3, 3, 2},  {3, 2, 2},  {3, 1, 1},  {3, 0, 0},         {3, -3, 0},
      {3, INT32_MIN, 0}, {0, 0, -1}, {0, 5, -1}, {0, -3, 0}, {1, INT32_MAX, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " entries, position " << c.position);
    TSimStrList strings;
    TSimIntList ints(7);
    for (int i = 0; i < c.count; ++i) {
      strings.Add(std::to_string(i));
      ints.Add(std::to_string(i));
    }
    strings.SetIterator(c.position);
    ints.SetIterator(c.position);
    EXPECT_EQ(strings.InternIterator(), c.cursor);
    EXPECT_EQ(ints.InternIterator(), c.cursor);
  }
}

TEST(SimIntListTest, GetIntegerReadsDecimalIntegersElseTheDefault) {
  const struct {
    const char* entry;
    int value;
  } cases[] = {
      {"12", 12},
      {"0", 0},
      {"-5", -5},
      {"+5", 5},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"12a", -1},
      {"a12", -1},
      {"", -1},
      {"-", -1},
      {"+", -1},
      {"--5", -1},
      {"+-5", -1},
      {" 12", -1},
      {"12 ", -1},
      {"1.5", -1},
      {"$1F", -1},
      {"0x1F", -1},
      {"2147483648", -1},
      {"-2147483649", -1},
      {"99999999999999999999999", -1},
  };
  for (const auto& c : cases) {
    const TSimIntList list = IntList(-1, {c.entry});
    EXPECT_EQ(list.GetInteger(0), c.value) << '"' << c.entry << '"';
  }
}

TEST(SimIntListTest, OutsideTheListAndFirstGiveTheDefault) {
  const TSimIntList list = IntList(42, {"1", "2"});
  EXPECT_EQ(list.GetInteger(-1), 42);
  EXPECT_EQ(list.GetInteger(2), 42);
  EXPECT_EQ(list.GetInteger(1), 2);

  TSimIntList empty(-1);
  EXPECT_EQ(empty.First(), -1);
  EXPECT_EQ(empty.InternIterator(), 0);

  TSimIntList filled = IntList(0, {"x", "8"});
  filled.SetIterator(1);
  EXPECT_EQ(filled.First(), 0);  // "x" is no integer
  EXPECT_EQ(filled.InternIterator(), 0);
}

TEST(SimBitsTest, CountBelowOneGives64ClearedBits) {
  const struct {
    int count;
    int bits;
  } cases[] = {{0, 64}, {-1, 64}, {INT32_MIN, 64}, {1, 1}, {63, 63}, {64, 64}, {200, 200}};
  for (const auto& c : cases) {
    const TSimBits b(c.count);
    EXPECT_EQ(b.Fcount, c.bits) << c.count;
    EXPECT_EQ(b.FBits, std::string(static_cast<size_t>(c.bits), '0')) << c.count;
  }
}

TEST(SimBitsTest, ResizeClearsEarlierBits) {
  TSimBits b(8);
  b.FBits = "10110011";
  b.resize(4);
  EXPECT_EQ(b.Fcount, 4);
  EXPECT_EQ(b.FBits, "0000");
  b.FBits = "1111";
  b.resize(0);
  EXPECT_EQ(b.Fcount, 64);
  EXPECT_EQ(b.FBits, std::string(64, '0'));
}

TEST(SimIntTest, HoldsA64BitValue) {
  EXPECT_EQ(TSimInt(0).FIdx, 0);
  EXPECT_EQ(TSimInt(INT64_MIN).FIdx, INT64_MIN);
  EXPECT_EQ(TSimInt(int64_t{1} << 40).FIdx, int64_t{1} << 40);
}

}  // namespace
}  // namespace quarnel
