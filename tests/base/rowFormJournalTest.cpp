// The row-form journal unit's image-list form over start and exit.

#include <gtest/gtest.h>

#include <QPointer>

#include "TestSupport.h"
#include "UnitImages.h"
#include "rowFormJournal.h"

namespace quarnel {
namespace {

TEST(rowFormJournalTest, StartCreatesAHiddenFormWithoutOwnerAndExitFreesIt) {
  test::EnsureQtApp();
  EXPECT_EQ(rowFormJournal::FormImages, nullptr);
  rowFormJournal_Initialize();
  // QPointer drops to null once the form object is deleted, so the check after Finalize proves
  // that the form was freed, not just that the global was cleared.
  QPointer<TFormImages> form = rowFormJournal::FormImages;
  ASSERT_TRUE(form);
  EXPECT_EQ(form->objectName(), "FormImages");
  EXPECT_EQ(form->parent(), nullptr);
  EXPECT_FALSE(form->isVisible());

  rowFormJournal_Finalize();
  EXPECT_FALSE(form) << "freed";
  EXPECT_EQ(rowFormJournal::FormImages, nullptr);
}

}  // namespace
}  // namespace quarnel
