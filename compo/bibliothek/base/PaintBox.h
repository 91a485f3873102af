#pragma once
// The product family's drawing box. In this program only its start does
// anything: it registers the eraser cursor of the drawing box.

namespace quarnel {

// The screen cursor number of the eraser (ScreenCursors.h).
inline constexpr int crEraser = 1;

// Start: when the program holds a built-in resource "ERASER" that reads as a
// picture, registers it as screen cursor crEraser, its hot spot in the middle.
// This program holds no such resource, so the cursor stays the default arrow;
// a missing or unreadable resource is not an error. Needs a GUI application.
// The unit has no exit work.
void PaintBox_Initialize();

}  // namespace quarnel
