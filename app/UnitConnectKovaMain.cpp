/*
 * Lists the system ODBC data sources by reading the odbc.ini file itself, keeps those whose name
 * holds "kova", and runs a dialog that fills user and password from the chosen section and opens
 * the connection. ReadOdbcIni turns the file into sections of trimmed key/value pairs and reads it
 * again on every call. SystemDataSourceNames and SystemDataSourceValue are built on it. The form
 * keeps names_ in step with the drop-down items, so an index picks the Windows-1252 name.
 * GetKovaMainConnection fills the list itself, then shows the form unless only one source exists,
 * and repeats until a connection opens or the user cancels.
 */
#include "UnitConnectKovaMain.h"

#include "gblDatabase.h"

#include <QSignalBlocker>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Cp1252.h"
#include "F_QuarnelData.h"
#include "MessageSeam.h"
#include "QuarnelUi.h"
#include "cvodbc32.h"
#include "oQuarnelSettings.h"

namespace quarnel {

// The destructor clears this pointer when the instance it names is destroyed.
TFormConnectKovaMain* FormConnectKovaMain = nullptr;

namespace {

// Only ASCII letters are folded, so "KOVA" and "kova" match but Windows-1252 letters above 127
// compare byte for byte.
std::string AsciiLower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string TrimBlanks(const std::string& s) {
  // The carriage return is trimmed as well, because getline stops only at LF and lines in a CR LF
  // file end in CR.
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// The text as the program holds it: UTF-8 from the file turned into
// Windows-1252; a name that Windows-1252 cannot hold stays as its bytes.
std::string ProgramText(const std::string& utf8) {
  auto converted = Utf8ToCp1252(utf8);
  return converted ? *converted : utf8;
}

struct TOdbcIniSection {
  std::string name;
  std::vector<std::pair<std::string, std::string>> values;
};

std::vector<TOdbcIniSection> ReadOdbcIni() {
  std::vector<TOdbcIniSection> sections;
  // Binary mode passes the bytes through unchanged; a file that is missing or cannot be opened
  // yields no sections.
  std::ifstream in(SystemODBCIniPath(), std::ios::binary);
  if (!in) return sections;
  std::string line;
  while (std::getline(in, line)) {
    std::string t = TrimBlanks(line);
    if (t.empty() || t[0] == ';' || t[0] == '#') continue;
    if (t.front() == '[') {
      // A header without a closing bracket is skipped, so the key lines after it are added to the
      // previous section.
      if (t.find(']') == std::string::npos) continue;
      // A name the program cannot hold starts a section all the same (its
      // values are its own), one that is never offered.
      sections.push_back({ODBCIniSectionName(t).value_or(std::string()), {}});
    } else if (!sections.empty()) {
      // The split is at the first '=', so a value may itself hold '='. A line without one is
      // ignored, and so are key lines before the first header.
      size_t eq = t.find('=');
      if (eq == std::string::npos) continue;
      sections.back().values.emplace_back(TrimBlanks(t.substr(0, eq)),
                                          ProgramText(TrimBlanks(t.substr(eq + 1))));
    }
  }
  return sections;
}

bool IsBookkeeping(const std::string& section) {
  std::string lower = AsciiLower(section);
  // Both names are bookkeeping in any letter case, e.g. "[odbc data sources]".
  return lower == "odbc" || lower == "odbc data sources";
}

}  // namespace

std::vector<std::string> SystemDataSourceNames() {
  std::vector<std::string> names;
  for (const auto& section : ReadOdbcIni()) {
    // Sections whose name could not be converted have empty names and are never offered.
    if (section.name.empty() || IsBookkeeping(section.name)) continue;
    bool seen = false;
    // Spellings that differ only in ASCII case count as one source, and the first spelling in the
    // file is kept.
    for (const auto& n : names) seen = seen || AsciiLower(n) == AsciiLower(section.name);
    if (!seen) names.push_back(section.name);
  }
  return names;
}

std::optional<std::string> SystemDataSourceValue(const std::string& dataSource, const std::string& key) {
  if (IsBookkeeping(dataSource)) return std::nullopt;
  for (const auto& section : ReadOdbcIni()) {
    // The first section whose name matches is used. Within it, the last matching key wins, e.g.
    // UID=a followed by uid=b gives "b".
    if (AsciiLower(section.name) != AsciiLower(dataSource)) continue;
    std::string value;
    for (const auto& [k, v] : section.values)
      if (AsciiLower(k) == AsciiLower(key)) value = v;
    // A section that is found but lacks the key gives "", not nullopt.
    return value;
  }
  return std::nullopt;
}

TFormConnectKovaMain::TFormConnectKovaMain(QWidget* owner) : TForm(owner) {
  setObjectName("FormConnectKovaMain");
  setPosition(poMainFormCenter);
  setCaption(
      QtText("Notwendigkeit f\xfcr das Update pr\xfc"
             "fen"));
  setFixedSize(396, 209);
  SetBackground(this, kFormColor);
  QFont small = font();
  small.setPointSize(8);
  setFont(small);

  Label1 = new TLabel(this);
  Label1->setObjectName("Label1");
  Label1->setWordWrap(true);
  Label1->setCaption(
      QtText("Es wird gepr\xfc"
             "ft, ob in ihrer Installation OPS-Codes bzw. ICD10-Schl\xfcssel abgefragt werden. "
             "Bitte w\xe4hlen Sie f\xfcr die \xdc"
             "berpr\xfc"
             "fung die entsprechende KovaMain-Datenbank aus."));
  Label1->setGeometry(12, 8, 372, 48);

  // Places a label in the left column; the three labels sit 30 pixels apart, level with their
  // fields.
  auto label = [this](TLabel*& l, const char* name, const char* text, int top) {
    l = new TLabel(this);
    l->setObjectName(name);
    l->setCaption(QtText(text));
    l->setGeometry(12, top, 130, 21);
  };
  label(lbl1, "lbl1", "Kovamain-Datenbank", 68);
  label(lbl2, "lbl2", "Benutzername", 98);
  label(lbl3, "lbl3", "Passwort", 128);

  cbbDataSource = new TComboBox(this);
  cbbDataSource->setObjectName("cbbDataSource");
  cbbDataSource->setEditable(false);
  cbbDataSource->setGeometry(148, 66, 236, 23);
  edtUser = new TEdit(this);
  edtUser->setObjectName("edtUser");
  edtUser->setGeometry(148, 96, 236, 23);
  edtPW = new TEdit(this);
  edtPW->setObjectName("edtPW");
  edtPW->setPasswordChar(QLatin1Char('*'));
  edtPW->setGeometry(148, 126, 236, 23);
  // With input limited this way, ProgramTextOf loses nothing when GetKovaMainConnection reads the
  // fields.
  RestrictToCp1252(edtUser);
  RestrictToCp1252(edtPW);

  AdvGlowButton1 = NewIconButton(this, "AdvGlowButton1", 4,
                                 "\xdc"
                                 "berpr\xfc"
                                 "fung starten");
  AdvGlowButton1->move(300, 163);
  btnReorganize = NewIconButton(this, "btnReorganize", 2, "Abbrechen");
  btnReorganize->move(348, 163);
  // done() ends the modal run with this result, and ShowModal returns it.
  connect(AdvGlowButton1, &TAdvGlowButton::clicked, this, [this] { done(mrOk); });
  connect(btnReorganize, &TAdvGlowButton::clicked, this, [this] { done(mrCancel); });
  connect(cbbDataSource, &QComboBox::currentIndexChanged, this, &TFormConnectKovaMain::cbbDataSourceChange);
}

TFormConnectKovaMain::~TFormConnectKovaMain() {
  // The global pointer is cleared only when it names this instance.
  if (FormConnectKovaMain == this) FormConnectKovaMain = nullptr;
}

void TFormConnectKovaMain::GetDataSourceNames(std::vector<std::string>& DataSourceListe) {
  for (auto& name : SystemDataSourceNames()) DataSourceListe.push_back(std::move(name));
}

void TFormConnectKovaMain::FillDataSourceCB() {
  std::vector<std::string> all;
  GetDataSourceNames(all);
  // Blocking signals keeps the added items and the restored index from firing cbbDataSourceChange.
  // When the list was empty, selected is -1, so no entry is chosen afterwards and the user's first
  // choice loads its UID and PWD.
  QSignalBlocker block(cbbDataSource);
  int selected = cbbDataSource->currentIndex();
  for (const auto& name : all) {
    // This is a substring match, so a name such as "KovaMain_Test" qualifies.
    if (AsciiLower(name).find("kova") == std::string::npos) continue;
    // names_ and the drop-down items grow together, so the same index names the same source in
    // both.
    names_.push_back(name);
    cbbDataSource->addItem(QtText(name));
  }
  cbbDataSource->setCurrentIndex(selected);
}

void TFormConnectKovaMain::cbbDataSourceChange(int index) {
  // Guards against -1, which the combo box reports when no entry is chosen.
  if (index < 0 || index >= static_cast<int>(names_.size())) return;
  ExceptionBarrier([this, index] {
    const std::string& name = names_[static_cast<size_t>(index)];
    // A missing key gives "" and clears the field; a missing section leaves the field as it was.
    if (auto uid = SystemDataSourceValue(name, "UID")) edtUser->setText(QtText(*uid));
    if (auto pwd = SystemDataSourceValue(name, "PWD")) edtPW->setText(QtText(*pwd));
  });
}

int TFormConnectKovaMain::ShowModal() { return ShowFormModal(this); }

std::unique_ptr<TODBCConnection> TFormConnectKovaMain::GetKovaMainConnection() {
  std::unique_ptr<TODBCConnection> result;
  // bWorks starts true, so the first pass of the loop does not show the form a second time.
  bool bWorks = true;
  FillDataSourceCB();
  int count = cbbDataSource->count();
  // With no "kova" source, nothing is shown and no connection is made.
  if (count == 0) return nullptr;
  if (count == 1) {
    // The only source is taken without the dialog. Because signals are blocked, its UID and PWD
    // are not loaded, so the fields keep their contents (empty on a new form) and the default
    // login fills them in.
    QSignalBlocker block(cbbDataSource);
    cbbDataSource->setCurrentIndex(0);
  } else if (ShowModal() != mrOk) {
    return nullptr;
  }
  do {
    // After a failed attempt, the form is shown again with the earlier entries; any answer other
    // than OK returns null.
    if (!bWorks && ShowModal() != mrOk) return nullptr;
    int index = cbbDataSource->currentIndex();
    // An OK with no entry chosen leaves the loop with an empty result, so null is returned.
    if (index < 0 || index >= static_cast<int>(names_.size())) break;
    std::string user = ProgramTextOf(edtUser->text());
    std::string password = ProgramTextOf(edtPW->text());
    // An empty field falls back to the default login's user or password, one field independent of
    // the other.
    if (user.empty()) user = QuarnelDefaultLogin().User;
    if (password.empty()) password = QuarnelDefaultLogin().Password;
    try {
      result = std::make_unique<TODBCConnection>(names_[static_cast<size_t>(index)], user, password, false);
      bWorks = true;
    } catch (...) {
      // The connection layer has shown and logged the failure; the user may
      // correct the choice or cancel.
      bWorks = false;
    }
  } while (!bWorks);
  return result;
}

}  // namespace quarnel
