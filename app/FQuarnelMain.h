#pragma once
// The catalogue tool's main window: it owns the catalogue engine, connects to
// the catalogue database when it is first shown, evaluates the catalogue state
// and enables the one action that fits, with a message in its info panel. Each
// action runs one engine operation with a progress display and reports the
// outcome; every error the engine reports is collected for the support report.
//
// A log line that cannot be written is told in the status line at the bottom.
//
// No exception leaves an event handler of this window: each handler that
// reaches the engine, the database or files shows the error in a message box
// titled "Quarnel" and leaves the window usable. While an action runs, the
// other actions, the hidden keys and the close request are refused (the engine
// keeps the window alive by processing events and is not re-entrant).

#include <QTimer>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "StdCtrls.h"
#include "oQuarnel.h"

class QProgressBar;
class QStatusBar;

namespace quarnel {

class Tfrm_QuarnelMain : public TForm {
  Q_OBJECT

 public:
  // Creates the engine (global `quarnel`), connects its callbacks, sets the
  // default connection data and applies the command line.
  // `params` are the program's command-line parameters without the program name.
  explicit Tfrm_QuarnelMain(const std::vector<std::string>& params = {}, QWidget* parent = nullptr);
  // Frees the engine.
  ~Tfrm_QuarnelMain() override;

  // The engine's progress callback; the window calls it itself with a null
  // sender to start (-1) and end (-100) the display.
  void onUpdateProcess(TQuarnel* Sender, int64_t pPos, int64_t pMax);
  // The engine's error callback: collects the message for the report.
  void onUpdateError(TQuarnel* Sender, TEnumQuarnel pError, const std::string& pInfo);
  // Shows `Text` with the picture `mode` (0 information, 1 warning, 2 error);
  // any other mode hides the panel.
  void showInfoPanel(int mode, const std::string& Text);
  // Evaluates the catalogue state after a connection and enables the fitting button.
  void prepareDB(bool flg);

  // True while an action runs.
  bool ActionRunning() const { return running_; }
  // The engine this window owns.
  TQuarnel* Engine() const { return engine_.get(); }

  bool KeyDownStop = false;
  std::string lastText;
  std::string errTexte;
  bool bCheckNeedOfUpdate = false;

  TPanel* pnl1 = nullptr;
  TAdvGlowButton* btnClose = nullptr;
  TAdvGlowButton* btnUpdate = nullptr;
  TAdvGlowButton* btnReorganize = nullptr;
  TAdvGlowButton* btnTableReorganize = nullptr;
  TAdvGlowButton* btn_CreateAndFill = nullptr;
  TAdvGlowButton* btn_print = nullptr;
  TAdvGlowButton* btnConfig = nullptr;
  TImage* JvImage1 = nullptr;
  TLabel* lbl_version = nullptr;
  TPanel* Panel1 = nullptr;
  TLabel* lbl_Caption = nullptr;
  TPanel* lbl_Need = nullptr;
  TPanel* pnl_Info = nullptr;
  TImage* img_Info = nullptr;
  TImage* img_Warn = nullptr;
  TImage* img_Err = nullptr;
  TLabel* lbl_Info = nullptr;
  TPanel* pnl_Status = nullptr;
  TImage* img_Wait = nullptr;
  TLabel* lbl1 = nullptr;
  QProgressBar* pgr_status = nullptr;
  TLabel* lbl_StatusPoint = nullptr;
  TLabel* lbl_Status = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  // The status line's text that says a log cannot be written: word-wrapped, the
  // status line growing upwards to show all of it.
  TLabel* lbl_LogFailure = nullptr;
  QTimer* tmr_point = nullptr;
  QTimer* tmr_DB_Error = nullptr;

 public slots:
  void btnCloseClick();
  void btnUpdateClick();
  void btnReorganizeClick();
  void btnTableReorganizeClick();
  void btn_CreateAndFillClick();
  void btn_printClick();
  void btnConfigClick();
  void tmr_pointTimer();
  void tmr_DB_ErrorTimer();

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormShow();
  // The first check of the catalogues: the archive's year list, the data
  // source and the catalogue state. A built-in archive that lacks a member or
  // cannot be read raises EScriptArchive.
  void CheckCatalogues();
  void FormActivate();
  void FirstActivation();
  // The check whether the main product uses the catalogues at all, run once on
  // the first activation when the catalogues are not current: the engine scans
  // the main product's saved forms, the answer ("Prüfung fehlgeschlagen",
  // "Nein", "Ja") goes to the need line and into the report, and after "Nein"
  // the user is asked whether to update anyway; the answer No closes the window.
  void CheckNeedOfUpdateStep();
  // The login dialog and a connection with the entered data; true when it
  // connected. A failed connection is shown as the connection failure.
  bool openNewDB();
  // The connection failure: the message that names the configuration button,
  // the error for the report, Update, Rebuild, Structure repair and Print off,
  // Configuration on. Shown when the first connection or a later login failed.
  void ShowConnectionFailure();
  void ShowMessageKind(int mode, TEnumQuarnel kind, const std::string& detail = std::string());
  // Shows the whole text of a lost log line in the status line.
  void ShowLogFailure(const std::string& text);
  // The frame shared by the four actions: `operation` runs with the progress
  // display; `outcome` gets its result after the display has ended and the
  // heading has returned. Close and Print come back on also when it raises.
  template <class Operation, class Outcome>
  void ActionFrame(TAdvGlowButton* own, const std::string& heading, Operation operation, Outcome outcome);
  // Refuses the call while an action runs; otherwise marks one as running for
  // the guard's life.
  class TRunGuard;

  std::unique_ptr<TQuarnel> engine_;
  bool running_ = false;
  bool shown_ = false;
};

// The one main window, created first by the main block.
extern Tfrm_QuarnelMain* frm_QuarnelMain;

}  // namespace quarnel
