#pragma once
// The pictures of the program's buttons, drawn here rather than taken from the
// desktop's icon theme, so that every button has its own recognisable picture
// on every desktop (also without any theme) and no two roles share one.

#include <QIcon>

namespace quarnel {

enum class TButtonPicture {
  Ok,             // a green check mark: OK, Yes, confirm
  No,             // a red cross: No
  Stop,           // a red stop sign: cancel, abort
  Retry,          // a blue circular arrow: retry
  Ignore,         // a grey arrow jumping a bar: ignore, go on
  RemoteSupport,  // a screen with a headset: remote support
  Exit,           // a dark red power symbol: end the program
  Print,          // a printer
  Update,         // a green arrow into a tray: bring up to date
  Rebuild,        // two blue arrows in a circle: build anew
  CreateTables,   // a table with a green plus: create tables
  RepairTables,   // a table with an orange wrench: adapt the structure
  Settings,       // a grey gear: configuration
};

// The picture, drawn for the common sizes.
QIcon ButtonPicture(TButtonPicture picture);

}  // namespace quarnel
