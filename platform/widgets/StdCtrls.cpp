/*
 * Implements the standard controls. Caption setters turn CR LF and lone CR into "\n" before
 * handing text to the Qt base class. A hint is stored in a dynamic property and mirrored as an
 * escaped plain-text tool tip. TForm centres itself just before it becomes visible, on the main
 * form, its parent's window or the primary screen. TAdvGlowButton builds its own disabled icon and
 * recomputes its button style and icon size whenever the icon or caption mode changes. TRichEdit
 * counts wrapped display lines by laying out its text in a separate document.
 */
#include "StdCtrls.h"

#include <QAbstractTextDocumentLayout>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProxyStyle>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "Components.h"
#include "WidgetText.h"

namespace quarnel {
namespace {

// The raw hint is stored under this dynamic property name. WidgetHint reads it back from here
// because the tool tip may hold an escaped form of it.
constexpr const char* kHintProperty = "Quarnel_Hint";

// A tool tip that shows `text` exactly: Qt renders a text that looks like rich
// text as rich text, so such a text goes in escaped.
QString PlainToolTip(const QString& text) {
  const QString plain = NormalizeLineBreaks(text);
  // A text such as "<b>x</b>" would be taken for rich text, so convertFromPlainText escapes it and
  // WhiteSpacePre keeps its spaces and breaks; any other text passes unchanged.
  return Qt::mightBeRichText(plain) ? Qt::convertFromPlainText(plain, Qt::WhiteSpacePre) : plain;
}

// A caption as shown: "&&" is one "&", a single "&" marks the access key and is
// not shown.
QString WithoutAccessKeys(const QString& caption) {
  QString shown;
  for (qsizetype i = 0; i < caption.size(); ++i) {
    // For example, "Save && &Exit" shows as "Save & Exit", and a trailing lone "&" is dropped.
    if (caption[i] == QLatin1Char('&')) {
      if (i + 1 < caption.size() && caption[i + 1] == QLatin1Char('&')) {
        shown += QLatin1Char('&');
        ++i;
      }
      continue;
    }
    shown += caption[i];
  }
  return shown;
}

// The disabled form of a picture: grey, pale and half transparent.
QPixmap DisabledLook(const QPixmap& normal) {
  QImage image = normal.toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // Grey levels 0..255 are mapped to 150..255, so black becomes 150 and white stays 255. Only
      // 45% of the alpha is kept, so an opaque 255 becomes 114.
      const int grey = 150 + qGray(line[x]) * 105 / 255;
      line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) * 45 / 100);
    }
  }
  return QPixmap::fromImage(image);
}

// The style of a password field: every character shown as the field's own.
class TPasswordStyle : public QProxyStyle {
 public:
  explicit TPasswordStyle(QChar c) : c_(c) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    // Qt asks the style for the password character through this hint; every other hint goes to the
    // base style.
    if (hint == SH_LineEdit_PasswordCharacter) return c_.unicode();
    return QProxyStyle::styleHint(hint, option, widget, data);
  }

 private:
  QChar c_;
};

}  // namespace

void SetTextColor(QWidget* widget, const QColor& color) {
  // Both roles are set because labels and check boxes draw with WindowText while edit fields draw
  // with Text.
  QPalette p = widget->palette();
  p.setColor(QPalette::WindowText, color);
  p.setColor(QPalette::Text, color);
  widget->setPalette(p);
}

QString WidgetHint(const QWidget* widget) { return widget->property(kHintProperty).toString(); }

void SetWidgetHint(QWidget* widget, const QString& hint) {
  widget->setProperty(kHintProperty, hint);
  widget->setToolTip(PlainToolTip(hint));
}

TForm::TForm(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {}

void TForm::setCaption(const QString& caption) { setWindowTitle(NormalizeLineBreaks(caption)); }

void TForm::setVisible(bool visible) {
  // Placement happens only when a hidden top-level window is being shown, so hiding, re-showing an
  // already visible form, or an embedded form is left where it is.
  if (visible && !isVisible() && isWindow() && position_ != poDesigned) {
    QWidget* reference = nullptr;
    if (position_ == poMainFormCenter) reference = ApplicationMainForm();
    if (position_ == poOwnerFormCenter && parentWidget()) reference = parentWidget()->window();
    QRect around;
    // The primary screen's available area is used when there is no reference, or when the
    // reference is this form itself, such as the main form centring on itself.
    if (reference && reference != this) {
      around = reference->frameGeometry();
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
      around = screen->availableGeometry();
    }
    // Moved before it shows, so Qt does not place it by its own guess.
    const QSize own = frameGeometry().size();
    // The frame is centred in the area. For example, a 400-wide frame in a 1000-wide area at x 100
    // goes to x 100 + 300 = 400.
    if (around.isValid())
      move(around.x() + (around.width() - own.width()) / 2,
           around.y() + (around.height() - own.height()) / 2);
  }
  QDialog::setVisible(visible);
}

TPanel::TPanel(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::NoFrame);
  setAutoFillBackground(false);
}

void TPanel::setCaption(const QString& caption) {
  caption_ = NormalizeLineBreaks(caption);
  update();
}

void TPanel::setColor(const QColor& color) {
  QPalette p = palette();
  p.setColor(QPalette::Window, color);
  setPalette(p);
}

void TPanel::setParentBackground(bool on) {
  // With auto-fill off the parent's background shows through, and the colour from setColor stays
  // in the palette but is not painted.
  setAutoFillBackground(!on);
  update();
}

void TPanel::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  // The frame is painted first; an empty caption adds nothing more.
  if (caption_.isEmpty()) return;
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  // TextDontClip lets a caption larger than the contents rect spill over rather than be cut off.
  painter.drawText(contentsRect(), Qt::AlignCenter | Qt::TextDontClip, caption_);
}

TLabel::TLabel(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

void TLabel::setCaption(const QString& caption) { setText(NormalizeLineBreaks(caption)); }

TImage::TImage(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignCenter);
}

TBevel::TBevel(QWidget* parent) : QFrame(parent) { setFrameShape(QFrame::Box); }

TAdvGlowButton::TAdvGlowButton(QWidget* parent) : QToolButton(parent) {
  setToolButtonStyle(Qt::ToolButtonTextOnly);
  setAutoRaise(false);
}

void TAdvGlowButton::setCaption(const QString& caption) {
  setText(NormalizeLineBreaks(caption));
  updateToolTip();
}

void TAdvGlowButton::setHint(const QString& hint) {
  hint_ = hint;
  updateToolTip();
}

void TAdvGlowButton::setButtonIcon(const QIcon& icon) {
  // A null icon is passed through unchanged, so updateStyle falls back to text only.
  if (icon.isNull()) {
    setIcon(icon);
  } else {
    // The disabled form is drawn here: the style's own can barely be told
    // from the normal one for some pictures.
    QIcon shown;
    // Each common size is rendered once with its own disabled look. Normal and Active share the
    // same pixmap, so hovering does not change the picture.
    for (int side : {16, 20, 24, 28, 32, 48}) {
      const QPixmap normal = icon.pixmap(QSize(side, side));
      shown.addPixmap(normal, QIcon::Normal);
      shown.addPixmap(normal, QIcon::Active);
      shown.addPixmap(DisabledLook(normal), QIcon::Disabled);
    }
    setIcon(shown);
  }
  updateStyle();
}

void TAdvGlowButton::setShowCaption(bool show) {
  showCaption_ = show;
  updateStyle();
}

void TAdvGlowButton::updateStyle() {
  if (icon().isNull()) {
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    return;
  }
  setToolButtonStyle(showCaption_ ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
  // With a caption, the icon gets the height left after one text line and 10 px; without one, the
  // smaller side minus 8. For example, a 64-high button with a 16 px line gives 38, and a 20x20
  // icon-only button gives 12, which is raised to 16.
  const int room = showCaption_ ? height() - fontMetrics().height() - 10 : qMin(width(), height()) - 8;
  const int side = qMax(16, room);
  setIconSize(QSize(side, side));
}

void TAdvGlowButton::updateToolTip() {
  // The tip falls back to the caption without its access-key marks, so "&Print" shows the tip
  // "Print".
  const QString tip = hint_.isEmpty() ? WithoutAccessKeys(text()) : hint_;
  setToolTip(PlainToolTip(tip));
}

TCheckBox::TCheckBox(QWidget* parent) : QCheckBox(parent) {}

void TCheckBox::setCaption(const QString& caption) { setText(NormalizeLineBreaks(caption)); }

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) {}

void TEdit::setPasswordChar(QChar c) {
  // A NUL character switches back to normal echo.
  if (c.isNull()) {
    setEchoMode(QLineEdit::Normal);
    return;
  }
  // Owned by the field, so it goes with it.
  auto* look = new TPasswordStyle(c);
  look->setParent(this);
  setStyle(look);
  setEchoMode(QLineEdit::Password);
}

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {}

QStringList TMemo::Lines() const {
  const QString text = toPlainText();
  // An empty text gives no lines rather than one empty line; otherwise a trailing "\n" yields a
  // final empty entry.
  return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

void TMemo::setLines(const QStringList& lines) { setPlainText(lines.join(QLatin1Char('\n'))); }

TRichEdit::TRichEdit(QWidget* parent) : QTextEdit(parent) {
  setAcceptRichText(false);
  setLineWrapMode(QTextEdit::WidgetWidth);
}

QStringList TRichEdit::Lines() const {
  const QString text = toPlainText();
  return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

void TRichEdit::setLines(const QStringList& lines) {
  // Unlike TMemo, any CR or CR LF inside the items is turned into "\n" here.
  setPlainText(NormalizeLineBreaks(lines.join(QLatin1Char('\n'))));
}

int TRichEdit::displayLineCount() const {
  // Lay the text out at the width the box gives it, whether or not the box has
  // been shown yet (a hidden box has no up-to-date viewport).
  int width = this->width() - 2 * frameWidth() - 2 * static_cast<int>(document()->documentMargin());
  if (verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
    width -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  // A separate document is used so the box's own layout and scroll state stay untouched. Its
  // margin is 0 because the margins were already taken off the width.
  QTextDocument doc;
  doc.setDefaultFont(font());
  doc.setDocumentMargin(0);
  doc.setPlainText(toPlainText());
  // The width is at least 1, so a box narrower than its frames still lays out.
  doc.setTextWidth(qMax(1, width));
  doc.documentLayout();
  (void)doc.size();  // forces the layout
  int lines = 0;
  // An empty paragraph still takes a display line, hence at least 1 per block; an empty text has
  // one block and so counts as 1.
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) lines += qMax(1, b.layout()->lineCount());
  return lines;
}

TListBox::TListBox(QWidget* parent) : QListWidget(parent) {}

QStringList TListBox::Items() const {
  QStringList items;
  for (int i = 0; i < count(); ++i) items << item(i)->text();
  return items;
}

void TListBox::setItems(const QStringList& items) {
  // This replaces all entries, and the current item is lost.
  clear();
  addItems(items);
}

TComboBox::TComboBox(QWidget* parent) : QComboBox(parent) { setEditable(true); }

QStringList TComboBox::Items() const {
  QStringList items;
  for (int i = 0; i < count(); ++i) items << itemText(i);
  return items;
}

void TComboBox::setItems(const QStringList& items) {
  // The edit text is saved first because clear() empties it, then restored so that replacing the
  // list keeps what was typed.
  const QString text = currentText();
  clear();
  addItems(items);
  setEditText(text);
}

}  // namespace quarnel
