/*
 * Sets up a program folder, a catalogue database and the data source "codes" so that the main
 * window can be opened against them under test. Edition rows, yearly update scripts and a zip of
 * them are generated here; the archive replaces the program's SQL_UPD resource for the fixture's
 * lifetime. The constructor writes Quarnel.ini and points the program folder and executable path
 * at it; the destructor undoes these steps. Fill creates and fills the tables through the
 * database's client. Open builds the window and image list and then waits until the update check
 * and any running action have ended.
 */
#include "MainWindowFixture.h"

#include <QElapsedTimer>
#include <QThread>
#include <filesystem>
#include <fstream>

#include "ProgramFolder.h"
#include "ResourceRegistry.h"
#include "WidgetText.h"
#include "ZipArchive.h"
#include "cvIO.h"

namespace quarnel::test {
namespace {

// Numbers the yearly rows after the fixed ones: 2005 gives 7, so ICD 10 2005 is row 7 and OPS 2005
// row 8; 2024 gives 45 and 46.
int Edition(int year) { return 2 * (year - 2002) + 1; }

struct EditionRow {
  int nr;
  int kind;
  int year;
  std::string name;
};

// The edition rows of a catalogue complete up to `year`, the newest last but
// the two lists without a year of their own.
std::vector<EditionRow> Editions(int year) {
  // Rows of kind 3 to 5 carry the year 1899, which marks them as having no year of their own; row
  // 100 is a fixed 2011 list.
  std::vector<EditionRow> rows = {{1, 1, 2003, "ICD 10"},        {2, 2, 2003, "OP 301 2.0"},
                                  {3, 1, 2004, "ICD 10 2004"},   {4, 2, 2004, "OP 301 2004 erweitert"},
                                  {5, 3, 1899, "Postleitzahl"},  {6, 4, 1899, "AVB-Liste"},
                                  {99, 5, 1899, "NA ZEK-Liste"}, {100, 4, 2011, "AVB-Liste 2011"}};
  // With `year` below 2005 only the eight fixed rows remain; up to 2024 the list grows to 8 + 2 ×
  // 20 = 48 rows.
  for (int y = 2005; y <= year; ++y) {
    rows.push_back({Edition(y), 1, y, "ICD 10 " + std::to_string(y)});
    rows.push_back({Edition(y) + 1, 2, y, "OPS " + std::to_string(y)});
  }
  return rows;
}

std::string Dsn(const std::string& name, const std::string& body) { return "\n[" + name + "]\n" + body; }

// The attribute lines of the data source `dsn` in this process's odbc.ini.
std::string SectionBody(const std::string& dsn) {
  std::string ini = ReadFileBytes(std::filesystem::path(ProcessOdbcFolder()) / "odbc.ini");
  size_t start = ini.find("[" + dsn + "]");
  if (start == std::string::npos) return "";
  // Moves past the header line; the section ends where the next line opens another section, and
  // the `+ 1` keeps that final newline in the body.
  start = ini.find('\n', start) + 1;
  size_t end = ini.find("\n[", start);
  return ini.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
}

// Writes the data source `name` into this process's odbc.ini, replacing an
// earlier section of that name.
void SetOdbcSection(const std::string& name, const std::string& body) {
  auto path = std::filesystem::path(ProcessOdbcFolder()) / "odbc.ini";
  std::string ini = ReadFileBytes(path);
  // Matches the header only after a newline, as Dsn writes it. The old section is cut from that
  // newline to the next section's newline, and the new one is appended at the end, so with an
  // empty body the name stays but has no attributes.
  size_t start = ini.find("\n[" + name + "]");
  if (start != std::string::npos) {
    size_t end = ini.find("\n[", start + 1);
    ini.erase(start, end == std::string::npos ? std::string::npos : end - start);
  }
  WriteFileBytes(path, ini + Dsn(name, body));
}

}  // namespace

std::string UpdateScript(int year, int lines) {
  const int e = Edition(year);
  std::string s;
  s += "insert into version (nr, fKatalog, name, jahr) values (" + std::to_string(e) + ", 1, 'ICD 10 " +
       std::to_string(year) + "', " + std::to_string(year) + ");\r\n";
  s += "insert into version (nr, fKatalog, name, jahr) values (" + std::to_string(e + 1) + ", 2, 'OPS " +
       std::to_string(year) + "', " + std::to_string(year) + ");\r\n";
  s += "commit;\r\n";
  // The four other lines are the two edition inserts and the two commits, so `lines` = 8 yields
  // four code rows; each code is valid only in its own year's ICD edition.
  for (int k = 0; k < lines - 4; ++k)
    s += "insert into codes (code, name, bemerkung, fversion, fversionbis) values ('Y" +
         std::to_string(year) + "-" + std::to_string(k) + "', 'Code \xe4" + std::to_string(k) + "', '', " +
         std::to_string(e) + ", " + std::to_string(e) + ");\r\n";
  s += "commit;\r\n";
  return s;
}

std::string SmallArchive(int linesPerYear, int newCodes, const std::string& broken,
                         const std::string& missing) {
  ZipWriter zip;
  auto add = [&](const std::string& member, const std::string& text) {
    // The member named `missing` is dropped before the broken-member check, so a name that is both
    // is simply absent.
    if (member == missing) return;
    zip.add("sql/" + member,
            member == broken ? "insert into no_such_table (x) values (1);\r\n" + text : text);
  };
  for (int year = 2020; year <= 2024; ++year)
    add("update_" + std::to_string(year) + ".sql", UpdateScript(year, linesPerYear));
  std::string versions;
  for (const auto& r : Editions(2024))
    versions += "insert into version (nr, name, fkatalog, jahr) values (" + std::to_string(r.nr) + ", '" +
                r.name + "', " + std::to_string(r.kind) + ", " + std::to_string(r.year) + ");\r\n";
  add("new_version_2024.sql", versions);
  std::string codes;
  for (int k = 0; k < newCodes; ++k)
    codes += "insert into codes (code, name, fversion, fversionbis) values ('N" + std::to_string(k) +
             "', 'Neu', 1, " + std::to_string(Edition(2024)) + ");\r\n";
  add("new_codes_2024.sql", codes);
  return zip.finish();
}

MainWindowFixture::MainWindowFixture(TestEngine engine) : db_(engine) {
  EnsureQtApp();
  // The settings name "codes" as the data source that NameAsCodes or NameBrokenCodes later defines
  // in odbc.ini.
  WriteFileBytes(programDir_ / "Quarnel.ini",
                 "[Defaults]\r\nDataSource=codes\r\nUser=dba\r\nPassword=" + TestPassword() +
                     "\r\n[Support]\r\nEMail=hilfe@example.org\r\nPhone=0000 1\r\nFax=0000-2\r\n");
  SetProgramFolderForTesting(programDir_.str());
  SetExecutablePathForTesting(programDir_.str());
  SetResourceOverride("SQL_UPD", SmallArchive());
}

MainWindowFixture::~MainWindowFixture() {
  // The window and then the image list go first, the reverse of Open, before "codes" loses its
  // attributes and the overrides are cleared.
  window_.reset();
  SetOdbcSection("codes", "");
  images_.reset();
  ClearResourceOverride("SQL_UPD");
  SetProgramFolderForTesting("");
  SetExecutablePathForTesting("");
}

void MainWindowFixture::Fill(const CatalogState& state) {
  if (!state.tables) return;
  // Only the auto-numbering syntax differs by engine; any engine other than SQLite and MariaDB
  // gets SERIAL.
  const char* numbered = db_.engine() == TestEngine::SQLite    ? "INTEGER PRIMARY KEY AUTOINCREMENT"
                         : db_.engine() == TestEngine::MariaDB ? "INTEGER PRIMARY KEY AUTO_INCREMENT"
                                                               : "SERIAL PRIMARY KEY";
  std::string sql = std::string("CREATE TABLE codes (nr ") + numbered +
                    ", Code varchar(32), Name varchar(1024),"
                    " Bemerkung varchar(256), fVersion integer, fVersionbis integer);\n";
  sql += std::string(
             "CREATE TABLE version (nr integer NOT NULL PRIMARY KEY, Name varchar(128), fKatalog integer") +
         (state.withJahr ? ", jahr integer" : "") + ");\n";
  std::vector<EditionRow> rows = Editions(state.year);
  // Rows without a year of their own go first, so the newest year stays.
  for (int i = 0; i < state.missingEditions; ++i) {
    auto it = std::find_if(rows.begin(), rows.end(), [](const EditionRow& r) { return r.year == 1899; });
    // When no yearless row is left, the oldest row goes: missingEditions = 4 removes the three
    // 1899 rows and then row 1.
    if (it == rows.end()) it = rows.begin();
    rows.erase(it);
  }
  sql += "BEGIN;\n";
  for (const auto& r : rows)
    sql += "INSERT INTO version (nr, Name, fKatalog" + std::string(state.withJahr ? ", jahr" : "") +
           ") VALUES (" + std::to_string(r.nr) + ", '" + r.name + "', " + std::to_string(r.kind) +
           (state.withJahr ? ", " + std::to_string(r.year) : "") + ");\n";
  for (int k = 0; k < state.codes; ++k)
    sql += "INSERT INTO codes (Code, Name, fVersion, fVersionbis) VALUES ('C" + std::to_string(k) +
           "', 'Alt', 1, " + std::to_string(Edition(state.year)) + ");\n";
  sql += "COMMIT;\n";
  db_.clientExec(sql);
}

void MainWindowFixture::NameAsCodes() { SetOdbcSection("codes", SectionBody(db_.dsn())); }

void MainWindowFixture::NameBrokenCodes() {
  SetOdbcSection("codes", "Driver=NoSuchDriverForQuarnelTests\nDatabase=nothing\n");
}

Tfrm_QuarnelMain& MainWindowFixture::Open(const std::vector<std::string>& params) {
  window_ = std::make_unique<Tfrm_QuarnelMain>(params);
  images_ = std::make_unique<TData_Quarnel>();
  window_->show();
  window_->activateWindow();
  QApplication::processEvents();
  // The result of WaitFor is ignored: after about 10 s Open returns the window even if the check
  // is still running.
  WaitFor([this] { return !window_->bCheckNeedOfUpdate && !window_->ActionRunning(); });
  QApplication::processEvents();
  return *window_;
}

int MainWindowFixture::count(const std::string& sql) const {
  // The number on the last line: some clients print a heading first.
  std::string out = db_.clientExec(sql);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
  const size_t line = out.find_last_of('\n');
  return std::atoi(out.c_str() + (line == std::string::npos ? 0 : line + 1));
}

bool MainWindowFixture::WaitFor(const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    // Each pass runs events for at most 20 ms and then sleeps 5 ms, so the 10000 ms limit may be
    // overshot by one pass.
    if (clock.elapsed() > 10000) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

int InfoPicture(const Tfrm_QuarnelMain& w) {
  if (w.pnl_Info->isHidden()) return -1;
  if (!w.img_Info->isHidden()) return 0;
  if (!w.img_Warn->isHidden()) return 1;
  if (!w.img_Err->isHidden()) return 2;
  // -2: the panel is shown but none of its three pictures is.
  return -2;
}

std::string ButtonStates(const Tfrm_QuarnelMain& w) {
  std::string s;
  for (const TAdvGlowButton* b : {w.btnClose, w.btnUpdate, w.btnReorganize, w.btnTableReorganize,
                                  w.btn_CreateAndFill, w.btn_print, w.btnConfig})
    s += b->isEnabled() ? '1' : '0';
  return s;
}

// "?" stands for a widget text that FromDisplayText cannot turn into program text.
std::string Text(const QString& s) { return FromDisplayText(s).value_or("?"); }

}  // namespace quarnel::test
