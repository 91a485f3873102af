#pragma once
// The program's view of the file system, which it treats as case-insensitive:
// file and folder names are matched without regard to ASCII letter case, so
// "LOG", "Log" and "log" beside the program name one folder; paths written
// with "\" are read with "/".
//
// Two kinds of path meet here: program text (Windows-1252 bytes, "\" or "/") and
// file-system paths (UTF-8, "/"). FileSystemPath and ProgramPath are the only
// places where one becomes the other.

#include <string>
#include <vector>

namespace quarnel {

// Every "\" turned into "/".
std::string NormalizeSlashes(std::string path);

// Resolves a file-system path component by component: the exact name when it
// exists, else an entry of that folder whose name equals it without regard to
// ASCII letter case, else the name as asked for (and the rest of the path as
// asked for too, since nothing below a missing folder exists). When several
// entries match, a folder is preferred for an inner component, then the
// smallest name in byte order. Empty, "." and ".." components stay as they are.
// A path that exists exactly costs one lstat.
std::string ResolvePathNoCase(const std::string& path);

// Program text -> file-system path: slashes normalised, Windows-1252 converted
// to UTF-8, resolved with ResolvePathNoCase.
std::string FileSystemPath(const std::string& name);

// File-system path -> program text (UTF-8 converted to Windows-1252). Throws
// std::runtime_error (a German message naming the path) when the path holds a
// character Windows-1252 cannot hold.
std::string ProgramPath(const std::string& fsPath);

// True when the file-system name `name` matches the wildcard `mask`: "*" stands
// for any run of characters, "?" for one character, ASCII letter case is
// ignored; a mask ending in ".*" also matches a name without "." whose rest
// matches (so "*.*" matches every name).
bool MatchesMaskNoCase(const std::string& name, const std::string& mask);

// The entries of `folder` (a file-system path; empty for the current folder)
// whose names match `mask`, sorted by name; never "." or "..". Empty when the
// folder cannot be read.
std::vector<std::string> ListMatchingNoCase(const std::string& folder, const std::string& mask);

// Every entry of `folder` (a file-system path; empty for the current folder)
// whose name equals `name` without regard to ASCII letter case ("*" and "?"
// stand for themselves), sorted by name. Empty when the folder cannot be read.
std::vector<std::string> ListSpellingsNoCase(const std::string& folder, const std::string& name);

// The part of a name up to and including its last "/" (or "\"); empty when
// there is none.
std::string FolderPart(const std::string& name);

}  // namespace quarnel
