/*
 * Tests turning error numbers and exceptions into German program text in Windows-1252 regardless
 * of locale, and converting UTF-8 system text to program text. ProgramErrorCategory carries such
 * text in std::system_error while its codes still compare equal to the standard std::errc
 * conditions.
 */
#include "SystemText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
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
  // Known numbers get fixed German texts; EPROTO falls back to "Systemfehler N" plus the system's
  // own description in parentheses, and 99999 has no description, leaving the bare number.
  for (const auto& c : cases) EXPECT_EQ(SystemErrorText(c.err), c.text) << c.err;
}

TEST(SystemText, ExceptionsOfTheProgramCategoryReadAsProgramTextAndCompareAsUsual) {
  const std::system_error e(ENOENT, ProgramErrorCategory(),
                            "C:/Pr\xfc"
                            "fung/a.txt");
  EXPECT_EQ(std::string(e.what()),
            "C:/Pr\xfc"
            "fung/a.txt: Datei oder Ordner nicht vorhanden");
  // Comparison goes through the standard conditions, so code that tests for std::errc values keeps
  // working with the program category.
  EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
  EXPECT_NE(e.code(), std::errc::permission_denied);
  // The program's own number kErrNotARegularFile is equivalent to invalid_argument.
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
  // Characters with a Windows-1252 byte become that byte, others become <U+hex>, even beyond 16
  // bits, and bytes that are not valid UTF-8, such as stray Windows-1252 bytes or overlong forms,
  // pass through unchanged.
  for (const auto& c : cases) EXPECT_EQ(SystemTextToProgram(c.utf8), c.program) << c.utf8;
}

TEST(SystemText, MessagesOfSystemErrorsBecomeGermanProgramText) {
  const std::string folder =
      "/tmp/Pr\xc3\xbc"
      "fung";  // as the file system names it
  const struct {
    const char* what;
    std::exception_ptr error;
    std::string message;
  } cases[] = {
      {"generic, with the thrower's program text",
       std::make_exception_ptr(std::system_error(EACCES, std::generic_category(),
                                                 "C:/Pr\xfc"
                                                 "fung/x.ini")),
       "C:/Pr\xfc"
       "fung/x.ini: Zugriff verweigert"},
      {"system category, no text of the thrower",
       std::make_exception_ptr(std::system_error(ENOSPC, std::system_category())),
       "Kein Platz mehr auf dem Datentr\xe4ger"},
      {"a file-system error names its paths",
       std::make_exception_ptr(std::filesystem::filesystem_error(
           "cannot remove", folder, std::make_error_code(std::errc::not_a_directory))),
       "Ein Teil des Pfades ist kein Ordner [/tmp/Pr\xfc"
       "fung]"},
      {"already program text",
       std::make_exception_ptr(std::system_error(ENOENT, ProgramErrorCategory(), "a.txt")),
       "a.txt: Datei oder Ordner nicht vorhanden"},
  };
  // Rethrowing lets one catch clause receive every case as std::system_error, filesystem_error
  // included.
  for (const auto& c : cases) {
    try {
      std::rethrow_exception(c.error);
    } catch (const std::system_error& e) {
      // A thrower's text is followed by ": " and the German text; a file-system error instead
      // gives the German text with its path converted to program text in brackets, and its own
      // "cannot remove" text is dropped.
      EXPECT_EQ(SystemErrorMessage(e), c.message) << c.what;
    }
  }
}

}  // namespace
}  // namespace quarnel
