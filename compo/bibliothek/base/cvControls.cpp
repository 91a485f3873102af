/*
 * Turns off parent-background painting on each panel among the form's owned components, so that
 * each panel paints its own colour.
 */
#include "cvControls.h"

#include "Components.h"
#include "StdCtrls.h"

namespace quarnel {

void SetBackGround(QWidget* form) {
  for (QObject* component : OwnedComponents(form))
    if (auto* panel = qobject_cast<TPanel*>(component)) panel->setParentBackground(false);
}

}  // namespace quarnel
