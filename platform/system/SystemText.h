#pragma once
// Texts the system hands over, made program text (Windows-1252) at the edge:
// error numbers get a German text of our own (the system's own text depends on
// the locale and comes in UTF-8), and UTF-8 texts such as file-system paths and
// messages of the standard library are converted.

#include <string>
#include <string_view>
#include <system_error>

namespace quarnel {

// An error number of our own, beside the errno values: the name is a pipe, a
// device or a socket where a file was expected.
inline constexpr int kErrNotARegularFile = -1;

// The German text of an errno value, Windows-1252. A number without a text of
// our own reads "Systemfehler <n>" with the system's English description.
std::string SystemErrorText(int err);

// An error category whose messages are SystemErrorText; its codes compare
// equal to the generic category's conditions (std::errc), so callers can test
// them as usual. Exceptions raised with it read entirely as program text.
const std::error_category& ProgramErrorCategory();

// The message of a std::system_error (std::filesystem::filesystem_error too) as
// program text: the German text of its error number in place of the system's
// own (which depends on the locale), and the paths of a file-system error
// converted from UTF-8. The part the thrower put before the system's text is
// taken to be program text and kept.
std::string SystemErrorMessage(const std::system_error& e);

// A UTF-8 text from the system as program text. A character that Windows-1252
// cannot hold is written as "<U+XXXX>" (visible, never a silent "?"); a byte
// that does not form UTF-8 is kept as it stands, so a text that already mixes in
// Windows-1252 (a program-text path inside a library message) stays readable.
std::string SystemTextToProgram(std::string_view utf8);

}  // namespace quarnel
