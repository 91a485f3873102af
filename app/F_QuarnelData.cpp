#include "F_QuarnelData.h"

#include <QApplication>
#include <QStyle>
#include "StdCtrls.h"
#include "WidgetText.h"

namespace quarnel {

TData_Quarnel* Data_Quarnel = nullptr;

namespace {

constexpr const char* kImageIndexProperty = "ImageIndex";

struct TImageSource {
  int index;
  const char* themeName;            // the desktop's icon theme
  QStyle::StandardPixmap fallback;  // Qt's own image when the theme has none
};

// The images the windows use, by their index in the list.
constexpr TImageSource kImages[] = {
    {1, "application-exit", QStyle::SP_DialogCloseButton},
    {2, "dialog-cancel", QStyle::SP_DialogCancelButton},
    {4, "dialog-ok", QStyle::SP_DialogApplyButton},
    {9, "document-print", QStyle::SP_DialogSaveButton},
    {15, "system-software-update", QStyle::SP_ArrowUp},
    {16, "view-refresh", QStyle::SP_BrowserReload},
    {50, "document-new", QStyle::SP_FileDialogNewFolder},
    {52, "document-properties", QStyle::SP_FileDialogDetailedView},
    {80, "preferences-system", QStyle::SP_DriveNetIcon},
};

void ApplyImage(TAdvGlowButton* button) {
  QVariant index = button->property(kImageIndexProperty);
  if (!Data_Quarnel || !index.isValid()) return;
  button->setButtonIcon(Data_Quarnel->Image(index.toInt()));
}

}  // namespace

TData_Quarnel::TData_Quarnel(QObject* owner) : QObject(owner), imgPNGIlMain_(kImageCount) {
  setObjectName("Data_Quarnel");
  QStyle* style = QApplication::style();
  for (const auto& image : kImages) {
    QIcon icon = QIcon::fromTheme(QLatin1String(image.themeName));
    if (icon.isNull() && style) icon = style->standardIcon(image.fallback);
    imgPNGIlMain_[static_cast<size_t>(image.index)] = icon;
  }
  Data_Quarnel = this;
  for (QWidget* w : QApplication::allWidgets())
    if (auto* button = qobject_cast<TAdvGlowButton*>(w)) ApplyImage(button);
}

TData_Quarnel::~TData_Quarnel() {
  if (Data_Quarnel == this) Data_Quarnel = nullptr;
}

QIcon TData_Quarnel::Image(int index) const {
  if (index < 0 || index >= kImageCount) return QIcon();
  return imgPNGIlMain_[static_cast<size_t>(index)];
}

TAdvGlowButton* NewIconButton(QWidget* parent, const char* name, int imageIndex, const std::string& hint) {
  auto* button = new TAdvGlowButton(parent);
  button->setObjectName(name);
  button->setFixedSize(36, 36);
  button->setHint(ToDisplayText(hint));
  button->setProperty(kImageIndexProperty, imageIndex);
  ApplyImage(button);
  return button;
}

}  // namespace quarnel
