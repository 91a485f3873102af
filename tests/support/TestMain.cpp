// The main() of every test binary: Qt defaults to the offscreen platform before
// any Q*Application exists (test discovery also runs the binary), so no test
// needs a display.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", /*overwrite=*/0);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
