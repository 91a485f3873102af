#pragma once
// The product family's image-list form: a form that is never shown and only
// holds four lists of button pictures, each of one picture size. The pictures
// belong to the product family's own programs and are not part of this one, so
// every list here is empty; nothing in this program asks for a picture.

#include <QObject>

#include "StdCtrls.h"

namespace quarnel {

// A list of pictures of one size, owned by its form and found among the form's
// components by its name.
class TPngImageList : public QObject {
 public:
  TPngImageList(QObject* owner, const char* name, int width, int height);

  int Width() const { return width_; }
  int Height() const { return height_; }
  // The number of pictures held: always 0 (see above).
  int Count() const { return 0; }

 private:
  int width_;
  int height_;
};

// Declares no signals, slots or properties of its own, so it needs no meta-object
// beyond TForm's.
class TFormImages : public TForm {
 public:
  // A hidden form without owner, named and captioned "FormImages", in Tahoma,
  // with its four lists. The creator frees it.
  TFormImages();

  TPngImageList* fIlMain_gross;     // 72 x 72
  TPngImageList* fIlMain;           // 36 x 36
  TPngImageList* fIlmain_klein;     // 24 x 24
  TPngImageList* filmain_designer;  // 36 x 36
};

}  // namespace quarnel
