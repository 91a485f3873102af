#pragma once
// The program's component model: components are the named objects a form owns
// (its whole tree of descendants, not only direct children), found by name
// without regard to ASCII letter case; a "published property" of a component is
// a Qt property of that exact name declared by the project's widget classes
// (StdCtrls.h), which can be set by name.

#include <string>
#include <vector>

class QObject;
class QWidget;

namespace quarnel {

// True when a Q*Application with widgets exists: only then may forms be built.
bool WidgetsAvailable();

// The component name (the object name) as program text; empty when unnamed or
// not representable.
std::string ComponentName(const QObject* component);

// Every named component that `owner` owns, each once, in ownership order
// (depth first, children in creation order). Qt's own internal children
// (names starting with "qt_") are not components.
std::vector<QObject*> OwnedComponents(const QObject* owner);

// The first owned component whose name equals `name` without regard to ASCII
// letter case; null when there is none.
QObject* FindComponent(const QObject* owner, const std::string& name);

// True when `component` is a form (a top-level window).
bool IsForm(const QObject* component);

// The form's caption (its window title), set from program text.
void SetFormCaption(QWidget* form, const std::string& caption);

// True when the component declares a published property of exactly this name.
bool HasPublishedProperty(const QObject* component, const char* name);

// Sets a published text property by name; false when there is no such property
// or it does not take the value.
bool SetPublishedString(QObject* component, const char* name, const std::string& value);

// Sets a published string-list property by name from a text, split into lines
// at its line breaks; false as above.
bool SetPublishedStrings(QObject* component, const char* name, const std::string& text);

// The application's main form (the window that owner-less dialogs disable while
// they show); null until the program names one. The pointer is forgotten when
// the form is destroyed.
QWidget* ApplicationMainForm();
void SetApplicationMainForm(QWidget* form);

}  // namespace quarnel
