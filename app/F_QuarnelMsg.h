#pragma once
// The print-data dialog: asks for the contact data of the support report and
// copies them, with the database type and the need-of-update answer, into the
// engine's report data. Made for one use by the main window, shown modally and
// freed afterwards; it always starts empty.

#include <string>

#include "StdCtrls.h"

namespace quarnel {

class TQuarnel;

// The most characters a contact field takes: room for the longest clinic and
// department names, while the report's data block, which wraps each value and
// grows with it, still leaves the body its lines.
inline constexpr int kContactFieldLength = 120;

class Tfrm_QuarnelMsg : public TForm {
  Q_OBJECT

 public:
  // `engine` receives the data on OK; it must outlive the dialog.
  Tfrm_QuarnelMsg(QWidget* owner, TQuarnel* engine);

  // Empties the fields, names the folder the report goes to and shows the
  // dialog modally; answers the modal result (1 OK, 2 Cancel).
  int ShowModal();

  TPanel* pnl1 = nullptr;
  TLabel* lbl8 = nullptr;
  TLabel* lbl1 = nullptr;
  TEdit* ed_Hospital = nullptr;
  TLabel* lbl2 = nullptr;
  TEdit* ed_Station = nullptr;
  TLabel* lbl3 = nullptr;
  TEdit* ed_name = nullptr;
  TLabel* lbl4 = nullptr;
  TEdit* ed_Mail = nullptr;
  TLabel* lbl5 = nullptr;
  TEdit* ed_Phone = nullptr;
  TLabel* lbl7 = nullptr;
  TLabel* lbl6 = nullptr;
  TAdvGlowButton* btn_PDF = nullptr;
  TAdvGlowButton* AdvGlowButton1 = nullptr;

 public slots:
  void FormShow();
  void btn_PDFClick();
  void AdvGlowButton1Click();

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void checkAndTake();
  void setToData();
  void ShowReportFolder();
  TQuarnel* engine_;
};

}  // namespace quarnel
