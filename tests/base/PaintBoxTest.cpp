// The drawing box's start: screen cursor 1 is the built-in picture "ERASER"
// when the program holds one, else the default arrow.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <optional>
#include <string>

#include "PaintBox.h"
#include "ResourceRegistry.h"
#include "ScreenCursors.h"
#include "TestSupport.h"

namespace quarnel {
namespace {

std::string PngPicture(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::black);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

TEST(PaintBoxTest, CursorOneIsTheEraserPictureWhenOneIsBuiltInElseTheArrow) {
  test::EnsureQtApp();
  const struct {
    const char* what;
    const char* name;                  // the resource's name, or null for none
    std::optional<std::string> bytes;  // its bytes
    bool picture;                      // whether cursor 1 is a 20 x 12 picture afterwards
  } cases[] = {
      {"no resource", nullptr, std::nullopt, false},
      {"a picture", "ERASER", PngPicture(20, 12), true},
      {"a picture, the name in other letter case", "eraser", PngPicture(20, 12), true},
      {"bytes that are no picture", "ERASER", std::string("not a picture"), false},
      {"an empty resource", "ERASER", std::string(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClearResourceOverrides();
    SetScreenCursor(1, QCursor(Qt::ArrowCursor));
    if (c.name) SetResourceOverride(c.name, *c.bytes);
    EXPECT_NO_THROW(PaintBox_Initialize());
    const QCursor cursor = ScreenCursor(1);
    if (c.picture) {
      EXPECT_EQ(cursor.shape(), Qt::BitmapCursor);
      EXPECT_EQ(cursor.pixmap().size(), QSize(20, 12));
      EXPECT_EQ(cursor.hotSpot(), QPoint(10, 6));
    } else {
      EXPECT_EQ(cursor.shape(), Qt::ArrowCursor);
    }
    EXPECT_EQ(ScreenCursor(2).shape(), Qt::ArrowCursor) << "no other number is touched";
  }
  ClearResourceOverrides();
}

}  // namespace
}  // namespace quarnel
