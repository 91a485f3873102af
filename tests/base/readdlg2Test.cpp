// The scan dialog unit's start and exit: its own image-list form, and the scan
// folder emptied at exit.

#include <gtest/gtest.h>

#include <QPointer>

#include "TestSupport.h"
#include "UnitImages.h"
#include "readdlg2.h"
#include "rowFormJournal.h"

namespace quarnel {
namespace {

TEST(readdlg2Test, StartCreatesItsOwnHiddenFormAndExitFreesItAndEmptiesTheScanFolder) {
  test::EnsureQtApp();
  rowFormJournal_Initialize();
  ASSERT_EQ(readdlg2::FormImages, nullptr);
  readdlg2_Initialize();
  QPointer<TFormImages> form = readdlg2::FormImages;
  ASSERT_TRUE(form);
  EXPECT_NE(form.data(), rowFormJournal::FormImages) << "a second, separate form";
  EXPECT_EQ(form->objectName(), "FormImages");
  EXPECT_EQ(form->parent(), nullptr);
  EXPECT_FALSE(form->isVisible());

  sScanPathFromKVA = "C:\\scan\\";
  readdlg2_Finalize();
  EXPECT_FALSE(form) << "freed";
  EXPECT_EQ(readdlg2::FormImages, nullptr);
  EXPECT_EQ(sScanPathFromKVA, "");
  EXPECT_NE(rowFormJournal::FormImages, nullptr) << "the other unit's form is left alone";
  rowFormJournal_Finalize();
}

}  // namespace
}  // namespace quarnel
