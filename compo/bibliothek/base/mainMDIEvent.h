#pragma once
// The tracker of the product's child windows and the product's debug trace
// "MDI". This program has no child windows: the start section creates both
// objects, the trace stays switched off and nothing else uses them.

#include <QPointer>
#include <memory>
#include <vector>

#include "uhDebugEx.h"

class QObject;
class QWidget;

namespace quarnel {

// The child windows' change history; the list owns its entries.
using TAlterList = std::vector<std::unique_ptr<QObject>>;

class TMDIAlter {
 public:
  TMDIAlter();
  ~TMDIAlter();
  TMDIAlter(const TMDIAlter&) = delete;
  TMDIAlter& operator=(const TMDIAlter&) = delete;

  bool FIsTopButton = false;
  QPointer<QWidget> PanelForm;
  QPointer<QWidget> PanelButton;
  int FBackId = -1;
  int FActualId = -1;
  std::unique_ptr<TAlterList> FAlterList;
  QPointer<QWidget> FModalForm;
};

extern TMDIAlter* MDIAlter;
// Prefix "MDI", switched off; its creation makes the trace folder exist.
extern TDebugEx* MDI_DebugEx;

// Start: creates MDIAlter, then MDI_DebugEx. Exit: frees MDIAlter, then
// MDI_DebugEx (which writes its end line only when switched on).
void mainMDIEvent_Initialize();
void mainMDIEvent_Finalize();

}  // namespace quarnel
