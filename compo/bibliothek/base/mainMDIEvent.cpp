/*
 * Creates and frees the globals MDIAlter and MDI_DebugEx; initializing first finalizes, and
 * finalizing nulls each pointer, so a repeated call never deletes twice.
 */
#include "mainMDIEvent.h"

#include <QObject>
#include <QWidget>
#include <utility>

namespace quarnel {

TMDIAlter* MDIAlter = nullptr;
TDebugEx* MDI_DebugEx = nullptr;

TMDIAlter::TMDIAlter() : FAlterList(std::make_unique<TAlterList>()) {}

TMDIAlter::~TMDIAlter() = default;

void mainMDIEvent_Initialize() {
  mainMDIEvent_Finalize();
  MDIAlter = new TMDIAlter();
  MDI_DebugEx = new TDebugEx("MDI");
}

void mainMDIEvent_Finalize() {
  delete std::exchange(MDIAlter, nullptr);
  delete std::exchange(MDI_DebugEx, nullptr);
}

}  // namespace quarnel
