/*
 * Converts between program text in Windows-1252 and Qt strings. The byte conversion is left to
 * Cp1252, and line-break handling is added on top: display text uses "\n", program text uses CR
 * LF.
 */
#include "WidgetText.h"

#include "Cp1252.h"

namespace quarnel {

QString ToQString(std::string_view cp1252) {
  std::u16string u = Cp1252ToUtf16(cp1252);
  return QString::fromUtf16(u.data(), static_cast<qsizetype>(u.size()));
}

QString NormalizeLineBreaks(const QString& text) {
  QString out = text;
  // CR LF is replaced first, because replacing a lone CR first would turn each CR LF into two
  // breaks.
  out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return out;
}

QString ToDisplayText(std::string_view cp1252) { return NormalizeLineBreaks(ToQString(cp1252)); }

std::optional<std::string> FromQString(const QString& text) {
  return Utf16ToCp1252(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())));
}

std::optional<std::string> FromDisplayText(const QString& text) {
  QString crlf = text;
  // Every "\n" becomes CR LF, so "a\nb" gives "a\r\nb".
  crlf.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return FromQString(crlf);
}

QStringList ToQStringList(std::string_view cp1252) {
  QStringList lines;
  size_t p = 0;
  const size_t n = cp1252.size();
  while (p < n && cp1252[p] != '\0') {
    size_t start = p;
    while (p < n && cp1252[p] != '\0' && cp1252[p] != '\r' && cp1252[p] != '\n') ++p;
    lines << ToQString(cp1252.substr(start, p - start));
    // CR and LF are each skipped at most once per line, so "a\n\nb" keeps the empty middle line
    // and gives "a", "", "b".
    if (p < n && cp1252[p] == '\r') ++p;
    if (p < n && cp1252[p] == '\n') ++p;
  }
  return lines;
}

}  // namespace quarnel
