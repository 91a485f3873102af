// Pictures of the catalogue tool's window in its main states, for people who
// have no desktop at hand. Run by scripts/screenshots under a virtual X display:
//
//   quarnel_screens OUTPUT-FOLDER
//
// The program's own window and dialogs are built and driven here as a user
// would drive them (the buttons are clicked, dialogs are filled in); the X
// screen is photographed at each state. The data source "codes" of the odbc.ini
// that ODBCSYSINI names must hold the catalogues of 2019; the data source
// "codes_broken" must fail to connect.

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QProgressBar>
#include <QScreen>
#include <QThread>
#include <cstdio>
#include <memory>
#include <string>

#include "FQuarnelMain.h"
#include "F_QuarnelData.h"
#include "F_QuarnelEdit.h"
#include "F_QuarnelMsg.h"
#include "MessageSeam.h"
#include "Quarnel.h"
#include "QuarnelUi.h"

namespace quarnel {
namespace {

std::string gOutput;
int gFailures = 0;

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
  TStartList sections(ProgramStartSections());
  if (!sections.Start()) return 1;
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

}  // namespace
}  // namespace quarnel

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quarnel_screens OUTPUT-FOLDER\n");
    return 2;
  }
  quarnel::gOutput = argv[1];
  QApplication app(argc, argv);
  return quarnel::Run();
}
