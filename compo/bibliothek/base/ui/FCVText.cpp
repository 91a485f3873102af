#include "FCVText.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>

#include "WidgetText.h"

namespace quarnel {
namespace {

const char kHeading[] = "Es ist ein Programmfehler aufgetreten !";
const char kFileLines[] = "Die Datei \r\n\r\n\"KOVA.MLNG\" \r\n\r\nmuss neu installiert werden!";
const char kSupport[] = "Bitte kontaktieren Sie den KOVA-Support!";
const char kContact[] =
    "Die Sprachdaten des Programms fehlen oder sind besch\xE4"
    "digt. Bitte installieren Sie das Programm "
    "erneut oder wenden Sie sich an Ihren Systembetreuer.";
const char kCloseHint[] =
    "Schlie\xDF"
    "en";

QFont ArialPixels(int pixels, bool bold) {
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

}  // namespace

std::string Tfrm_CVTextError::HeadingText() { return kHeading; }

std::string Tfrm_CVTextError::MessageText() { return std::string(kFileLines) + "\r\n\r\n" + kSupport; }

Tfrm_CVTextError::Tfrm_CVTextError() : TForm(nullptr, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("frm_CVTextError"));
  setFixedSize(466, 422);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - QPoint(466 / 2, 422 / 2));
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(102, 102, 102));
  setPalette(p);
  setAutoFillBackground(true);
  setFont(ArialPixels(16, false));

  bvl1 = new TBevel(this);
  bvl1->setObjectName(QStringLiteral("bvl1"));
  bvl1->setGeometry(0, 0, 466, 422);

  lbl4 = new TLabel(this);
  lbl4->setObjectName(QStringLiteral("lbl4"));
  lbl4->setGeometry(16, 16, 433, 16);
  lbl4->setFont(ArialPixels(13, true));
  SetTextColor(lbl4, Qt::white);
  lbl4->setCaption(ToQString(kHeading));

  lbl1 = new TLabel(this);
  lbl1->setObjectName(QStringLiteral("lbl1"));
  lbl1->setGeometry(16, 40, 433, 121);
  lbl1->setFont(ArialPixels(19, false));
  lbl1->setAlignment(Qt::AlignCenter);
  lbl1->setWordWrap(true);
  SetTextColor(lbl1, Qt::red);
  lbl1->setCaption(ToQString(kFileLines));

  lbl2 = new TLabel(this);
  lbl2->setObjectName(QStringLiteral("lbl2"));
  lbl2->setGeometry(16, 176, 433, 18);
  lbl2->setFont(ArialPixels(16, true));
  lbl2->setAlignment(Qt::AlignCenter);
  SetTextColor(lbl2, Qt::white);
  lbl2->setCaption(ToQString(kSupport));

  lbl3 = new TLabel(this);
  lbl3->setObjectName(QStringLiteral("lbl3"));
  lbl3->setGeometry(16, 200, 433, 145);
  lbl3->setWordWrap(true);
  lbl3->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  SetTextColor(lbl3, Qt::white);
  lbl3->setCaption(ToQString(kContact));

  btnClose = new TAdvGlowButton(this);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  btnClose->setGeometry(411, 367, 36, 36);
  btnClose->setHint(ToQString(kCloseHint));
  btnClose->setButtonIcon(
      QIcon::fromTheme(QStringLiteral("window-close"), style()->standardIcon(QStyle::SP_DialogCloseButton)));
  btnClose->setFocus();
  btnClose->Tag = 2;
  connect(btnClose, &QToolButton::clicked, this, [this] { done(2); });
}

void Tfrm_CVTextError::reject() { done(2); }

void Tfrm_CVTextError::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    btnClose->click();
    return;
  }
  TForm::keyPressEvent(event);
}

}  // namespace quarnel
