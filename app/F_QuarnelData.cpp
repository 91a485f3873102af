/*
 * Holds the program's button images in a vector of kImageCount icons addressed by index, and
 * publishes the one live instance through Data_Quarnel. Icon buttons carry their index as a
 * dynamic "ImageIndex" property. NewIconButton sets that property and applies the image at once if
 * the module exists, and the module's constructor walks every existing widget so that buttons made
 * earlier also get their image.
 */
#include "F_QuarnelData.h"

#include <QApplication>

#include "ButtonPictures.h"
#include "StdCtrls.h"
#include "WidgetText.h"

namespace quarnel {

// Null until TData_Quarnel's constructor runs, and null again after that instance is destroyed;
// ApplyImage checks it before each use.
TData_Quarnel* Data_Quarnel = nullptr;

namespace {

constexpr const char* kImageIndexProperty = "ImageIndex";

struct TImageSource {
  int index;
  TButtonPicture picture;
};

// The images the windows use, by their index in the list. Each role has a
// picture of its own, the same on every desktop.
constexpr TImageSource kImages[] = {
    {1, TButtonPicture::Exit},          {2, TButtonPicture::Stop},          {4, TButtonPicture::Ok},
    {9, TButtonPicture::Print},         {15, TButtonPicture::Update},       {16, TButtonPicture::Rebuild},
    {50, TButtonPicture::CreateTables}, {52, TButtonPicture::RepairTables}, {80, TButtonPicture::Settings},
};

// Leaves the button untouched when no module exists yet or the button has no index property; the
// constructor's sweep covers the first case later.
void ApplyImage(TAdvGlowButton* button) {
  QVariant index = button->property(kImageIndexProperty);
  if (!Data_Quarnel || !index.isValid()) return;
  button->setButtonIcon(Data_Quarnel->Image(index.toInt()));
}

}  // namespace

TData_Quarnel::TData_Quarnel(QObject* owner) : QObject(owner), imgPNGIlMain_(kImageCount) {
  setObjectName("Data_Quarnel");
  // Slots not named in kImages keep default-constructed null icons; index 3, for example, yields a
  // null icon.
  for (const auto& image : kImages)
    imgPNGIlMain_[static_cast<size_t>(image.index)] = ButtonPicture(image.picture);
  // Set before the sweep because ApplyImage reads the global pointer, not this.
  Data_Quarnel = this;
  for (QWidget* w : QApplication::allWidgets())
    if (auto* button = qobject_cast<TAdvGlowButton*>(w)) ApplyImage(button);
}

TData_Quarnel::~TData_Quarnel() {
  // Only the registered instance clears the pointer, so destroying any other instance leaves it
  // intact.
  if (Data_Quarnel == this) Data_Quarnel = nullptr;
}

QIcon TData_Quarnel::Image(int index) const {
  // A negative or too-large index gives a null icon instead of reading outside the vector.
  if (index < 0 || index >= kImageCount) return QIcon();
  return imgPNGIlMain_[static_cast<size_t>(index)];
}

TAdvGlowButton* NewIconButton(QWidget* parent, const char* name, int imageIndex, const std::string& hint) {
  auto* button = new TAdvGlowButton(parent);
  button->setObjectName(name);
  button->setFixedSize(36, 36);
  button->setHint(ToDisplayText(hint));
  // The property is stored before the image is applied, so a module created later can still find
  // the index.
  button->setProperty(kImageIndexProperty, imageIndex);
  ApplyImage(button);
  return button;
}

}  // namespace quarnel
