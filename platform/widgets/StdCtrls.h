#pragma once
// The program's standard controls: thin Qt widget classes that carry their
// published properties as Qt properties of the same names (Caption, Hint, Text,
// Items, Lines), so that texts can be set by property name (Components.h).
// Texts shown by labels, panels and hints are plain text, never rich text (a
// language file may hold "<" and "&"); a lone CR is a line break.

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolButton>

namespace quarnel {

// The colour of a widget's text (labels, check boxes, edit fields).
void SetTextColor(QWidget* widget, const QColor& color);

// The hint of a widget, shown as its tool tip in plain text as written (a hint
// is no caption: "&" stands for itself).
QString WidgetHint(const QWidget* widget);
void SetWidgetHint(QWidget* widget, const QString& hint);

// Where a form places itself each time it is shown.
enum TPosition {
  poDesigned,         // where it was put
  poScreenCenter,     // centred on the screen
  poMainFormCenter,   // centred on the application's main form (on the screen while there is none)
  poOwnerFormCenter,  // centred on the window of its Qt parent (on the screen without one)
};

// A form: a dialog-capable top-level window. Caption is its window title.
class TForm : public QDialog {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
  Q_PROPERTY(QString Hint READ Hint WRITE setHint)
 public:
  explicit TForm(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  QString Caption() const { return windowTitle(); }
  void setCaption(const QString& caption);
  QString Hint() const { return WidgetHint(this); }
  void setHint(const QString& hint) { SetWidgetHint(this, hint); }
  // Placed by its own rule, so Qt's guess (which assumes a window frame that
  // frameless forms do not have) never moves it off centre.
  void setPosition(TPosition position) { position_ = position; }
  TPosition position() const { return position_; }
  void setVisible(bool visible) override;

 private:
  TPosition position_ = poDesigned;
};

// A panel: a rectangle in its own colour with an optional centred caption.
class TPanel : public QFrame {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
  Q_PROPERTY(QString Hint READ Hint WRITE setHint)
 public:
  explicit TPanel(QWidget* parent = nullptr);
  QString Hint() const { return WidgetHint(this); }
  void setHint(const QString& hint) { SetWidgetHint(this, hint); }
  QString Caption() const { return caption_; }
  void setCaption(const QString& caption);
  // The panel's own background colour (painted unless ParentBackground is on).
  void setColor(const QColor& color);
  // On: the panel shows its parent's background instead of its colour.
  void setParentBackground(bool on);
  bool parentBackground() const { return !autoFillBackground(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString caption_;
};

// A label: plain text only.
class TLabel : public QLabel {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ text WRITE setCaption)
  Q_PROPERTY(QString Hint READ Hint WRITE setHint)
 public:
  explicit TLabel(QWidget* parent = nullptr);
  QString Hint() const { return WidgetHint(this); }
  void setHint(const QString& hint) { SetWidgetHint(this, hint); }
  void setCaption(const QString& caption);
};

// A picture.
class TImage : public QLabel {
  Q_OBJECT
  Q_PROPERTY(QString Hint READ Hint WRITE setHint)
 public:
  explicit TImage(QWidget* parent = nullptr);
  QString Hint() const { return WidgetHint(this); }
  void setHint(const QString& hint) { SetWidgetHint(this, hint); }
};

// A frame line or box.
class TBevel : public QFrame {
  Q_OBJECT
  Q_PROPERTY(QString Hint READ Hint WRITE setHint)
 public:
  explicit TBevel(QWidget* parent = nullptr);
  QString Hint() const { return WidgetHint(this); }
  void setHint(const QString& hint) { SetWidgetHint(this, hint); }
};

// A push button that shows its icon; without an icon, or when asked to show
// its caption, it shows its caption too (under the icon). Its tool tip is the
// hint, or the caption while the hint is empty. Disabled, its icon is drawn
// pale and grey, so it never looks clickable. `Tag` is a free number for the
// owner (the message dialog keeps the button's result there).
class TAdvGlowButton : public QToolButton {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ text WRITE setCaption)
  Q_PROPERTY(QString Hint READ Hint WRITE setHint)
 public:
  explicit TAdvGlowButton(QWidget* parent = nullptr);
  void setCaption(const QString& caption);
  QString Hint() const { return hint_; }
  void setHint(const QString& hint);
  void setButtonIcon(const QIcon& icon);
  // Shows the caption under the icon.
  void setShowCaption(bool show);
  int Tag = 0;

 private:
  void updateToolTip();
  void updateStyle();
  QString hint_;
  bool showCaption_ = false;
};

// A check box with a plain-text caption.
class TCheckBox : public QCheckBox {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ text WRITE setCaption)
  Q_PROPERTY(QString Hint READ Hint WRITE setHint)
 public:
  explicit TCheckBox(QWidget* parent = nullptr);
  QString Hint() const { return WidgetHint(this); }
  void setHint(const QString& hint) { SetWidgetHint(this, hint); }
  void setCaption(const QString& caption);
};

// A one-line edit. A password character other than NUL hides the text, each
// character shown as that one.
class TEdit : public QLineEdit {
  Q_OBJECT
  Q_PROPERTY(QString Text READ text WRITE setText)
  Q_PROPERTY(QString Hint READ Hint WRITE setHint)
 public:
  explicit TEdit(QWidget* parent = nullptr);
  QString Hint() const { return WidgetHint(this); }
  void setHint(const QString& hint) { SetWidgetHint(this, hint); }
  void setPasswordChar(QChar c);
};

// A multi-line plain-text edit.
class TMemo : public QPlainTextEdit {
  Q_OBJECT
  Q_PROPERTY(QStringList Lines READ Lines WRITE setLines)
  Q_PROPERTY(QString Hint READ Hint WRITE setHint)
 public:
  explicit TMemo(QWidget* parent = nullptr);
  QString Hint() const { return WidgetHint(this); }
  void setHint(const QString& hint) { SetWidgetHint(this, hint); }
  QStringList Lines() const;
  void setLines(const QStringList& lines);
};

// A formatted-text box used here for plain text only (rich text is never
// interpreted); it wraps long lines.
class TRichEdit : public QTextEdit {
  Q_OBJECT
  Q_PROPERTY(QStringList Lines READ Lines WRITE setLines)
  Q_PROPERTY(QString Hint READ Hint WRITE setHint)
 public:
  explicit TRichEdit(QWidget* parent = nullptr);
  QString Hint() const { return WidgetHint(this); }
  void setHint(const QString& hint) { SetWidgetHint(this, hint); }
  QStringList Lines() const;
  void setLines(const QStringList& lines);
  // Lines as shown at the box's current width, wrapped lines counted.
  int displayLineCount() const;
};

// A list of texts.
class TListBox : public QListWidget {
  Q_OBJECT
  Q_PROPERTY(QStringList Items READ Items WRITE setItems)
  Q_PROPERTY(QString Hint READ Hint WRITE setHint)
 public:
  explicit TListBox(QWidget* parent = nullptr);
  QString Hint() const { return WidgetHint(this); }
  void setHint(const QString& hint) { SetWidgetHint(this, hint); }
  QStringList Items() const;
  void setItems(const QStringList& items);
};

// A drop-down list with an edit field.
class TComboBox : public QComboBox {
  Q_OBJECT
  Q_PROPERTY(QStringList Items READ Items WRITE setItems)
  Q_PROPERTY(QString Text READ currentText WRITE setEditText)
  Q_PROPERTY(QString Hint READ Hint WRITE setHint)
 public:
  explicit TComboBox(QWidget* parent = nullptr);
  QString Hint() const { return WidgetHint(this); }
  void setHint(const QString& hint) { SetWidgetHint(this, hint); }
  QStringList Items() const;
  void setItems(const QStringList& items);
};

}  // namespace quarnel
