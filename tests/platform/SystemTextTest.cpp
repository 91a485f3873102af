#include "SystemText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

namespace quarnel {
namespace {

TEST(SystemText, ErrorNumbersReadInGermanWhateverTheLocale) {
  const struct {
    int err;
    std::string text;
  } cases[] = {
      {ENOENT, "Datei oder Ordner nicht vorhanden"},
      {EACCES, "Zugriff verweigert"},
      {ENOSPC, "Kein Platz mehr auf dem Datentr\xe4ger"},
      {EROFS, "Dateisystem ist schreibgesch\xfctzt"},
      {ENOEXEC, "Die Datei ist kein ausf\xfchrbares Programm"},
      {kErrNotARegularFile, "Keine gew\xf6hnliche Datei (Pipe, Ger\xe4t oder Socket)"},
      {EPROTO, "Systemfehler " + std::to_string(EPROTO) + " (Protocol error)"},
      {99999, "Systemfehler 99999"},
  };
  for (const auto& c : cases) EXPECT_EQ(SystemErrorText(c.err), c.text) << c.err;
}

TEST(SystemText, ExceptionsOfTheProgramCategoryReadAsProgramTextAndCompareAsUsual) {
  const std::system_error e(ENOENT, ProgramErrorCategory(),
                            "C:/Pr\xfc"
                            "fung/a.txt");
  EXPECT_EQ(std::string(e.what()),
            "C:/Pr\xfc"
            "fung/a.txt: Datei oder Ordner nicht vorhanden");
  EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
  EXPECT_NE(e.code(), std::errc::permission_denied);
  EXPECT_EQ(std::error_code(kErrNotARegularFile, ProgramErrorCategory()), std::errc::invalid_argument);
}

TEST(SystemText, SystemTextsBecomeProgramText) {
  const struct {
    std::string utf8, program;
  } cases[] = {
      {"Pr\xc3\xbc"
       "fung",
       "Pr\xfc"
       "fung"},
      {"5 \xe2\x82\xac", "5 \x80"},
      {"a \xe2\x86\x92 b", "a <U+2192> b"},  // no place in Windows-1252: visible
      {"\xf0\x9f\x98\x80", "<U+1F600>"},     // beyond 16 bits
      {"Pr\xfc"
       "fung: \xc3\xa4",
       "Pr\xfc"
       "fung: \xe4"},            // Windows-1252 bytes mixed in stay
      {"\xc0\xaf", "\xc0\xaf"},  // overlong form: kept as bytes
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SystemTextToProgram(c.utf8), c.program) << c.utf8;
}

}  // namespace
}  // namespace quarnel
