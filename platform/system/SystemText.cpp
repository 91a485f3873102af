/*
 * Turns system error numbers and UTF-8 system text into Windows-1252 program text. SystemErrorText
 * looks a number up in kErrorTexts and falls back to the number plus strerrordesc_np's English
 * text. TProgramErrorCategory exposes that text through std::error_category, and
 * SystemErrorMessage rebuilds a std::system_error's message from these pieces. SystemTextToProgram
 * decodes UTF-8 one character at a time with DecodeUtf8Char and maps each character with
 * UnicodeToCp1252.
 */
#include "SystemText.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "Cp1252.h"

namespace quarnel {
namespace {

// One row of the error table: an error number and its Windows-1252 text.
struct TErrorText {
  int err;
  const char* text;  // Windows-1252
};

// The errors a user meets with files, folders and programs.
constexpr TErrorText kErrorTexts[] = {
    {kErrNotARegularFile, "Keine gew\xf6hnliche Datei (Pipe, Ger\xe4t oder Socket)"},
    {EPERM, "Vorgang nicht erlaubt"},
    {ENOENT, "Datei oder Ordner nicht vorhanden"},
    {EIO, "Ein-/Ausgabefehler"},
    {ENXIO, "Ger\xe4t oder Adresse nicht vorhanden"},
    {E2BIG, "Argumentliste zu lang"},
    {ENOEXEC, "Die Datei ist kein ausf\xfchrbares Programm"},
    {EBADF,
     "Datei nicht ge\xf6"
     "ffnet"},
    {EAGAIN,
     "Vor\xfc"
     "bergehend nicht verf\xfc"
     "gbar"},
    {ENOMEM, "Nicht gen\xfcgend Arbeitsspeicher"},
    {EACCES, "Zugriff verweigert"},
    {EBUSY, "Datei oder Ger\xe4t ist belegt"},
    {EEXIST, "Datei ist bereits vorhanden"},
    {EXDEV,
     "Verschieben \xfc"
     "ber die Grenze des Dateisystems nicht m\xf6glich"},
    {ENOTDIR, "Ein Teil des Pfades ist kein Ordner"},
    {EISDIR, "Ist ein Ordner"},
    {EINVAL, "Ung\xfcltiges Argument"},
    {ENFILE, "Zu viele offene Dateien im System"},
    {EMFILE, "Zu viele offene Dateien"},
    {ETXTBSY, "Programmdatei ist belegt"},
    {EFBIG, "Datei zu gro\xdf"},
    {ENOSPC, "Kein Platz mehr auf dem Datentr\xe4ger"},
    {EROFS, "Dateisystem ist schreibgesch\xfctzt"},
    {EMLINK, "Zu viele Verkn\xfcpfungen"},
    {EPIPE, "Gegenstelle geschlossen"},
    {ENAMETOOLONG, "Dateiname zu lang"},
    {ENOTEMPTY, "Ordner ist nicht leer"},
    {ELOOP, "Symbolische Verkn\xfcpfung nicht erlaubt oder zu viele Verkn\xfcpfungen"},
    {EDQUOT,
     "Speicherplatzkontingent \xfc"
     "berschritten"},
    {ETIMEDOUT,
     "Zeit\xfc"
     "berschreitung"},
    {ECONNREFUSED, "Verbindung abgelehnt"},
    {EHOSTUNREACH, "Rechner nicht erreichbar"},
};

class TProgramErrorCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "quarnel"; }
  std::string message(int ev) const override { return SystemErrorText(ev); }
  std::error_condition default_error_condition(int ev) const noexcept override {
    // The program's own negative code has no errno value, so it maps to
    // std::errc::invalid_argument; every other value is taken as an errno number.
    if (ev == kErrNotARegularFile) return std::make_error_condition(std::errc::invalid_argument);
    return std::error_condition(ev, std::generic_category());
  }
};

}  // namespace

std::string SystemErrorText(int err) {
  // Linear search; the first row with a matching number wins.
  for (const TErrorText& t : kErrorTexts)
    if (t.err == err) return t.text;
  std::string text = "Systemfehler " + std::to_string(err);
  // The English description does not depend on the locale.
  if (const char* english = ::strerrordesc_np(err)) text += std::string(" (") + english + ")";
  return text;
}

const std::error_category& ProgramErrorCategory() {
  static const TProgramErrorCategory category;
  return category;
}

std::string SystemTextToProgram(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const TUtf8Char c = DecodeUtf8Char(utf8, i);
    // A length of 0 means the byte does not start valid UTF-8; it is copied unchanged and decoding
    // resumes at the next byte.
    if (c.length == 0) {
      out += utf8[i++];
      continue;
    }
    i += c.length;
    const int b = UnicodeToCp1252(c.code);
    if (b >= 0) {
      out += static_cast<char>(b);
      continue;
    }
    char mark[16];
    // Code points get at least four hex digits, e.g. "<U+03A9>"; 16 bytes also hold the longest
    // form "<U+10FFFF>" with its terminator.
    std::snprintf(mark, sizeof mark, "<U+%04X>", static_cast<unsigned>(c.code));
    out += mark;
  }
  return out;
}

std::string SystemErrorMessage(const std::system_error& e) {
  const std::error_code code = e.code();
  // Errors raised with the program's own category already carry program text in what(), so they
  // pass through unchanged.
  if (code.category() == ProgramErrorCategory()) return e.what();
  const bool numbered =
      code.category() == std::generic_category() || code.category() == std::system_category();
  // Only the generic and system categories hold errno numbers; other categories' messages are
  // converted from UTF-8.
  const std::string text = numbered ? SystemErrorText(code.value()) : SystemTextToProgram(code.message());
  // For a filesystem_error, the message is rebuilt from the German text plus each non-empty path
  // in brackets, instead of using what().
  if (const auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) {
    std::string message = text;
    for (const std::filesystem::path* p : {&fs->path1(), &fs->path2()})
      if (!p->empty()) message += " [" + SystemTextToProgram(p->string()) + "]";
    return message;
  }
  // what() is the thrower's text, ": " and the system's text.
  const std::string what = e.what();
  const std::string system = code.message();
  if (what == system) return text;
  // For example, what() "open config: No such file or directory", with that system text, becomes
  // "open config: " followed by the German ENOENT text.
  if (what.size() > system.size() + 2 &&
      what.compare(what.size() - system.size(), system.size(), system) == 0 &&
      what.compare(what.size() - system.size() - 2, 2, ": ") == 0)
    return what.substr(0, what.size() - system.size() - 2) + ": " + text;
  // When what() does not end in ": " plus the system's text, the whole of it is converted.
  return SystemTextToProgram(what);
}

}  // namespace quarnel
