// Closing the communication link at exit.

#include <gtest/gtest.h>

#include <memory>

#include "Pars_Com.h"

namespace quarnel {
namespace {

TEST(Pars_ComTest, CloseClearsTheFlagAndFreesAnObjectOnlyWhenOneExists) {
  struct Case {
    bool withObject;
    bool answer;
  };
  for (const Case& c : {Case{false, false}, Case{true, true}}) {
    SCOPED_TRACE(c.withObject);
    COM_KommunikationOffen = true;
    if (c.withObject) tmpCC = std::make_unique<TComCom>();
    EXPECT_EQ(PROD_COM_CLOSE(), c.answer);
    EXPECT_FALSE(COM_KommunikationOffen);
    EXPECT_EQ(tmpCC, nullptr);
  }
}

}  // namespace
}  // namespace quarnel
