/*
 * Registers the built-in "ERASER" picture as the eraser screen cursor at start; when the resource
 * is missing or unreadable, the cursor is left as it was.
 */
#include "PaintBox.h"

#include <QPixmap>

#include "ResourceRegistry.h"
#include "ScreenCursors.h"

namespace quarnel {

void PaintBox_Initialize() {
  const std::optional<std::string_view> eraser = FindBuiltinResource("ERASER");
  if (!eraser) return;
  QPixmap picture;
  if (!picture.loadFromData(reinterpret_cast<const uchar*>(eraser->data()),
                            static_cast<uint>(eraser->size())))
    return;
  SetScreenCursor(crEraser, QCursor(picture));
}

}  // namespace quarnel
