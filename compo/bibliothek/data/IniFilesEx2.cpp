// The in-memory INI text, the settings object, and the atomic replacement of
// settings files.
#include "IniFilesEx2.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <exception>
#include <random>
#include <system_error>
#include <utility>

#include "Cp1252.h"
#include "DesignF.h"
#include "PathResolver.h"
#include "SystemText.h"
#include "cvIO.h"
#include "cvString.h"
#include "cvSystem.h"

namespace quarnel {

namespace {

// ---------------------------------------------------------------------------
// Lines and files.

bool SameTextAnsi(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AnsiUpperChar(static_cast<unsigned char>(a[i])) != AnsiUpperChar(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The lines of a text that ends each line at CR LF, LF or CR; a final line
// break does not start another line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    lines.emplace_back(text, pos, end - pos);
    if (end + 1 < text.size() && text[end] == '\r' && text[end + 1] == '\n') ++end;
    pos = end + 1;
  }
  return lines;
}

// The lines of a settings file. A UTF-8 byte-order mark that an editor put at
// its start is no part of the first line (else the first header would not be
// recognised and its section lost at the next save). A file that is gone reads
// as empty; a folder, pipe or device under the name raises at once.
std::vector<std::string> FileLines(const std::string& programName) {
  std::string text;
  try {
    text = LoadFileBytes(programName);
  } catch (const std::system_error& e) {
    if (e.code() != std::errc::no_such_file_or_directory) throw;
  }
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  return SplitLines(text);
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) {
    text += l;
    text += "\r\n";
  }
  return text;
}

// Something of that file-system path exists: a file, or a folder, pipe or
// device that the settings object refuses when it reads or writes, or a link
// (a dangling one reads as an empty file).
bool FileExistsFs(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// Whether a failed read of a settings file is worth another attempt: a name
// that is no regular file stays one.
bool MayReadLater(const std::exception& e) {
  const auto* error = dynamic_cast<const std::system_error*>(&e);
  return !error ||
         (error->code() != std::errc::is_a_directory && error->code().value() != kErrNotARegularFile);
}

std::string NamePart(const std::string& name) {
  size_t cut = name.find_last_of("\\/:");
  return cut == std::string::npos ? name : name.substr(cut + 1);
}

// Whether the running user may replace the existing file at `path`: its owner
// write bit (the read-only attribute, which holds for the superuser too) and
// the user's own write permission.
bool MayReplace(const std::string& path, const struct stat& st) {
  return (st.st_mode & S_IWUSR) != 0 && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0;
}

// The login settings file holds scrambled logins: only its owner may read it.
mode_t NewFileMode(const std::string& programName) {
  return FastUpperCase(NamePart(programName)) == "ZUGANG.INI" ? 0600 : 0666;
}

[[noreturn]] void RaiseErrno(int err, const std::string& what) {
  throw std::system_error(err, ProgramErrorCategory(), what);
}

// Replaces the file at `path` (a file-system path) with `bytes`: a temporary
// file in the same folder is written, flushed to disk and renamed over the old
// one, so a reader sees either the old or the new text. An existing file keeps
// its mode and owner (a symbolic link keeps pointing at the replaced file); a
// new one is created with `newMode` (less the umask). A folder, pipe or device
// under the name is never replaced. Raises std::system_error.
void ReplaceFileAtomically(const std::string& path, const std::string& bytes, mode_t newMode,
                           const std::string& programName) {
  std::string target = path;
  struct stat lst;
  if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      target = real;
      ::free(real);
    }
  }
  struct stat st;
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && S_ISREG(st.st_mode) && !MayReplace(target, st)) RaiseErrno(EACCES, programName);
  ReplaceFileByRename(target, bytes, newMode, exists ? &st : nullptr, programName);
}

// ---------------------------------------------------------------------------
// Seams.

TIniFileEx2StoreSteps& StoreSteps() {
  static TIniFileEx2StoreSteps steps;
  return steps;
}

std::function<void(int)>& LoadDelay() {
  static std::function<void(int)> delay;
  return delay;
}

void PauseBetweenAttempts() {
  static std::minstd_rand random{std::random_device{}()};
  int ms = 25 + static_cast<int>(random() % 75);
  if (LoadDelay())
    LoadDelay()(ms);
  else
    Delay(ms, true);
}

}  // namespace

// ---------------------------------------------------------------------------
// TMemIniFileEX.

TMemIniFileEX::TMemIniFileEX(const std::string& FileName, bool TrimLines)
    : TCustomIniFile(FileName), FTrimLines(TrimLines) {
  LoadValues();
}

TMemIniFileEX::TMemIniFileEX(const std::string& FileName, bool TrimLines, TNoLoad)
    : TCustomIniFile(FileName), FTrimLines(TrimLines) {}

TMemIniFileEX::~TMemIniFileEX() = default;

void TMemIniFileEX::Clear() {
  FSections.clear();
  FSectionIndex.clear();
  FSectionIndexValid = true;
}

void TMemIniFileEX::LoadValues() {
  if (!FileName().empty() && !IsSettingsGroupName(FileName()) && FileExistsFs(FileSystemPath(FileName())))
    SetStrings(FileLines(FileName()));
  else
    Clear();
}

void TMemIniFileEX::SetStrings(const std::vector<std::string>& List) {
  Clear();
  for (const std::string& line : List) AddLine(line);
}

void TMemIniFileEX::AddLine(const std::string& L) {
  std::string S = Trim(L);
  if (FTrimLines && (S.empty() || S.front() == ';')) return;
  if (!S.empty() && S.front() == '[' && S.back() == ']') {
    AddSection(Trim(std::string_view(S).substr(1, S.size() - 2)));
    return;
  }
  if (FSections.empty()) return;
  TSection& current = *FSections.back();
  current.KeyIndexValid = false;
  if (!FTrimLines) {
    current.Lines.push_back(L);
    return;
  }
  size_t eq = S.find('=');
  if (eq == std::string::npos)
    current.Lines.push_back(std::move(S));
  else
    current.Lines.push_back(Trim(std::string_view(S).substr(0, eq)) + "=" +
                            Trim(std::string_view(S).substr(eq + 1)));
}

void TMemIniFileEX::GetStrings(std::vector<std::string>& List) const {
  for (const auto& s : FSections) {
    List.push_back("[" + s->Name + "]");
    List.insert(List.end(), s->Lines.begin(), s->Lines.end());
    List.emplace_back();
  }
}

std::vector<std::string>& TMemIniFileEX::AddSection(const std::string& Section) {
  FSections.push_back(std::make_unique<TSection>());
  FSections.back()->Name = Section;
  if (FSectionIndexValid) FSectionIndex[AnsiUpperCase(Section)] = FSections.size() - 1;
  return FSections.back()->Lines;
}

const TMemIniFileEX::TSection* TMemIniFileEX::FindSection(const std::string& Section) const {
  if (!FSectionIndexValid) {
    FSectionIndex.clear();
    for (size_t i = 0; i < FSections.size(); ++i) FSectionIndex[AnsiUpperCase(FSections[i]->Name)] = i;
    FSectionIndexValid = true;
  }
  auto it = FSectionIndex.find(AnsiUpperCase(Section));
  return it == FSectionIndex.end() ? nullptr : FSections[it->second].get();
}

TMemIniFileEX::TSection* TMemIniFileEX::FindSection(const std::string& Section) {
  return const_cast<TSection*>(std::as_const(*this).FindSection(Section));
}

const std::string* TMemIniFileEX::FindKey(const TSection& S, const std::string& Ident, size_t* Position) {
  if (!S.KeyIndexValid) {
    S.KeyIndex.clear();
    for (size_t i = 0; i < S.Lines.size(); ++i) {
      size_t eq = S.Lines[i].find('=');
      if (eq != std::string::npos) S.KeyIndex[AnsiUpperCase(std::string_view(S.Lines[i]).substr(0, eq))] = i;
    }
    S.KeyIndexValid = true;
  }
  auto it = S.KeyIndex.find(AnsiUpperCase(Ident));
  if (it == S.KeyIndex.end()) return nullptr;
  if (Position) *Position = it->second;
  return &S.Lines[it->second];
}

std::string TMemIniFileEX::ReadString(const std::string& Section, const std::string& Ident,
                                      const std::string& Default) const {
  const TSection* s = FindSection(Section);
  if (!s) return Default;
  const std::string* line = FindKey(*s, Ident);
  return line ? line->substr(Ident.size() + 1) : Default;
}

void TMemIniFileEX::WriteString(const std::string& Section, const std::string& Ident,
                                const std::string& Value) {
  TSection* s = FindSection(Section);
  if (!s) {
    AddSection(Section);
    s = FSections.back().get();
  }
  std::string line = Ident + "=" + Value;
  size_t pos;
  if (FindKey(*s, Ident, &pos)) {
    s->Lines[pos] = std::move(line);
    return;
  }
  // The new line's name is its text before the first "=", which is Ident only
  // when Ident holds no "=".
  std::string key = AnsiUpperCase(std::string_view(line).substr(0, line.find('=')));
  s->Lines.push_back(std::move(line));
  s->KeyIndex[key] = s->Lines.size() - 1;
}

void TMemIniFileEX::ReadSectionWithValues(const std::string& Section, std::vector<std::string>& Strings,
                                          bool WithValues) const {
  Strings.clear();
  const TSection* s = FindSection(Section);
  if (!s) return;
  for (const std::string& line : s->Lines) {
    size_t eq = line.find('=');
    Strings.push_back(WithValues ? line : eq == std::string::npos ? std::string() : line.substr(0, eq));
  }
}

void TMemIniFileEX::ReadSection(const std::string& Section, std::vector<std::string>& Strings) const {
  ReadSectionWithValues(Section, Strings, false);
}

void TMemIniFileEX::ReadSections(std::vector<std::string>& Strings) const {
  Strings.clear();
  for (const auto& s : FSections) Strings.push_back(s->Name);
}

void TMemIniFileEX::ReadSectionValues(const std::string& Section, std::vector<std::string>& Strings) const {
  ReadSectionWithValues(Section, Strings, true);
}

void TMemIniFileEX::EraseSection(const std::string& Section) {
  const TSection* s = FindSection(Section);
  if (!s) return;
  for (auto it = FSections.begin(); it != FSections.end(); ++it)
    if (it->get() == s) {
      FSections.erase(it);
      break;
    }
  FSectionIndexValid = false;
  FChanged = true;
}

void TMemIniFileEX::DeleteKey(const std::string& Section, const std::string& Ident) {
  TSection* s = FindSection(Section);
  size_t pos;
  if (!s || !FindKey(*s, Ident, &pos)) return;
  s->Lines.erase(s->Lines.begin() + static_cast<std::ptrdiff_t>(pos));
  s->KeyIndexValid = false;
  FChanged = true;
}

void TMemIniFileEX::UpdateFile() {
  if (FFile_Name.empty() || IsSettingsGroupName(FFile_Name)) RaiseErrno(ENOENT, "TMemIniFileEX.UpdateFile");
  std::vector<std::string> lines;
  GetStrings(lines);
  ReplaceFileAtomically(FileSystemPath(FFile_Name), JoinLines(lines), NewFileMode(FFile_Name), FFile_Name);
}

// ---------------------------------------------------------------------------
// Settings object.

bool IsSettingsGroupName(const std::string& FileName) {
  return FileName.size() >= 6 && FastLowerCase(std::string_view(FileName).substr(0, 6)) == "group:";
}

void SetIniFileEx2StoreSteps(TIniFileEx2StoreSteps Steps) { StoreSteps() = std::move(Steps); }

void SetIniFileEx2DelayForTesting(std::function<void(int ms)> Delay) { LoadDelay() = std::move(Delay); }

void LoadFileData(std::vector<std::string>& plst, const std::string& pFileName) {
  // A read-only file reads as any other here: reading needs no write permission.
  if (IsSettingsGroupName(pFileName) || !FileExistsFs(FileSystemPath(pFileName))) return;
  for (int attempt = 0; attempt < 5; ++attempt) {
    plst.clear();
    try {
      plst = FileLines(pFileName);
      return;
    } catch (const std::exception& e) {
      // A folder, pipe or device under the name is refused at once.
      if (!MayReadLater(e)) break;
      PauseBetweenAttempts();
    }
  }
  plst.clear();
  throw std::runtime_error("INIFILESEX.CREATE die Datei \"" + pFileName + "\" konnte nicht geladen werden.");
}

TIniFileEx2::TIniFileEx2(const std::string& pFileName, int /*pReadFirstNRows*/, bool pFromFileOnly,
                         const std::string& pGroup)
    : TIniFileEx2(pFileName, std::string(), pFromFileOnly, pGroup, true) {}

// The base class does not read the file first: the content is decided below in
// every case, and the load there makes the attempts.
TIniFileEx2::TIniFileEx2(const std::string& pFileName, const std::string& pReplaceText, bool pFromFileOnly,
                         const std::string& pGroup, bool TrimLines)
    : TMemIniFileEX(pFileName, TrimLines, TNoLoad{}),
      FUncaughtAtCreation(std::uncaught_exceptions()),
      FSchema(std::make_unique<TIniFileEx2Schema>(pFileName)) {
  FFile_Name = pFileName;
  CreateData(pFromFileOnly, pGroup, pReplaceText);
}

TIniFileEx2::~TIniFileEx2() {
  try {
    // An exception that unwinds through the object may have left its content
    // half built: it is not saved then.
    if (FUpdateOnClose && std::uncaught_exceptions() <= FUncaughtAtCreation) UpdateFile();
  } catch (...) {
    // The error text may quote the settings text (logins); only the name is logged.
    try {
      AppendErrorLog("TIniFileEx2.Destroy: " + FFile_Name + " konnte nicht gespeichert werden.");
    } catch (...) {
      // Nothing more can be done while freeing.
    }
  }
  if (FDBIndex >= 0 && FUpdate && StoreSteps().Release) {
    try {
      StoreSteps().Release(*this);
    } catch (...) {
      // Releasing the in-use mark never stops the freeing.
    }
  }
}

void TIniFileEx2::CreateData(bool pFromFileOnly, const std::string& pGroup, const std::string& pReplaceText) {
  FUpdate = true;
  FUpdateOnClose = true;
  FFromFileOnly = pFromFileOnly;
  FDBIndex = -1;
  if (pFromFileOnly && !pReplaceText.empty()) {
    SetText(pReplaceText);
    FUpdate = false;
  } else if (pFromFileOnly || !StoreSteps().Load || !StoreSteps().Load(*this, pGroup)) {
    LoadValues();
  }
  FChanged = false;
}

void TIniFileEx2::LoadValues() {
  std::vector<std::string> lines;
  if (!FFile_Name.empty() && !IsSettingsGroupName(FFile_Name) && FileExistsFs(FileSystemPath(FFile_Name))) {
    LoadFileData(lines, FFile_Name);
    SetStrings(lines);
  } else {
    Clear();
  }
  FChanged = false;
}

void TIniFileEx2::LoadDBValues(const std::string& Value) {
  SetText(Value);
  FChanged = false;
}

std::string TIniFileEx2::GetText() const {
  std::vector<std::string> lines;
  GetStrings(lines);
  return JoinLines(lines);
}

void TIniFileEx2::SetText(const std::string& Value) { SetStrings(SplitLines(Value)); }

void TIniFileEx2::WriteString(const std::string& Section, const std::string& Name, const std::string& Value) {
  if (!keyExists(Section, Name) || ReadString(Section, Name, "") != Value) FChanged = true;
  TMemIniFileEX::WriteString(Section, Name, Value);
}

bool TIniFileEx2::keyExists(const std::string& Section, const std::string& Name) const {
  std::vector<std::string> names;
  ReadSection(Section, names);
  for (const std::string& n : names)
    if (SameTextAnsi(n, Name)) return true;
  return false;
}

bool TIniFileEx2::ReadBool(const std::string& Section, const std::string& Name, bool Default,
                           const std::string& Description) {
  bool value = ReadBool(Section, Name, Default);
  FSchema->Add(Name, Section, "Boolean", Description, value, Default);
  return value;
}

bool TIniFileEx2::ReadAndWriteBool(const std::string& Section, const std::string& Name, bool Default,
                                   const std::string& Description) {
  bool value = ReadBool(Section, Name, Default, Description);
  WriteBool(Section, Name, value);
  return value;
}

TColor TIniFileEx2::ReadColor(const std::string& Section, const std::string& Name, TColor Default,
                              bool pisKovaColor) {
  std::string text = ReadString(Section, Name, "");
  if (text.empty()) return Default;
  return pisKovaColor ? KOVAStringToColor(text) : StringToColor(text);
}

void TIniFileEx2::WriteColor(const std::string& Section, const std::string& Name, TColor Value) {
  WriteString(Section, Name, ColorToString(Value));
}

void TIniFileEx2::UpdateFile() { UpdateFileData(false); }

void TIniFileEx2::UpdateFileData(bool doAlways) {
  if (!FUpdate) return;
  if (doAlways || FChanged) {
    std::string text = GetText();
    bool writeFile = true;
    if (StoreSteps().Save) writeFile = StoreSteps().Save(*this, text);
    if (writeFile) WriteFileData(text);
  }
  FChanged = false;
}

void TIniFileEx2::WriteFileData(const std::string& text) {
  // A name in the store's group form names a stored text, never a file.
  if (FFile_Name.empty() || IsSettingsGroupName(FFile_Name)) return;
  std::string path = FileSystemPath(FFile_Name);
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return;
    // A file that is read-only or that the running user may not write is
    // never replaced, and the caller learns that its change was not saved.
    if (!MayReplace(path, st)) RaiseErrno(EACCES, FFile_Name);
  } else if (!IniFileEx2_AllowCreateFiles) {
    return;
  }
  try {
    ReplaceFileAtomically(path, text, NewFileMode(FFile_Name), FFile_Name);
  } catch (const std::exception&) {
    // Any other failure (a missing folder, a full disk) keeps the old state on
    // disk without a message.
  }
}

}  // namespace quarnel
