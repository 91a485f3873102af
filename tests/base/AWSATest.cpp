// The cosine tables filled at start.

#include <gtest/gtest.h>

#include <cmath>

#include "AWSA.h"

namespace quarnel {
namespace {

TEST(AWSATest, StartFillsBothTablesAndClearsTheFlag) {
  TestDataLoaded = true;
  AWSA_Initialize();
  EXPECT_FALSE(TestDataLoaded);
  struct Case {
    int i, j;
    float cos16, cos17;
  };
  const Case cases[] = {
      {0, 0, 1.0f, 1.0f},
      {0, 1, 0.99518473f, 0.99573418f},     // cos(pi/32), cos(pi/34)
      {0, 16, 0.0f, 0.09226836f},           // cos(pi/2), cos(16pi/34)
      {1, 16, 0.0f, -0.27366299f},          // cos(48pi/32), cos(48pi/34)
      {18, 18, -0.83146961f, 0.27366299f},  // k = 666: cos(666pi/32), cos(666pi/34)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "i=" << c.i << " j=" << c.j);
    EXPECT_NEAR(CosTab16[c.i][c.j], c.cos16, 1e-6);
    EXPECT_NEAR(CosTab17[c.i][c.j], c.cos17, 1e-6);
  }
}

}  // namespace
}  // namespace quarnel
