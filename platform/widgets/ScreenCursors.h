#pragma once
// The screen's cursor table: a program registers a cursor of its own once
// under a number, and its widgets then name the cursor by that number. A number
// without a registered cursor gives the default arrow. Main thread only.

#include <QCursor>

namespace quarnel {

QCursor ScreenCursor(int index);
// Registers `cursor` under `index`, replacing what was registered there.
void SetScreenCursor(int index, const QCursor& cursor);

}  // namespace quarnel
