/*
 * Converts between the program's Windows-1252 text and Qt strings, keeps edit fields to characters
 * Windows-1252 can hold, and turns any exception in flight into a message that is shown rather
 * than let through. It also sends modal forms through the dialog seam.
 */
#include "QuarnelUi.h"

#include <QDialog>
#include <QLineEdit>
#include <QValidator>
#include <QWidget>
#include <exception>

#include "MessageSeam.h"
#include "SystemText.h"
#include "WidgetText.h"
#include "ZipArchive.h"

namespace quarnel {
namespace {

class TCp1252Validator : public QValidator {
 public:
  using QValidator::QValidator;
  // A text that FromQString cannot turn into program text is Invalid, so the field refuses the
  // keystroke or paste.
  State validate(QString& input, int&) const override { return FromQString(input) ? Acceptable : Invalid; }
};

}  // namespace

QString QtText(const std::string& cp1252) { return ToDisplayText(cp1252); }

// A text with no Windows-1252 form gives the empty string, not part of it.
std::string ProgramTextOf(const QString& text) { return FromDisplayText(text).value_or(std::string()); }

// The edit is the validator's parent, so Qt deletes the validator with the field.
void RestrictToCp1252(QLineEdit* edit) { edit->setValidator(new TCp1252Validator(edit)); }

std::string CurrentExceptionText() {
  try {
    // Rethrowing lets the catch clauses below sort the exception by type, tried in order.
    throw;
  } catch (const ZipError& e) {
    // The archives read here are built into the program: a damaged one (a CRC
    // error) means a damaged installation.
    return "Ein im Programm enthaltenes Archiv kann nicht gelesen werden (" + SystemTextToProgram(e.what()) +
           ").\r\nBitte installieren Sie das Programm neu.";
  } catch (const std::system_error& e) {
    return SystemErrorMessage(e);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unbekannter Fehler";
  }
}

bool ExceptionBarrier(const std::function<void()>& work) {
  try {
    work();
    return true;
  } catch (...) {
    // The text is taken inside the catch clause, while the exception is still in flight.
    std::string text = CurrentExceptionText();
    try {
      ShowPlainMessage(text, "Quarnel");
    } catch (...) {
      // Nothing is left to report the failure to; the event loop must not see it.
    }
    return false;
  }
}

void SetBackground(QWidget* widget, const QColor& color) {
  QPalette pal = widget->palette();
  pal.setColor(QPalette::Window, color);
  widget->setPalette(pal);
  widget->setAutoFillBackground(true);
}

int ShowFormModal(QDialog* form) {
  TDialogRequest request;
  request.dialog = form->objectName().toStdString();
  request.caption = ProgramTextOf(form->windowTitle());
  request.owner = form->parentWidget();
  request.form = form;
  // Closing the form without a modal result counts as Cancel.
  request.fallbackResult = mrCancel;
  return AskDialog(request);
}

}  // namespace quarnel
