#pragma once
// The catalogue login dialog: data-source name, user and password of the
// catalogue database before a reconnect. Made for one use by the main window,
// shown modally and freed afterwards. OK can be pressed only while no field is
// blank; the caller reads the three fields, as entered, after an OK result.

#include <string>

#include "StdCtrls.h"

namespace quarnel {

class Tfrm_QuarnelEdit : public TForm {
  Q_OBJECT

 public:
  explicit Tfrm_QuarnelEdit(QWidget* owner);

  // Presets the fields and shows the dialog modally; answers the modal result
  // (1 OK, 2 Cancel).
  int ShowModal();

  // The entered texts (Windows-1252), untrimmed.
  std::string Database() const;
  std::string User() const;
  std::string Password() const;

  TPanel* pnl1 = nullptr;
  TLabel* lbl4 = nullptr;
  TLabel* lbl1 = nullptr;
  TEdit* ed_Database = nullptr;
  TLabel* lbl2 = nullptr;
  TEdit* ed_User = nullptr;
  TLabel* lbl3 = nullptr;
  TEdit* ed_Password = nullptr;
  TAdvGlowButton* btn_ok = nullptr;
  TAdvGlowButton* btn_cancel = nullptr;

 public slots:
  void FormShow();
  void ed_Change();
  void btn_okClick();
  void btn_cancelClick();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// True when the text is empty once leading and trailing blanks and control
// characters are removed.
bool IsBlankText(const std::string& text);

}  // namespace quarnel
