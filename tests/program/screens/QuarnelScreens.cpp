// Pictures of the catalogue tool's window in its main states, for people who
// have no desktop at hand. Run by scripts/screenshots (and by the tests)
// through take-screens under a virtual X display:
//
//   quarnel_screens OUTPUT-FOLDER          takes the pictures
//   quarnel_screens --check OUTPUT-FOLDER  checks that each was written and is not blank
//
// The program starts as the program does (its start list, with the settings
// store on the main product's database that ZUGANG.INI beside this program
// names); its window and dialogs are then driven as a user would drive them
// (the buttons are clicked, dialogs are filled in) and the X screen is
// photographed at each state. The data source "codes" of the odbc.ini that
// ODBCSYSINI names must hold the catalogues of 2019; the data source
// "codes_broken" must fail to connect.

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "FQuarnelMain.h"
#include "F_QuarnelData.h"
#include "F_QuarnelEdit.h"
#include "F_QuarnelMsg.h"
#include "IniFilesEx2DB.h"
#include "MessageSeam.h"
#include "Quarnel.h"
#include "QuarnelUi.h"

namespace quarnel {
namespace {

std::string gOutput;
int gFailures = 0;

// Every picture that Run takes and Check expects; a picture of another name is
// refused, so that none is taken without being checked.
const char* const kPictures[] = {"01-update-offered",    "02-update-running", "03-update-done",
                                 "04-connection-failed", "05-print-dialog",   "06-retry-question"};

void Settle(int ms = 300) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
}

bool WaitFor(const std::function<bool()>& done, int ms = 120000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
  return true;
}

// Photographs the screen area of `window` (dialogs over it included).
void Shot(QWidget* window, const char* name) {
  if (std::none_of(std::begin(kPictures), std::end(kPictures),
                   [&](const char* listed) { return std::string(listed) == name; })) {
    std::fprintf(stderr, "screens: %s is not among the pictures that are checked\n", name);
    ++gFailures;
    return;
  }
  QApplication::processEvents();
  QScreen* screen = QGuiApplication::primaryScreen();
  QRect area = window->frameGeometry();
  QPixmap picture = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height());
  std::string file = gOutput + "/" + name + ".png";
  if (picture.isNull() || !picture.save(QString::fromStdString(file))) {
    std::fprintf(stderr, "screens: %s could not be written\n", file.c_str());
    ++gFailures;
    return;
  }
  std::printf("screens: %s\n", file.c_str());
}

std::unique_ptr<Tfrm_QuarnelMain> Open(const std::vector<std::string>& params) {
  auto window = std::make_unique<Tfrm_QuarnelMain>(params);
  window->show();
  window->activateWindow();
  WaitFor([&] { return !window->bCheckNeedOfUpdate && !window->ActionRunning(); }, 30000);
  Settle();
  return window;
}

int Run() {
  PrepareLibrary({});
  TStartList sections(ProgramStartSections());
  if (!sections.Start()) {
    IniFilesEx2_Finalize();
    std::fprintf(stderr, "screens: the start failed in %s: %s\n", sections.FailedSection().c_str(),
                 sections.FailureText().c_str());
    return 1;
  }
  TData_Quarnel images;
  QWidget* shotOf = nullptr;

  // Dialogs: shown for real long enough to be photographed, then answered.
  SetDialogAnswerer([&](TDialogRequest& r) {
    if (r.dialog == "frm_QuarnelMsg") {
      auto* dlg = static_cast<Tfrm_QuarnelMsg*>(r.form);
      dlg->ed_Hospital->setText(QtText("Klinikum Nord"));
      dlg->ed_Station->setText(QtText("An\xe4sthesie"));
      dlg->ed_name->setText(QtText("Erika Muster"));
      dlg->ed_Mail->setText(QtText("erika.muster@example.org"));
      dlg->show();
      Settle();
      Shot(shotOf, "05-print-dialog");
      dlg->hide();
      return static_cast<int>(mrCancel);
    }
    if (r.dialog == "KOVADialog") {
      // The retry question of a failed connect, photographed where it stands.
      if (r.form) {
        r.form->show();
        Settle();
        Shot(r.form, "06-retry-question");
        r.form->hide();
      }
      return static_cast<int>(mrIgnore);
    }
    std::fprintf(stderr, "screens: unexpected dialog %s: %s\n", r.dialog.c_str(), r.text.c_str());
    return r.fallbackResult;
  });

  {
    auto w = Open({});
    shotOf = w.get();
    Shot(w.get(), "01-update-offered");
    bool taken = false;
    QObject::connect(w->pgr_status, &QProgressBar::valueChanged, [&](int value) {
      if (taken || value < 40) return;
      taken = true;
      Settle(1200);  // the busy indicator ticks
      Shot(w.get(), "02-update-running");
    });
    w->btnUpdate->click();
    if (!taken) {
      std::fprintf(stderr, "screens: the update showed no progress\n");
      ++gFailures;
    }
    Settle();
    Shot(w.get(), "03-update-done");
    w->btn_print->click();
    Settle();
  }
  {
    auto w = Open({"-DSN:codes_broken"});
    shotOf = w.get();
    WaitFor([&] { return w->btnConfig->isEnabled(); }, 10000);
    Settle();
    Shot(w.get(), "04-connection-failed");
  }
  SetDialogAnswerer({});
  sections.Exit();
  return gFailures == 0 ? 0 : 1;
}

// Every picture exists, reads as an image and shows more than a few colours (a
// window that was never drawn photographs as one flat colour).
int Check() {
  int failures = 0;
  for (const char* name : kPictures) {
    const std::string file = gOutput + "/" + name + ".png";
    QImage image(QString::fromStdString(file));
    if (image.isNull()) {
      std::fprintf(stderr, "screens: %s is missing or no picture\n", file.c_str());
      ++failures;
      continue;
    }
    std::set<QRgb> colours;
    for (int y = 0; y < image.height() && colours.size() <= 16; y += 3)
      for (int x = 0; x < image.width() && colours.size() <= 16; x += 3) colours.insert(image.pixel(x, y));
    if (colours.size() <= 16) {
      std::fprintf(stderr, "screens: %s is blank (%zu colours)\n", file.c_str(), colours.size());
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace quarnel

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::string(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: quarnel_screens [--check] OUTPUT-FOLDER\n");
    return 2;
  }
  quarnel::gOutput = argv[argc - 1];
  if (check) return quarnel::Check();
  QApplication app(argc, argv);
  return quarnel::Run();
}
