#include "dwaitdlg.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScreen>
#include <QStyle>

#include "Components.h"
#include "WidgetText.h"
#include "oCVText.h"

namespace quarnel {

QPointer<TWarten> Warten;

namespace {

constexpr int kWidth = 305;
constexpr int kHeight = 156;

QFont BoldPixels(const QFont& base, int pixels) {
  QFont f = base;
  f.setPixelSize(pixels);
  f.setBold(true);
  return f;
}

// The background art: a dark blue gradient with an hourglass at the left, dark
// enough for the white texts.
QPixmap BackgroundArt() {
  QPixmap art(300, 150);
  QPainter p(&art);
  QLinearGradient sky(0, 0, 300, 150);
  sky.setColorAt(0, QColor(0, 45, 98));
  sky.setColorAt(1, QColor(0, 110, 160));
  p.fillRect(art.rect(), sky);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(255, 255, 255, 170), 3));
  p.setBrush(QColor(255, 255, 255, 40));
  QPainterPath glass;
  glass.moveTo(22, 18);
  glass.lineTo(78, 18);
  glass.lineTo(54, 70);
  glass.lineTo(78, 122);
  glass.lineTo(22, 122);
  glass.lineTo(46, 70);
  glass.closeSubpath();
  p.drawPath(glass);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 210, 90, 200));
  p.drawPolygon(QPolygonF({QPointF(30, 116), QPointF(70, 116), QPointF(50, 92)}));
  p.end();
  return art;
}

// The wait text is set in 21 pixels; a text that would not fit its label at
// that size (the fonts here run wider than the ones the layout was drawn for)
// gets a smaller font, down to 11 pixels, so that it is not cut to its first
// word.
void FitWaitText(TLabel* label) {
  QFont f = label->font();
  for (int pixels = 21; pixels >= 11; --pixels) {
    f.setPixelSize(pixels);
    const QFontMetrics metrics(f);
    const QRect needed = metrics.boundingRect(QRect(0, 0, label->width(), 100000),
                                              Qt::TextWordWrap | Qt::AlignLeft, label->text());
    // One line always counts as fitting, even when it is a little taller than
    // the label.
    if (needed.height() <= std::max(label->height(), metrics.height()) && needed.width() <= label->width())
      break;
  }
  label->setFont(f);
}

}  // namespace

TWarten::TWarten(QWidget* aOwner)
    : TForm(aOwner, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("Warten"));
  setCaption(QStringLiteral("Bitte warten ..."));
  setFixedSize(kWidth, kHeight);

  // Created before pnl1, so they lie beneath it and cannot be seen.
  pnl2 = new TPanel(this);
  pnl2->setObjectName(QStringLiteral("pnl2"));
  pnl2->setColor(Qt::black);
  pnl2->setParentBackground(false);
  pnl2->setGeometry(8, 8, 185, 41);

  CancelBtn = new TAdvGlowButton(this);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  CancelBtn->setGeometry(216, 120, 75, 25);
  CancelBtn->setCaption(QStringLiteral("Abbrechen"));
  CancelBtn->setHint(QStringLiteral("Druckauftrag abbrechen."));
  CancelBtn->setButtonIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
  connect(CancelBtn, &QToolButton::clicked, this, [this] { CancelBtnClick(); });

  pnl1 = new TPanel(this);
  pnl1->setObjectName(QStringLiteral("pnl1"));
  pnl1->setColor(Qt::white);
  pnl1->setParentBackground(false);
  pnl1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  pnl1->setLineWidth(1);
  pnl1->setGeometry(0, 0, kWidth, kHeight);

  img1 = new TImage(pnl1);
  img1->setObjectName(QStringLiteral("img1"));
  img1->setGeometry(2, 2, 300, 150);
  img1->setPixmap(BackgroundArt());

  lbWait = new TLabel(pnl1);
  lbWait->setObjectName(QStringLiteral("lbWait"));
  lbWait->setGeometry(119, 20, 157, 24);
  lbWait->setFont(BoldPixels(font(), 21));
  lbWait->setWordWrap(true);
  lbWait->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  SetTextColor(lbWait, Qt::white);
  lbWait->setCaption(QStringLiteral("Bitte warten..."));

  ZaehlSLabel = new TLabel(pnl1);
  ZaehlSLabel->setObjectName(QStringLiteral("ZaehlSLabel"));
  ZaehlSLabel->setGeometry(62, 54, 230, 88);
  ZaehlSLabel->setFont(BoldPixels(font(), 13));
  ZaehlSLabel->setWordWrap(true);
  ZaehlSLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  SetTextColor(ZaehlSLabel, Qt::white);

  // Outside the visible area; nothing writes it.
  Info = new TLabel(pnl1);
  Info->setObjectName(QStringLiteral("Info"));
  Info->setGeometry(8, kHeight + 20, 24, 13);
  Info->setCaption(QStringLiteral("Info"));

  setPosition(poMainFormCenter);
  FormCreate();
  FitWaitText(lbWait);
}

void TWarten::FormCreate() {
  CVTextControls(this);
  bShowPic = true;
  Abbruch = false;
}

void TWarten::CancelBtnClick() { Abbruch = true; }

void TWarten::ShowPicture(bool show) {
  img1->setVisible(show);
  // White text belongs on the dark art; on the bare white panel it is dark.
  const QColor text = show ? QColor(Qt::white) : QColor(0x20, 0x20, 0x20);
  SetTextColor(lbWait, text);
  SetTextColor(ZaehlSLabel, text);
}

void TWarten::reject() { CancelBtn->click(); }

void TWarten::closeEvent(QCloseEvent* event) { event->accept(); }

TWarten* Warten_Create(const std::string& pText, QWidget* pParent, bool isPicture) {
  if (!WidgetsAvailable()) return nullptr;
  auto* form = new TWarten(pParent);
  form->lbWait->setCaption(ToQString(pText));
  FitWaitText(form->lbWait);
  form->pnl1->show();
  form->ShowPicture(isPicture);
  form->show();
  QCoreApplication::processEvents();
  return form;
}

void Warten_LblCounter(TWarten* form, const std::string& pText) {
  if (!form) return;
  form->ZaehlSLabel->setCaption(ToQString(pText));
  form->ZaehlSLabel->repaint();
}

}  // namespace quarnel
