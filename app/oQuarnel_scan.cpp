// The need-of-update scan: whether any saved form of the main product refers to
// the catalogues. Only the newest saved version of each form counts; a form
// refers to them when a rule line mentions "fversion" (the validity columns of
// the code table) or a field relation mentions "icdops".
#include <sys/stat.h>

#include <QWidget>
#include <memory>
#include <string_view>
#include <vector>

#include "KOVACRCRSA.h"
#include "MessageSeam.h"
#include "PathResolver.h"
#include "UnitConnectKovaMain.h"
#include "cvIO.h"
#include "cvString.h"
#include "cvodbc32_cursor.h"
#include "dwaitdlg.h"
#include "oQuarnel.h"

namespace quarnel {
namespace {

// The part of `text` from the 1-based position `start` (0 counts as 1) with
// `length` bytes; empty for a length of 0 or below.
std::string Section(const std::string& text, int start, int length) {
  if (length <= 0) return std::string();
  size_t from = start < 1 ? 0 : static_cast<size_t>(start - 1);
  if (from >= text.size()) return std::string();
  return text.substr(from, static_cast<size_t>(length));
}

// Lines split at CR LF, LF or CR.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

bool RulesUseCatalogues(const std::string& rules) {
  for (const std::string& line : Lines(rules)) {
    if (line.empty()) continue;
    std::string lower = FastLowerCase(line);
    if (lower[0] != 'n' && FastPos("fversion", lower) > 0) return true;
  }
  return false;
}

bool RelationsUseCatalogues(const std::string& relations) {
  std::vector<std::string> fields;
  for (const std::string& line : Lines(relations)) {
    std::string lower = FastLowerCase(line);
    SplitString(lower, "|", fields, false);
    if (fields.size() >= 5 && fields[4] != "n" && FastPos("icdops", lower) > 0) return true;
  }
  return false;
}

// 1 when the design text refers to the catalogues, else 0.
int ExamineDesignText(const std::string& text) {
  int posRules = FastPos("[Regeln]", text);
  int posRelations = FastPos("[FeldZusammenhang]", text);
  int posEnd = FastPos("[INF-ZUSATZFELDER]", text);
  if (RulesUseCatalogues(Section(text, posRules, posRelations - posRules))) return 1;
  if (RelationsUseCatalogues(Section(text, posRelations, posEnd - posRelations))) return 1;
  return 0;
}

// Removes the temporary file (its own name only; a link itself, never its
// target); a file that cannot be removed is emptied instead.
void RemoveTemporaryFile(const std::string& tmpFile) {
  if (DeleteFileExactName(tmpFile)) return;
  try {
    struct stat st;
    if (::lstat(FileSystemPath(tmpFile).c_str(), &st) == 0 && S_ISREG(st.st_mode))
      WriteStrIntoTextFile(tmpFile, std::string());
  } catch (...) {
    // Nothing more can be done; the file holds one form's design at most.
  }
}

}  // namespace

int CheckNeedOfUpdate(TODBCConnection* KovaMainConnection, const std::string& WorkPath, bool ShowWaitForm,
                      QWidget* Owner) {
  int result = 0;
  if (!KovaMainConnection) return -1;
  std::unique_ptr<TWarten> wait;
  if (ShowWaitForm) {
    wait.reset(Warten_Create("Bitte warten!", Owner, true));
    Warten = wait.get();
  }
  const std::string tmpFile = WorkPath + "Quarnel.tmp";
  // Told once the scan has ended: only a design archive needs the password.
  bool passwordMissing = false;
  std::unique_ptr<TODBCNewCursor> cursor;
  try {
    if (!KovaMainConnection->TableExists("kova_formsbackup")) {
      result = -1;
    } else {
      const std::string table = KovaMainConnection->StoredTableName("kova_formsbackup");
      cursor.reset(KovaMainConnection->CreateNewCursor("Select max(timeofbackup), filename from " + table +
                                                       " GROUP BY filename ORDER BY filename"));
      while (!cursor->Eof()) {
        if (wait)
          Warten_LblCounter(wait.get(),
                            "Pr\xFC"
                            "fe Notwendigkeit in Formular:\r " +
                                KovaMainConnection->QuoteString(cursor->StrVal(1), false, 9999));
        // The form's row is found by its name and time as stored, every byte
        // kept: a name holding a quote, or an escape sequence that the decoded
        // read turns into another character, must find its own form.
        const std::string query =
            "select content from " + table +
            " where filename=" + KovaMainConnection->TextLiteral(cursor->GetRawStringData(1)) +
            " and timeofbackup=" + KovaMainConnection->TextLiteral(cursor->GetRawStringData(0));
        // SQL Server serves one open result per connection: the content is read
        // through a connection of its own while the name cursor stays open.
        std::unique_ptr<TODBCConnection> second;
        TODBCConnection* reader = KovaMainConnection;
        if (KovaMainConnection->DBEngineType() == DBT_SQLServer) {
          second = std::make_unique<TODBCConnection>(
              KovaMainConnection->fDataSource, KovaMainConnection->fUID, KovaMainConnection->fPWD, false);
          reader = second.get();
        }
        {
          std::unique_ptr<TODBCNewCursor> content(reader->CreateNewCursor(query));
          if (!content->Eof()) {
            std::unique_ptr<char[]> data = content->GetBinaryData(0);
            const size_t length =
                data && content->LastBinaryLen > 0 ? static_cast<size_t>(content->LastBinaryLen) : 0;
            // A form saved without content has nothing to examine: it is
            // skipped rather than read from what an earlier form left.
            if (length > 0) {
              // Read back at once and removed after the scan: not worth a
              // wait for the disk per form.
              WriteNewFileExactName(tmpFile, std::string_view(data.get(), length), TDurable::No);
              data.reset();
              result = ExamineDesignText(KVADatei2String(tmpFile));
            }
          }
        }
        second.reset();
        if (result == 1) break;
        cursor->ODBCNext();
      }
    }
  } catch (const EKVAPasswordMissing&) {
    result = -1;
    passwordMissing = true;
  } catch (...) {
    result = -1;
  }
  RemoveTemporaryFile(tmpFile);
  cursor.reset();
  if (wait) {
    wait.reset();
    Warten = nullptr;
  }
  if (passwordMissing)
    ShowPlainMessage(
        "Die Formulare k\xF6"
        "nnen nicht gepr\xFC"
        "ft werden: das Kennwort der Designdateien fehlt in Quarnel.ini "
        "(Abschnitt Defaults, DesignFileCode und DesignFileAlphabet).");
  return result;
}

int TQuarnel::CheckNeedOfUpdate() {
  std::unique_ptr<TODBCConnection> connection;
  {
    std::unique_ptr<TFormConnectKovaMain> own;
    TFormConnectKovaMain* form = FormConnectKovaMain;
    if (!form) {
      own = std::make_unique<TFormConnectKovaMain>(FOwner);
      form = own.get();
    }
    connection = form->GetKovaMainConnection();
  }
  if (!connection) return -1;
  SetKVADateiPWSource(QuarnelIniValue("Defaults", "DesignFileCode"),
                      QuarnelIniValue("Defaults", "DesignFileAlphabet"));
  return quarnel::CheckNeedOfUpdate(connection.get(), ExecutablePath(), true, FOwner);
}

}  // namespace quarnel
