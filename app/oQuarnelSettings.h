#pragma once
// The settings file shipped beside the program, "Quarnel.ini" (Windows-1252,
// INI form): the built-in default login of the catalogue database (section
// Defaults) and the support desk's contact (section Support). The program holds
// no literal of these values; a missing file or key reads as empty.

#include <stdexcept>
#include <string>
#include <string_view>

namespace quarnel {

// Raised when Quarnel.ini exists but cannot be read; the text says so, with the
// file and the reason (not that a value is missing).
class EQuarnelIniUnreadable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raised when Quarnel.ini is missing beside the program: the program is not
// installed completely. The text names the file and asks to install again.
class EQuarnelIniMissing : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raises EQuarnelIniMissing when nothing of the name Quarnel.ini (any letter
// case) lies beside the program. The values below read as empty then; the
// start needs them and asks for the file instead.
void RequireQuarnelIni();

// The value of `key` in `section` of Quarnel.ini in the program folder. Sections
// and keys match without regard to ASCII letter case, the last of equal keys
// wins, names and values are trimmed of blanks and TABs, ";" lines are comments.
// Empty when the file, the section or the key is missing. Raises
// EQuarnelIniUnreadable when the file exists but cannot be read (as do the
// two functions below).
std::string QuarnelIniValue(std::string_view section, std::string_view key);

// Default data source, user and password of the catalogue database.
struct TDefaultLogin {
  std::string DataSource;
  std::string User;
  std::string Password;
};
TDefaultLogin QuarnelDefaultLogin();

// Contact data of the support desk: e-mail address, telephone and fax numbers.
struct TSupportContact {
  std::string mail;
  std::string phone;
  std::string fax;
};
TSupportContact QuarnelSupportContact();

// Time-outs of every database connection, in seconds (section Database, keys
// LoginTimeout and StatementTimeout; 0 switches one off). A missing key, or a
// value that is no whole number of 0 or more, gives the database layer's default.
struct TDatabaseTimeouts {
  int LoginSeconds;
  int StatementSeconds;
};
TDatabaseTimeouts QuarnelDatabaseTimeouts();

}  // namespace quarnel
