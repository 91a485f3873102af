#pragma once
// Escape texts for single characters, one table per quoting rule, indexed by
// the character's code. The layer fills them at its start and releases them at
// its exit. No statement is quoted through them: QuoteString, TextLiteral and
// EncodeAnsi write their escapes themselves.

#include <array>
#include <memory>
#include <string>

namespace quarnel {

using TCharEscapeTable = std::array<std::string, 256>;

// For every code "\x" and its two upper-case hexadecimal digits: the escape that
// EncodeAnsi writes and DecodeAnsi reads back ("\x27" for the apostrophe).
extern std::unique_ptr<const TCharEscapeTable> EscapeTableHex;
// What stands for the character in a MySQL string literal while the backslash
// is an escape (the server's default): "\0", "\b", "\t", "\n", "\r", "\Z" (26),
// "\"", "\'" and "\\"; every other character stands for itself.
extern std::unique_ptr<const TCharEscapeTable> EscapeTableMySQL;
// The same for SQL Server, which reads no backslash escapes: the apostrophe
// doubled, every other character itself.
extern std::unique_ptr<const TCharEscapeTable> EscapeTableSQLServer;

// The layer's start: fills the three tables.
void FillEscapeTables();
// The layer's exit: releases them.
void ReleaseEscapeTables();

}  // namespace quarnel
