#pragma once
// The image data module: the program's list of button images, addressed by
// index. The windows' icon buttons name an index; they show the image once the
// module exists (a button made before the module gets its image when the module
// is created).

#include <QIcon>
#include <QObject>
#include <string>
#include <vector>

class QWidget;

namespace quarnel {

class TAdvGlowButton;

class TData_Quarnel : public QObject {
  Q_OBJECT

 public:
  static constexpr int kImageCount = 81;

  explicit TData_Quarnel(QObject* owner = nullptr);
  ~TData_Quarnel() override;

  // The image at `index`; a null icon for an index without an image of its own.
  QIcon Image(int index) const;

 private:
  std::vector<QIcon> imgPNGIlMain_;
};

// The one instance, created by the main block after the main window.
extern TData_Quarnel* Data_Quarnel;

// An icon-only 36 x 36 button showing image `imageIndex` of the main image list
// and `hint` (Windows-1252) when the mouse rests on it.
TAdvGlowButton* NewIconButton(QWidget* parent, const char* name, int imageIndex, const std::string& hint);

}  // namespace quarnel
