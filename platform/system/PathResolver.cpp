/*
 * Maps program-text paths to file-system paths and back, and resolves each path component against
 * the real folder entries without regard to case. FileSystemPath normalises slashes, converts
 * Windows-1252 to UTF-8 and hands the result to ResolvePathNoCase. That function splits the path
 * on "/", tries stat or lstat on each component first, and falls back to FindNoCase's folder scan.
 * Wildcard matching and exact comparison share FoldAscii, which folds only A to Z, so other
 * letters must match byte for byte. ListEntries backs both listing functions with one readdir loop
 * and a sorted result.
 */
#include "PathResolver.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <vector>

#include "Cp1252.h"
#include "SystemText.h"

namespace quarnel {
namespace {

// lstat is used, so a dangling symbolic link still counts as existing.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// stat follows links, so a link to a folder counts as a folder.
bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

unsigned char FoldAscii(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// Length of the UTF-8 character that starts at `i` (1 for a stray byte).
size_t CharLength(const std::string& s, size_t i) {
  // Counts the continuation bytes (10xxxxxx) after `i`; for the two-byte sequence 0xC3 0xA4 it
  // returns 2, so "?" consumes a whole character.
  size_t n = 1;
  while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
  return n;
}

// Greedy match with a single backtrack point: after a mismatch, the last "*" absorbs one more name
// character and matching restarts just past it. For name "ab.txt" and mask "*.txt", the star
// absorbs nothing, then "a", then "ab", and only then ".txt" matches.
bool Matches(const std::string& name, const std::string& mask) {
  size_t n = 0, m = 0;
  size_t starMask = std::string::npos, starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      starMask = m++;
      starName = n;
    } else if (m < mask.size() && mask[m] == '?') {
      ++m;
      n += CharLength(name, n);
    } else if (m < mask.size() && FoldAscii(static_cast<unsigned char>(mask[m])) ==
                                      FoldAscii(static_cast<unsigned char>(name[n]))) {
      ++m;
      ++n;
    } else if (starMask != std::string::npos) {
      m = starMask + 1;
      // Advancing by a whole UTF-8 character keeps the star from splitting a multi-byte sequence.
      starName += CharLength(name, starName);
      n = starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

// `b` is a C string: the loop stops when `b` ends early, and the final check rejects a `b` that is
// longer than `a`.
bool EqualsNoCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size(); ++i) {
    if (b[i] == 0) return false;
    if (FoldAscii(static_cast<unsigned char>(a[i])) != FoldAscii(static_cast<unsigned char>(b[i])))
      return false;
  }
  return b[i] == 0;
}

// The entry of `folder` (written with a trailing "/", or empty for the current
// folder) that names `name` without regard to case; empty when none does.
std::string FindNoCase(const std::string& folder, const std::string& name, bool wantFolder) {
  // A folder that cannot be opened gives an empty result, which the caller treats as "not found".
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return {};
  std::string best;
  bool bestIsFolder = false;
  while (const dirent* e = ::readdir(dir)) {
    if (!EqualsNoCase(name, e->d_name)) continue;
    std::string candidate = e->d_name;
    // stat is called only when a folder is wanted; otherwise every match ranks as a non-folder and
    // byte order alone decides.
    bool isFolder = wantFolder && IsFolder(folder + candidate);
    // Any match beats none, then a folder beats a non-folder, then the smaller name wins. With
    // wantFolder, a file "Log" and a folder "LOG" give "LOG"; without it, "LOG" still wins because
    // "LOG" < "Log" in byte order.
    bool better =
        best.empty() || (isFolder && !bestIsFolder) || (isFolder == bestIsFolder && candidate < best);
    if (better) {
      best = std::move(candidate);
      bestIsFolder = isFolder;
    }
  }
  ::closedir(dir);
  return best;
}

}  // namespace

std::string NormalizeSlashes(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

std::string ResolvePathNoCase(const std::string& path) {
  // An exact hit costs one lstat and skips all folder scanning.
  if (path.empty() || Exists(path)) return path;

  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    // Empty parts are kept, so "/usr/Bin" splits into "", "usr" and "Bin", and rebuilding it
    // restores the leading "/".
    parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }

  // `result` always ends with "/" once it is not empty, so it is the folder in
  // which the next component is looked up.
  std::string result;
  bool missing = false;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string part = parts[i];
    // Inner components must be folders; the last one only has to exist.
    bool inner = i + 1 < parts.size();
    if (!missing && !part.empty() && part != "." && part != ".." &&
        !(inner ? IsFolder(result + part) : Exists(result + part))) {
      std::string found = FindNoCase(result, part, inner);
      // Once one component is missing, the following components are appended as given, with no
      // further lookups.
      if (found.empty())
        missing = true;
      else
        part = std::move(found);
    }
    result += part;
    // No slash is added after the last part, so "a/" splits into "a" and "" and comes back as
    // "a/".
    if (i + 1 < parts.size()) result += '/';
  }
  return result;
}

std::string FileSystemPath(const std::string& name) {
  return ResolvePathNoCase(Cp1252ToUtf8(NormalizeSlashes(name)));
}

std::string ProgramPath(const std::string& fsPath) {
  // An empty optional means some character has no Windows-1252 form; the message shows the path
  // through SystemTextToProgram, which marks such characters.
  std::optional<std::string> text = Utf8ToCp1252(fsPath);
  if (!text)
    throw std::runtime_error("Der Pfad enth\xe4lt ein Zeichen, das das Programm nicht darstellen kann: " +
                             SystemTextToProgram(fsPath));
  return std::move(*text);
}

bool MatchesMaskNoCase(const std::string& name, const std::string& mask) {
  if (Matches(name, mask)) return true;
  // This is a second chance for masks ending in ".*". "README" fails "*.*" directly, holds no ".",
  // and matches the shortened mask "*".
  return mask.size() >= 2 && mask.compare(mask.size() - 2, 2, ".*") == 0 &&
         name.find('.') == std::string::npos && Matches(name, mask.substr(0, mask.size() - 2));
}

namespace {

std::vector<std::string> ListEntries(const std::string& folder,
                                     const std::function<bool(const std::string&)>& wanted) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return names;
  while (const dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    // "." and ".." are dropped before the filter, so "*" never lists them.
    if (name == "." || name == "..") continue;
    if (wanted(name)) names.push_back(std::move(name));
  }
  ::closedir(dir);
  // Sorting in byte order makes the result independent of readdir's order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

std::vector<std::string> ListMatchingNoCase(const std::string& folder, const std::string& mask) {
  return ListEntries(folder, [&](const std::string& name) { return MatchesMaskNoCase(name, mask); });
}

std::vector<std::string> ListSpellingsNoCase(const std::string& folder, const std::string& name) {
  // EqualsNoCase, not the wildcard matcher, so "*" and "?" in `name` are literal.
  return ListEntries(folder, [&](const std::string& entry) { return EqualsNoCase(name, entry.c_str()); });
}

std::string FolderPart(const std::string& name) {
  // Either separator counts: dir\sub/file.txt gives dir\sub/.
  size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

}  // namespace quarnel
