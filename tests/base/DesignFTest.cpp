// The designer unit's program folder over start and exit.

#include <gtest/gtest.h>

#include "DesignF.h"
#include "TestSupport.h"
#include "cvIO.h"

namespace quarnel {
namespace {

TEST(DesignFTest, KVAPathIsTheProgramFolderBetweenStartAndExit) {
  EXPECT_EQ(KVAPath, ".\\");
  test::TempDir dir;
  SetExecutablePathForTesting(dir.str());
  DesignF_Initialize();
  EXPECT_EQ(KVAPath, dir.str() + "/");
  DesignF_Finalize();
  EXPECT_EQ(KVAPath, "");
  SetExecutablePathForTesting("");
}

}  // namespace
}  // namespace quarnel
