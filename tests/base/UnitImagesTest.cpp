// The image-list form: a hidden window without owner that holds four empty
// picture lists of the given sizes.

#include <gtest/gtest.h>

#include <QApplication>

#include "Components.h"
#include "TestSupport.h"
#include "UnitImages.h"

namespace quarnel {
namespace {

TEST(UnitImagesTest, TheFormIsHiddenWithoutOwnerAndHoldsFourEmptyListsOfTheirSizes) {
  test::EnsureQtApp();
  TFormImages form;
  EXPECT_EQ(form.objectName(), "FormImages");
  EXPECT_EQ(form.windowTitle(), "FormImages");
  EXPECT_EQ(form.font().family(), "Tahoma");
  EXPECT_EQ(form.parent(), nullptr);
  EXPECT_TRUE(form.isWindow());
  EXPECT_FALSE(form.isVisible());
  QApplication::processEvents();
  EXPECT_FALSE(form.isVisible()) << "nothing shows it";

  const struct {
    const char* name;
    TPngImageList* list;
    int size;
  } lists[] = {
      {"fIlMain_gross", form.fIlMain_gross, 72},
      {"fIlMain", form.fIlMain, 36},
      {"fIlmain_klein", form.fIlmain_klein, 24},
      {"filmain_designer", form.filmain_designer, 36},
  };
  for (const auto& l : lists) {
    SCOPED_TRACE(l.name);
    ASSERT_NE(l.list, nullptr);
    EXPECT_EQ(FindComponent(&form, l.name), l.list) << "a component of the form, by its name";
    EXPECT_EQ(l.list->Width(), l.size);
    EXPECT_EQ(l.list->Height(), l.size);
    EXPECT_EQ(l.list->Count(), 0) << "the product family's pictures are not part of this program";
  }
}

}  // namespace
}  // namespace quarnel
