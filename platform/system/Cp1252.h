#pragma once
// The program's code page, Windows-1252: conversion of its bytes to and from
// Unicode, and the fixed Windows-1252 upper/lower case table. Everything is
// table driven (256 entries); no locale is consulted.
//
// The five bytes that Windows-1252 leaves undefined (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) map to the C1 control characters of the same number, as Windows does,
// so every byte survives a round trip through UTF-8 or UTF-16.

#include <optional>
#include <string>
#include <string_view>

namespace quarnel {

// The Unicode character of a Windows-1252 byte.
char16_t Cp1252ToUnicode(unsigned char c);
// The Windows-1252 byte of a Unicode character, or -1 when Windows-1252 cannot hold it.
int UnicodeToCp1252(char32_t u);

std::string Cp1252ToUtf8(std::string_view s);

// One UTF-8 character read at byte `pos`: its code point and its length in
// bytes. The length is 0 where the bytes do not form a character (malformed,
// overlong, a surrogate, beyond U+10FFFF, or `pos` at the end).
struct TUtf8Char {
  char32_t code;
  size_t length;
};
TUtf8Char DecodeUtf8Char(std::string_view s, size_t pos);

// nullopt on malformed UTF-8 (also overlong forms and surrogates) and on a
// character that Windows-1252 cannot hold; never a replacement character.
std::optional<std::string> Utf8ToCp1252(std::string_view s);

std::u16string Cp1252ToUtf16(std::string_view s);
// nullopt on any surrogate (paired or lone) and on a character that Windows-1252
// cannot hold.
std::optional<std::string> Utf16ToCp1252(std::u16string_view s);

// The Windows-1252 case table: a-z and the accented letters (also š/Š, œ/Œ, ž/Ž,
// ÿ/Ÿ); ß and µ have no counterpart in the code page and stay.
unsigned char AnsiUpperChar(unsigned char c);
unsigned char AnsiLowerChar(unsigned char c);
std::string AnsiUpperCase(std::string_view s);
std::string AnsiLowerCase(std::string_view s);

}  // namespace quarnel
