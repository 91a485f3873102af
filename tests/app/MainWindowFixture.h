#pragma once
// A catalogue tool's main window against a private catalogue database: the
// fixture writes a settings file into a program folder of the test's own,
// injects a small script archive (the years 2020 to 2024, a full data set of
// 48 editions and a few codes), fills a SQLite catalogue database to a given
// state (SQLite, or a rig server for what SQLite cannot run), names it as the
// data source "codes", and opens the window with the image list as the program
// does.

#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "FQuarnelMain.h"
#include "F_QuarnelData.h"
#include "TestDatabase.h"
#include "TestSupport.h"

namespace quarnel::test {

// The state of the catalogue tables.
struct CatalogState {
  bool tables = true;       // false: neither codes nor version exists
  int year = 2019;          // newest year of the edition rows
  int missingEditions = 0;  // edition rows left out (the year stays the newest)
  bool withJahr = true;     // false: the edition table lacks the column jahr
  int codes = 10;           // rows of codes
};

// Lines of one yearly script: two edition rows, a commit, code rows and a final commit.
std::string UpdateScript(int year, int lines);
// The archive: update scripts of 2020 to 2024 with `linesPerYear` lines each,
// "new_version_2024.sql" (48 rows) and "new_codes_2024.sql" (`newCodes` rows).
// The member named `broken` (without "sql/") begins with a statement that fails;
// the member named `missing` is left out.
std::string SmallArchive(int linesPerYear = 8, int newCodes = 10, const std::string& broken = "",
                         const std::string& missing = "");

class MainWindowFixture {
 public:
  // The catalogue database on `engine` (a SQLite file unless asked otherwise).
  explicit MainWindowFixture(TestEngine engine = TestEngine::SQLite);
  ~MainWindowFixture();

  // Fills the database; `asCodes` names it as data source "codes".
  void Fill(const CatalogState& state);
  void NameAsCodes();
  // Names a data source "codes" whose driver does not exist: the connect fails.
  void NameBrokenCodes();

  // Creates the window with the program's command-line parameters, the image
  // list, shows and activates it and lets pending events run.
  Tfrm_QuarnelMain& Open(const std::vector<std::string>& params = {});
  Tfrm_QuarnelMain& window() { return *window_; }
  TestDatabase& db() { return db_; }
  const TempDir& programDir() const { return programDir_; }
  int count(const std::string& sql) const;

  // Lets the event loop run until `done` holds or about 10 s have passed.
  static bool WaitFor(const std::function<bool()>& done);

 private:
  TempDir programDir_;
  TestDatabase db_;
  std::unique_ptr<Tfrm_QuarnelMain> window_;
  std::unique_ptr<TData_Quarnel> images_;
};

// The visible message picture of the info panel: 0 information, 1 warning,
// 2 error, -1 none (panel hidden).
int InfoPicture(const Tfrm_QuarnelMain& w);
// The enabled state of the seven buttons as a string of 0/1 in their order:
// Close, Update, Rebuild, Structure, Create, Print, Config.
std::string ButtonStates(const Tfrm_QuarnelMain& w);
// The widget text as program text.
std::string Text(const QString& s);

}  // namespace quarnel::test
