#pragma once
// The readers of the driver manager's (unixODBC's) files: the data-source
// lists $ODBCSYSINI/odbc.ini (default /etc/odbc.ini) and the current user's
// $ODBCINI (default ~/.odbc.ini), and the driver list
// $ODBCSYSINI/$ODBCINSTINI (default /etc/odbcinst.ini). They read the files
// themselves, as the driver manager finds their sections and values, and keep
// nothing: a file changed meanwhile is read anew. Below the ODBC layer and the
// login settings; they use nothing of either.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

// The driver manager's files as file-system paths.
std::string SystemODBCIniPath();
std::string UserODBCIniPath();  // empty when neither $ODBCINI nor $HOME is set
std::string ODBCInstIniPath();
// The data-source name of one line of an odbc.ini file: the text between "["
// and "]", blanks, TABs and CR trimmed, converted from the file's UTF-8 to
// program text. Nothing when the line is no section line or the name holds a
// character Windows-1252 cannot hold (such a source can be neither shown nor
// named by the program). Every reader of the driver manager's files uses it.
std::optional<std::string> ODBCIniSectionName(std::string_view line);
// The section names of an odbc.ini file in file order as program text
// (ODBCIniSectionName), each name once (the first spelling when names differ
// only in ASCII letter case); the bookkeeping sections included. Empty when the
// file is missing or unreadable.
std::vector<std::string> ReadODBCDataSourceNames(const std::string& fsPath);
// The lines of section `Section` (program text) of the driver manager's file
// `fsPath`, as the driver manager finds it: the first section of that name,
// names compared without regard to ASCII letter case, up to the next section
// line. False when the file has no such section.
bool ReadODBCSectionLines(const std::string& fsPath, const std::string& Section,
                          std::vector<std::string>& Lines);
// The value of `Key` among a section's lines, trimmed: the first of equal keys,
// compared without regard to ASCII letter case; comment lines ("#", ";")
// skipped. Nothing when the key is not there.
std::optional<std::string> ODBCKeyValue(const std::vector<std::string>& Lines, const std::string& Key);
// The lines of the data source `DataSource`: the first of the user's list and
// the system list that holds the source decides, with its own lines only.
std::vector<std::string> ReadODBCDataSourceLines(const std::string& DataSource);
// The value of attribute `Key` of the data source `DataSource` as the driver
// manager finds it (ReadODBCDataSourceLines, ODBCKeyValue). Nothing when the
// source or the key is not there.
std::optional<std::string> ReadODBCDataSourceValue(const std::string& DataSource, const std::string& Key);
// "ODBC", or a name containing "ODBC Fi" or "ODBC DA" (ASCII letter case
// ignored): the driver manager's own bookkeeping, no data source.
bool IsODBCBookkeepingName(const std::string& Name);

}  // namespace quarnel
