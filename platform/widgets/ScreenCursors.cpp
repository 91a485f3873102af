/*
 * Keeps registered cursors in a static map keyed by number. An unregistered number yields the
 * arrow cursor, and registering again replaces the entry.
 */
#include "ScreenCursors.h"

#include <map>

namespace quarnel {
namespace {

std::map<int, QCursor>& Cursors() {
  static std::map<int, QCursor> cursors;
  return cursors;
}

}  // namespace

QCursor ScreenCursor(int index) {
  const auto it = Cursors().find(index);
  return it != Cursors().end() ? it->second : QCursor(Qt::ArrowCursor);
}

void SetScreenCursor(int index, const QCursor& cursor) { Cursors().insert_or_assign(index, cursor); }

}  // namespace quarnel
