#pragma once
// Text values from outside (settings, names read from the database) as SQL
// literals of a connection's engine. Unlike TODBCConnection::QuoteString, which
// drops single quotes, nothing is dropped or cut: the literal stands for
// exactly the bytes given, so a comparison with it finds the value stored.

#include <string>

namespace quarnel {

class TODBCConnection;

// `Value` in single quotes with every single quote doubled; on MySQL/MariaDB,
// where a backslash in a literal is an escape character, every backslash
// doubled too.
std::string SQLTextLiteral(const TODBCConnection& Connection, const std::string& Value);

}  // namespace quarnel
