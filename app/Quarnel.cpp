#include "Quarnel.h"

#include <QApplication>
#include <clocale>
#include <cstdio>
#include <exception>

#include "DialogPresenter.h"
#include "MessageSeam.h"
#include "cvIO.h"
#include "cvodbc32.h"
#include "oCVText.h"
#include "o_FilesEx.h"
#include "o_StringEx.h"

namespace quarnel {
namespace {

std::string ErrorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unbekannter Fehler";
  }
}

}  // namespace

std::vector<TStartSection> ProgramStartSections() {
  // Units of the original start order that have nothing to do here (OLE, the
  // image-list forms, font and cursor tables) are left out.
  return {
      {"o_StringEx", o_StringEx_Initialize, o_StringEx_Finalize},
      {"cvIO", cvIO_Initialize, cvIO_Finalize},
      {"o_FilesEx", o_FilesEx_Initialize, o_FilesEx_Finalize},
      {"oCVText", oCVText_Initialize, oCVText_Finalize},
      {"cvodbc32", cvodbc32_Initialize, cvodbc32_Finalize},
  };
}

bool TStartList::Start() {
  for (; started_ < sections_.size(); ++started_) {
    const TStartSection& section = sections_[started_];
    try {
      if (section.start) section.start();
    } catch (...) {
      failed_ = section.name;
      failureText_ = ErrorText(std::current_exception());
      ShowPlainMessage("Start abgebrochen (" + failed_ + "): " + failureText_, "Quarnel");
      Exit();
      return false;
    }
  }
  return true;
}

void TStartList::Exit() {
  while (started_ > 0) {
    const TStartSection& section = sections_[--started_];
    try {
      if (section.exit) section.exit();
    } catch (...) {
      std::fprintf(stderr, "Quarnel: exit of %s: %s\n", section.name.c_str(),
                   ErrorText(std::current_exception()).c_str());
    }
  }
}

int QuarnelMain(int argc, char** argv) {
  // Qt may take its own options out of argc/argv; the program keeps its copy.
  std::vector<std::string> arguments(argv, argv + argc);
  int qtArgc = argc;
  QApplication app(qtArgc, argv);
  // Qt takes the locale from the environment; numbers are formatted the C way.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName("Quarnel");
  InstallDialogPresenter();

  TStartList sections(ProgramStartSections());
  if (!sections.Start()) return 1;
  if (ApplicationTerminateRequested()) return 1;
  return 0;
}

}  // namespace quarnel
