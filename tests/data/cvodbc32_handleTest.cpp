#include "cvodbc32_handle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quarnel::test {
namespace {

// What was given back, in order: "free <n>" or "close <n>".
std::vector<std::string> g_Given;

SQLHANDLE H(std::intptr_t n) { return reinterpret_cast<SQLHANDLE>(n); }
std::string N(SQLHANDLE h) { return std::to_string(reinterpret_cast<std::intptr_t>(h)); }
void Free(SQLHANDLE h) noexcept { g_Given.push_back("free " + N(h)); }
void Close(SQLHANDLE h) noexcept { g_Given.push_back("close " + N(h)); }

class ODBCHandleTest : public ::testing::Test {
 protected:
  void SetUp() override { g_Given.clear(); }
};

// Every handle is given back exactly once, by the call in force when it goes,
// whichever owner holds it by then.
TEST_F(ODBCHandleTest, EachHandleIsGivenBackOnceByItsLastOwner) {
  {
    TODBCHandle a(H(1), &Free);
    TODBCHandle b(H(2), &Free);
    TODBCHandle moved(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(moved.get(), H(1));
    b = std::move(moved);  // b's own handle goes now
    EXPECT_EQ(g_Given, std::vector<std::string>{"free 2"});
    b.setFree(&Close);  // a connection that connected
    b = std::move(b);   // assigning an owner to itself keeps the handle
    EXPECT_EQ(b.get(), H(1));
    TODBCHandle empty(nullptr, &Free);
    TODBCHandle kept(H(3), &Free);
    SQLHANDLE mine = kept.release();
    EXPECT_EQ(mine, H(3));
  }
  EXPECT_EQ(g_Given, (std::vector<std::string>{"free 2", "close 1"}));

  TODBCHandle early(H(4), &Free);
  early.reset();
  early.reset();
  EXPECT_EQ(g_Given, (std::vector<std::string>{"free 2", "close 1", "free 4"}));
}

}  // namespace
}  // namespace quarnel::test
