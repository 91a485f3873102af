#pragma once
// Small helpers shared by the catalogue tool's windows.

#include <QColor>
#include <QString>
#include <functional>
#include <string>

class QDialog;
class QLineEdit;
class QWidget;

namespace quarnel {

// Program text (Windows-1252) for a widget, line breaks as Qt shows them.
QString QtText(const std::string& cp1252);
// A widget's text as program text. The edit fields of these windows accept only
// characters that Windows-1252 holds (RestrictToCp1252), so nothing is lost.
std::string ProgramTextOf(const QString& text);
// Makes the edit field refuse characters that Windows-1252 cannot hold.
void RestrictToCp1252(QLineEdit* edit);
// Fills the widget's background with `color`.
void SetBackground(QWidget* widget, const QColor& color);
// Runs `work`; an exception it raises is shown in a message box titled
// "Quarnel" and goes no further, so no error crosses the Qt event loop and the
// window stays usable. Answers false when `work` raised.
bool ExceptionBarrier(const std::function<void()>& work);
// The message of the exception in flight, as program text: errors of the
// system in German, a damaged built-in archive with the request to reinstall.
std::string CurrentExceptionText();
// Shows `form` modally through the dialog seam (named by its object name, owned
// by its parent) and answers the modal result; closing without one gives Cancel.
int ShowFormModal(QDialog* form);
// The window background of the catalogue tool's forms.
inline const QColor kFormColor{0xED, 0xED, 0xED};

}  // namespace quarnel
