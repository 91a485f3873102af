#include "Quarnel.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "AWSA.h"
#include "Components.h"
#include "Cp1252.h"
#include "DBGL.h"
#include "DesignF.h"
#include "DialogPresenter.h"
#include "Encode.h"
#include "FQuarnelMain.h"
#include "F_QuarnelData.h"
#include "Global.h"
#include "IniFilesEx2DB.h"
#include "MainButtons.h"
#include "MessageSeam.h"
#include "PaintBox.h"
#include "ParsMain.h"
#include "Pars_Com.h"
#include "Parser.h"
#include "QuarnelUi.h"
#include "RealTTF.h"
#include "ST_RECHT.h"
#include "SimKOVAFunc.h"
#include "SimVariables.h"
#include "SystemText.h"
#include "UnitConnectKovaMain.h"
#include "UserFile.h"
#include "barcodeel.h"
#include "cvErrorHandler3T.h"
#include "cvIO.h"
#include "cvIO_SettingsFolder.h"
#include "cvUtils.h"
#include "cvodbc32.h"
#include "gblDatabase.h"
#include "globaldb.h"
#include "mainMDIEvent.h"
#include "oCVLogging.h"
#include "oCVText.h"
#include "oQuarnelSettings.h"
#include "o_FilesEx.h"
#include "o_StringEx.h"
#include "pLogging.h"
#include "readdlg2.h"
#include "rowFormJournal.h"
#include "uhDebugEx.h"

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
  // The units' start sections in their order. The settings store connects to
  // the main product's database within UserFile, before the ODBC layer's own
  // section has read its switches; the exits run in reverse, so the layer's
  // exit closes every connection first and the registry's exit only forgets
  // them.
  return {
      {"Encode", CheckEncodeSettings, nullptr},  // a bad scrambler value in Quarnel.ini ends the start
      {"o_StringEx", o_StringEx_Initialize, o_StringEx_Finalize},
      {"cvIO", cvIO_Initialize, cvIO_Finalize},
      {"DBGL", DBGL_Initialize, DBGL_Finalize},
      {"o_FilesEx", o_FilesEx_Initialize, o_FilesEx_Finalize},
      {"oCVText", oCVText_Initialize, oCVText_Finalize},
      {"cvErrorHandler3T", cvErrorHandler3T_Initialize, nullptr},
      {"Pars_Com", nullptr, Pars_Com_Finalize},
      {"RealTTF", RealTTF_Initialize, RealTTF_Finalize},
      {"SimVariables", SimVariables_Initialize, SimVariables_Finalize},
      {"MainButtons", MainButtons_Initialize, MainButtons_Finalize},
      {"AWSA", AWSA_Initialize, nullptr},
      // oCVshell: OLE for the main thread; Linux has no OLE, so nothing starts here.
      {"pLogging", pLogging_Initialize, pLogging_Finalize},
      {"rowFormJournal", rowFormJournal_Initialize, rowFormJournal_Finalize},
      {"barcodeel", barcodeel_Initialize, nullptr},
      {"ST_RECHT", ST_RECHT_Initialize, nullptr},
      {"PaintBox", PaintBox_Initialize, nullptr},
      {"readdlg2", readdlg2_Initialize, readdlg2_Finalize},
      // The trace folder's name is emptied after the window-change events ended.
      {"uhDebugEx", nullptr, uhDebugEx_Finalize},
      {"mainMDIEvent", mainMDIEvent_Initialize, mainMDIEvent_Finalize},
      // Halts the program (EProgramHalt) when the settings store cannot connect.
      {"UserFile", UserFile_Initialize, UserFile_Finalize},
      {"globaldb", globaldb_Initialize, globaldb_Finalize},
      {"DesignF", DesignF_Initialize, DesignF_Finalize},
      {"Global", Global_Initialize, nullptr},
      {"SimKOVAFunc", SimKOVAFunc_Initialize, SimKOVAFunc_Finalize},
      {"Parser", Parser_Initialize, Parser_Finalize},
      {"ParsMain", ParsMain_Initialize, ParsMain_Finalize},
      {"IniFilesEx2", IniFilesEx2_Initialize, IniFilesEx2_Finalize},
      {"gblDatabase", gblDatabase_Initialize, gblDatabase_Finalize},
      {"cvodbc32", cvodbc32_Initialize, cvodbc32_Finalize},
      // The program's own forms and engine (UnitConnectKovaMain, oQuarnel,
      // F_QuarnelData, F_QuarnelMsg, F_QuarnelEdit, FQuarnelMain): no sections.
      // The log housekeeping thread ends first at exit, before the ODBC layer.
      {"oCVLogging", nullptr, StopLogThread},
  };
}

void PrepareLibrary(std::vector<std::string> params) {
  RequireQuarnelIni();
  // The library reads its parameters from the program's own copy; stored logins
  // are unscrambled with the values of the settings file beside the program.
  SetCommandLine(std::move(params));
  LoadEncodeSettings([](std::string_view key) { return QuarnelIniValue("Defaults", key); });
  const TDefaultLogin login = QuarnelDefaultLogin();
  SetDefaultZugang(login.User, login.Password);
  const TDatabaseTimeouts timeouts = QuarnelDatabaseTimeouts();
  SetODBCTimeouts(timeouts.LoginSeconds, timeouts.StatementSeconds);
  InstallSettingsFolderHooks();
  // Every settings object made during the start already goes through the store.
  InstallIniFileEx2DBSteps();
}

void TellUnwritableProgramFolder() {
  const int err = ProgramFolderWriteError();
  if (err == 0) return;
  std::string folder = ExecutablePath();
  if (folder.size() > 1) folder.pop_back();
  ShowPlainMessage("Im Programmordner " + folder + " k\xf6nnen keine Dateien angelegt werden (" +
                       SystemErrorText(err) +
                       ").\r\nProtokolle und Einstellungen des Programms werden nicht gespeichert.",
                   "Quarnel");
}

bool TStartList::Start() {
  for (; started_ < sections_.size(); ++started_) {
    const TStartSection& section = sections_[started_];
    try {
      if (section.start) section.start();
    } catch (const EProgramHalt& halt) {
      // The section has told the user why; the program ends without a word more.
      failed_ = section.name;
      failureText_ = halt.what();
      Exit();
      return false;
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
  // Qt may take its own options out of argc/argv; the program keeps its copy,
  // as program text.
  std::vector<std::string> params;
  std::string badArgument;
  for (int i = 1; i < argc; ++i) {
    auto text = Utf8ToCp1252(argv[i]);
    if (!text) badArgument = argv[i];
    params.push_back(text.value_or(std::string()));
  }
  int qtArgc = argc;
  QApplication app(qtArgc, argv);
  // Qt takes the locale from the environment; numbers are formatted the C way.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName("Quarnel");
  // Test switch for the whole-program tests: without the presenter every
  // message goes to standard error and is answered at once.
  if (!std::getenv("QUARNEL_TEST_DIALOGS_TO_STDERR")) InstallDialogPresenter();
  if (!badArgument.empty()) {
    ShowPlainMessage("Der Aufrufparameter enth\xe4lt Zeichen, die das Programm nicht darstellen kann.",
                     "Quarnel");
    return 2;
  }

  // A settings file beside the program that is missing or cannot be read ends
  // the start with its message.
  if (!ExceptionBarrier([&] { PrepareLibrary(params); })) return 1;
  TellUnwritableProgramFolder();

  TStartList sections(ProgramStartSections());
  if (!sections.Start()) {
    // A halt before the settings unit's own section leaves the store behind; it
    // holds a timer and goes before the application object.
    IniFilesEx2_Finalize();
    return 1;
  }

  int exitCode = 0;
  {
    // The main window first, so that it is the application's main window; then
    // the image list its buttons name; then the data-source dialog.
    std::unique_ptr<Tfrm_QuarnelMain> mainForm;
    std::unique_ptr<TData_Quarnel> images;
    bool created = ExceptionBarrier([&] {
      mainForm = std::make_unique<Tfrm_QuarnelMain>(params);
      SetApplicationMainForm(mainForm.get());
      images = std::make_unique<TData_Quarnel>();
      FormConnectKovaMain = new TFormConnectKovaMain(mainForm.get());
    });
    if (!created) {
      exitCode = 1;
    } else if (ApplicationTerminateRequested()) {
      exitCode = 1;
    } else {
      // A failed connect that the user aborted ends the program once control is
      // back in the message loop.
      QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &app,
                       [] {
                         if (ApplicationTerminateRequested()) QCoreApplication::exit(1);
                       });
      mainForm->show();
      mainForm->activateWindow();
      // Test switch: closes the window this many milliseconds after it was shown.
      if (const char* close = std::getenv("QUARNEL_TEST_CLOSE_AFTER_MS"); close && *close) {
        Tfrm_QuarnelMain* form = mainForm.get();
        QTimer::singleShot(std::atoi(close), form, [form] { form->close(); });
      }
      exitCode = app.exec();
    }
    sections.Exit();
  }
  return exitCode;
}

}  // namespace quarnel
