// The process-wide decimal separator after the start.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

#include "ST_RECHT.h"

namespace quarnel {
namespace {

TEST(ST_RECHTTest, StartLeavesTheDecimalSeparatorAPointAndTheCounterAtZero) {
  // Whatever numeric locale the process had, number formatting uses "." after the start.
  ASSERT_NE(std::setlocale(LC_NUMERIC, "C.UTF-8"), nullptr);
  OcrStatistik = 7;
  ST_RECHT_Initialize();
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", 1.5);
  EXPECT_EQ(std::string(text), "1.50");
  EXPECT_EQ(OcrStatistik, 0);
}

}  // namespace
}  // namespace quarnel
