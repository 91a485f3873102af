#pragma once
// The choice of the main product's data source: finds the system data sources
// whose name holds "kova", takes the only one silently or lets the user choose
// one and enter user and password, and opens the connection, asking again after
// every failed attempt.
//
// The system data sources are the sections of unixODBC's system file
// $ODBCSYSINI/odbc.ini (default /etc/odbc.ini), matched without regard to
// letter case; "[ODBC]" and "[ODBC Data Sources]" are bookkeeping, not data
// sources.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "StdCtrls.h"

namespace quarnel {

class TODBCConnection;

// The system data-source names in file order (each once); empty when the file
// cannot be read.
std::vector<std::string> SystemDataSourceNames();
// The value of `key` in the data source's section, both names compared without
// regard to ASCII case; "" when the key is missing, nothing when the section is.
std::optional<std::string> SystemDataSourceValue(const std::string& dataSource, const std::string& key);

class TFormConnectKovaMain : public TForm {
  Q_OBJECT

 public:
  explicit TFormConnectKovaMain(QWidget* owner = nullptr);
  ~TFormConnectKovaMain() override;

  // An open connection to the main product's database, or none. The caller owns it.
  std::unique_ptr<TODBCConnection> GetKovaMainConnection();

  // Appends the system data-source names to `DataSourceListe`.
  void GetDataSourceNames(std::vector<std::string>& DataSourceListe);
  // Appends every system data-source name that holds "kova" (ASCII case ignored)
  // to the drop-down list; the list is not emptied first.
  void FillDataSourceCB();

  TLabel* Label1 = nullptr;
  TLabel* lbl1 = nullptr;
  TComboBox* cbbDataSource = nullptr;
  TLabel* lbl2 = nullptr;
  TEdit* edtUser = nullptr;
  TLabel* lbl3 = nullptr;
  TEdit* edtPW = nullptr;
  TAdvGlowButton* AdvGlowButton1 = nullptr;
  TAdvGlowButton* btnReorganize = nullptr;

 private slots:
  void cbbDataSourceChange(int index);

 private:
  int ShowModal();
  std::vector<std::string> names_;  // the drop-down list's names as Windows-1252
};

// The one instance, created by the main block.
extern TFormConnectKovaMain* FormConnectKovaMain;

}  // namespace quarnel
