/*
 * Implements the component model on Qt's object tree. A recursive walk gathers every named
 * descendant of an owner that is not one of Qt's own, and lookup compares names ignoring case for
 * ASCII letters only. Published properties are reached through the meta-object, so setting one
 * does nothing and returns false when the class declares no such property. The main form is held
 * in a function-local QPointer, which turns null by itself once that widget is destroyed.
 */
#include "Components.h"

#include <QApplication>
#include <QMetaProperty>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "WidgetText.h"

namespace quarnel {
namespace {

// The walk is pre-order: a named child is added before its own descendants. An unnamed child is
// still searched, so named widgets under an unnamed container are found. A "qt_" child is skipped
// together with its whole subtree.
void CollectNamed(const QObject* owner, std::vector<QObject*>& out) {
  for (QObject* child : owner->children()) {
    const QString name = child->objectName();
    if (name.startsWith(QLatin1String("qt_"))) continue;
    if (!name.isEmpty()) out.push_back(child);
    CollectNamed(child, out);
  }
}

QPointer<QWidget>& MainForm() {
  static QPointer<QWidget> form;
  return form;
}

}  // namespace

bool WidgetsAvailable() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

std::string ComponentName(const QObject* component) {
  if (!component) return std::string();
  // An unnamed object and a name holding a character outside Windows-1252 both give an empty
  // string.
  return FromQString(component->objectName()).value_or(std::string());
}

std::vector<QObject*> OwnedComponents(const QObject* owner) {
  std::vector<QObject*> out;
  if (owner) CollectNamed(owner, out);
  return out;
}

QObject* FindComponent(const QObject* owner, const std::string& name) {
  if (!owner || name.empty()) return nullptr;
  const QString wanted = ToQString(name);
  for (QObject* c : OwnedComponents(owner)) {
    // ASCII letters only: the Latin-1 folding of QString would also fold
    // accented letters.
    const QString n = c->objectName();
    // Names of different length cannot match, and this check also keeps the index loop below in
    // range for both strings.
    if (n.size() != wanted.size()) continue;
    bool same = true;
    for (qsizetype i = 0; i < n.size() && same; ++i) {
      char16_t a = n[i].unicode(), b = wanted[i].unicode();
      // Only 'a'..'z' are folded to upper case, so "btnOk" and "BTNOK" match but "é" and "É" do
      // not.
      if (a >= 'a' && a <= 'z') a = static_cast<char16_t>(a - 32);
      if (b >= 'a' && b <= 'z') b = static_cast<char16_t>(b - 32);
      same = a == b;
    }
    // When several components share a name up to case, the first one in depth-first order wins.
    if (same) return c;
  }
  return nullptr;
}

bool IsForm(const QObject* component) {
  const QWidget* w = qobject_cast<const QWidget*>(component);
  return w && w->isWindow();
}

void SetFormCaption(QWidget* form, const std::string& caption) {
  if (form) form->setWindowTitle(ToDisplayText(caption));
}

bool HasPublishedProperty(const QObject* component, const char* name) {
  return component && component->metaObject()->indexOfProperty(name) >= 0;
}

bool SetPublishedString(QObject* component, const char* name, const std::string& value) {
  // The property is checked first because setProperty on an undeclared name would create a dynamic
  // property instead of failing.
  if (!HasPublishedProperty(component, name)) return false;
  return component->setProperty(name, ToQString(value));
}

bool SetPublishedStrings(QObject* component, const char* name, const std::string& text) {
  if (!HasPublishedProperty(component, name)) return false;
  return component->setProperty(name, ToQStringList(text));
}

QWidget* ApplicationMainForm() { return MainForm().data(); }

void SetApplicationMainForm(QWidget* form) { MainForm() = form; }

}  // namespace quarnel
