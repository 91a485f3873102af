/*
 * Constructs the hidden image-list form and its four named picture lists. Each list is a Qt child
 * of the form and is freed with it, and each keeps only its picture width and height.
 */
#include "UnitImages.h"

#include <QFont>

namespace quarnel {

TPngImageList::TPngImageList(QObject* owner, const char* name, int width, int height)
    : QObject(owner), width_(width), height_(height) {
  setObjectName(QString::fromLatin1(name));
}

TFormImages::TFormImages()
    : TForm(nullptr),
      fIlMain_gross(new TPngImageList(this, "fIlMain_gross", 72, 72)),
      fIlMain(new TPngImageList(this, "fIlMain", 36, 36)),
      fIlmain_klein(new TPngImageList(this, "fIlmain_klein", 24, 24)),
      filmain_designer(new TPngImageList(this, "filmain_designer", 36, 36)) {
  setObjectName(QStringLiteral("FormImages"));
  setCaption(QStringLiteral("FormImages"));
  setFont(QFont(QStringLiteral("Tahoma")));
}

}  // namespace quarnel
