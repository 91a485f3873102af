#include "StdCtrls.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "WidgetText.h"

namespace quarnel {

TForm::TForm(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {}

void TForm::setCaption(const QString& caption) { setWindowTitle(NormalizeLineBreaks(caption)); }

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
  setAutoFillBackground(!on);
  update();
}

void TPanel::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  if (caption_.isEmpty()) return;
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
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
  setIcon(icon);
  setToolButtonStyle(icon.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
  const int side = qMax(16, qMin(width(), height()) - 8);
  setIconSize(QSize(side, side));
}

void TAdvGlowButton::updateToolTip() {
  // Tool tips guess rich text; escaping keeps them plain.
  QString tip = hint_.isEmpty() ? text() : hint_;
  tip.remove(QLatin1Char('&'));
  setToolTip(tip.isEmpty() ? QString()
                           : QStringLiteral("<p style='white-space:pre'>%1</p>").arg(tip.toHtmlEscaped()));
}

TCheckBox::TCheckBox(QWidget* parent) : QCheckBox(parent) {}

void TCheckBox::setCaption(const QString& caption) { setText(NormalizeLineBreaks(caption)); }

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) {}

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {}

QStringList TMemo::Lines() const {
  const QString text = toPlainText();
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
  setPlainText(NormalizeLineBreaks(lines.join(QLatin1Char('\n'))));
}

int TRichEdit::displayLineCount() const {
  // Lay the text out at the width the box gives it, whether or not the box has
  // been shown yet (a hidden box has no up-to-date viewport).
  int width = this->width() - 2 * frameWidth() - 2 * static_cast<int>(document()->documentMargin());
  if (verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
    width -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  QTextDocument doc;
  doc.setDefaultFont(font());
  doc.setDocumentMargin(0);
  doc.setPlainText(toPlainText());
  doc.setTextWidth(qMax(1, width));
  doc.documentLayout();
  (void)doc.size();  // forces the layout
  int lines = 0;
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
  const QString text = currentText();
  clear();
  addItems(items);
  setEditText(text);
}

}  // namespace quarnel
