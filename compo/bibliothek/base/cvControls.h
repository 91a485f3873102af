#pragma once
// Small helpers for forms.

class QWidget;

namespace quarnel {

// Every panel that the form owns paints its own colour instead of showing its
// parent's background.
void SetBackGround(QWidget* form);

}  // namespace quarnel
