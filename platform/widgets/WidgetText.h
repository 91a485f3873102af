#pragma once
// The one place where program text (Windows-1252 bytes in std::string) becomes
// Qt text and back: every text a window shows or takes passes through here.

#include <optional>
#include <string>
#include <string_view>

#include <QString>
#include <QStringList>

namespace quarnel {

// Windows-1252 bytes to a QString, every byte kept (no line-break handling).
QString ToQString(std::string_view cp1252);

// Windows-1252 text for display: as ToQString, with CR LF and a lone CR turned
// into the line break "\n" that Qt's plain-text widgets know.
QString ToDisplayText(std::string_view cp1252);

// A QString to Windows-1252 bytes; nothing when the text holds a character
// that Windows-1252 cannot hold.
std::optional<std::string> FromQString(const QString& text);

// Line breaks of display text back to program text: "\n" becomes CR LF.
// Nothing when a character cannot be held (as FromQString).
std::optional<std::string> FromDisplayText(const QString& text);

// The lines of a Windows-1252 text as a string list, split as the program's
// string lists split a text: a line ends at CR, LF or CR LF, a final break adds
// no empty line, and a NUL byte ends the text.
QStringList ToQStringList(std::string_view cp1252);

// A display text normalised for Qt: CR LF and a lone CR become "\n".
QString NormalizeLineBreaks(const QString& text);

}  // namespace quarnel
