#pragma once
// Stands in for the window library's standard controls: thin Qt widget classes
// that carry the published properties of the original controls as Qt
// properties of the same names (Caption, Hint, Text, Items, Lines), so that
// texts can be set by property name (Components.h). Texts shown by labels and
// panels are plain text, never rich text; a lone CR is a line break.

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

// A form: a dialog-capable top-level window. Caption is its window title.
class TForm : public QDialog {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
  Q_PROPERTY(QString Hint READ toolTip WRITE setToolTip)
 public:
  explicit TForm(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  QString Caption() const { return windowTitle(); }
  void setCaption(const QString& caption);
};

// A panel: a rectangle in its own colour with an optional centred caption.
class TPanel : public QFrame {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
  Q_PROPERTY(QString Hint READ toolTip WRITE setToolTip)
 public:
  explicit TPanel(QWidget* parent = nullptr);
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
  Q_PROPERTY(QString Hint READ toolTip WRITE setToolTip)
 public:
  explicit TLabel(QWidget* parent = nullptr);
  void setCaption(const QString& caption);
};

// A picture.
class TImage : public QLabel {
  Q_OBJECT
  Q_PROPERTY(QString Hint READ toolTip WRITE setToolTip)
 public:
  explicit TImage(QWidget* parent = nullptr);
};

// A frame line or box.
class TBevel : public QFrame {
  Q_OBJECT
  Q_PROPERTY(QString Hint READ toolTip WRITE setToolTip)
 public:
  explicit TBevel(QWidget* parent = nullptr);
};

// A push button that shows its icon; without an icon it shows its caption. Its
// tool tip is the hint, or the caption while the hint is empty. `Tag` is a free
// number for the owner (the message dialog keeps the button's result there).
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
  int Tag = 0;

 private:
  void updateToolTip();
  QString hint_;
};

// A check box with a plain-text caption.
class TCheckBox : public QCheckBox {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ text WRITE setCaption)
  Q_PROPERTY(QString Hint READ toolTip WRITE setToolTip)
 public:
  explicit TCheckBox(QWidget* parent = nullptr);
  void setCaption(const QString& caption);
};

// A one-line edit.
class TEdit : public QLineEdit {
  Q_OBJECT
  Q_PROPERTY(QString Text READ text WRITE setText)
  Q_PROPERTY(QString Hint READ toolTip WRITE setToolTip)
 public:
  explicit TEdit(QWidget* parent = nullptr);
};

// A multi-line plain-text edit.
class TMemo : public QPlainTextEdit {
  Q_OBJECT
  Q_PROPERTY(QStringList Lines READ Lines WRITE setLines)
  Q_PROPERTY(QString Hint READ toolTip WRITE setToolTip)
 public:
  explicit TMemo(QWidget* parent = nullptr);
  QStringList Lines() const;
  void setLines(const QStringList& lines);
};

// A formatted-text box used here for plain text only (rich text is never
// interpreted); it wraps long lines.
class TRichEdit : public QTextEdit {
  Q_OBJECT
  Q_PROPERTY(QStringList Lines READ Lines WRITE setLines)
  Q_PROPERTY(QString Hint READ toolTip WRITE setToolTip)
 public:
  explicit TRichEdit(QWidget* parent = nullptr);
  QStringList Lines() const;
  void setLines(const QStringList& lines);
  // Lines as shown at the box's current width, wrapped lines counted.
  int displayLineCount() const;
};

// A list of texts.
class TListBox : public QListWidget {
  Q_OBJECT
  Q_PROPERTY(QStringList Items READ Items WRITE setItems)
  Q_PROPERTY(QString Hint READ toolTip WRITE setToolTip)
 public:
  explicit TListBox(QWidget* parent = nullptr);
  QStringList Items() const;
  void setItems(const QStringList& items);
};

// A drop-down list with an edit field.
class TComboBox : public QComboBox {
  Q_OBJECT
  Q_PROPERTY(QStringList Items READ Items WRITE setItems)
  Q_PROPERTY(QString Text READ currentText WRITE setEditText)
  Q_PROPERTY(QString Hint READ toolTip WRITE setToolTip)
 public:
  explicit TComboBox(QWidget* parent = nullptr);
  QStringList Items() const;
  void setItems(const QStringList& items);
};

}  // namespace quarnel
