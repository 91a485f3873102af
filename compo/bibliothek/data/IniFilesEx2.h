#pragma once
// Settings files in INI form.
//
// - TCustomIniFile: the abstract INI interface with the typed reads and writes
//   built on ReadString and WriteString.
// - TMemIniFileEX: one INI text in memory, an ordered list of sections, each an
//   ordered list of lines. Section and key names compare without regard to
//   letter case through the Windows-1252 case table (umlauts match their
//   capitals); when a name occurs more than once, every lookup finds the last
//   one, and the earlier ones stay in the text and are rendered again. In strip
//   mode empty and ";" lines are dropped and names and values are trimmed of
//   blanks and TABs.
// - TIniFileEx2: the settings object: loads one settings file (or a given text),
//   answers typed reads and writes, and saves itself when freed after a change.
//
// Text is Windows-1252 bytes. File names are program text ("\" or "/", any
// letter case; see PathResolver.h). Settings files are replaced atomically, and
// never when they are read-only or the running user may not write them. A
// UTF-8 byte-order mark at the start of a file is skipped when it is read.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "Colors.h"
#include "InifilesEx2_Schema.h"
#include "cvConvert.h"

namespace quarnel {

// Days since 1899-12-30; the fraction is the time of day.
using TDateTime = double;

class TCustomIniFile {
 public:
  explicit TCustomIniFile(std::string FileName) : FFileName(std::move(FileName)) {}
  virtual ~TCustomIniFile() = default;
  TCustomIniFile(const TCustomIniFile&) = delete;
  TCustomIniFile& operator=(const TCustomIniFile&) = delete;

  // The file name given at construction.
  const std::string& FileName() const { return FFileName; }

  virtual std::string ReadString(const std::string& Section, const std::string& Ident,
                                 const std::string& Default) const = 0;
  virtual void WriteString(const std::string& Section, const std::string& Ident,
                           const std::string& Value) = 0;

  // A text longer than two characters that begins with "0x" or "0X" is read as
  // "$" and the rest; then TryStrToInt; `Default` when that fails.
  virtual int ReadInteger(const std::string& Section, const std::string& Ident, int Default) const;
  virtual void WriteInteger(const std::string& Section, const std::string& Ident, int Value);
  // ReadInteger with 1 or 0 as the default; true when not 0.
  virtual bool ReadBool(const std::string& Section, const std::string& Ident, bool Default) const;
  // "1" or "0".
  virtual void WriteBool(const std::string& Section, const std::string& Ident, bool Value);
  // Dates "yyyy-mm-dd", times "hh:nn:ss" (also "hh:nn" and "hh:nn:ss.zzz"),
  // date-times a date, a time, or both separated by one blank. A text that
  // does not read gives `Default`.
  virtual TDateTime ReadDate(const std::string& Section, const std::string& Ident, TDateTime Default) const;
  virtual TDateTime ReadDateTime(const std::string& Section, const std::string& Ident,
                                 TDateTime Default) const;
  virtual TDateTime ReadTime(const std::string& Section, const std::string& Ident, TDateTime Default) const;
  // "yyyy-mm-dd", "yyyy-mm-dd hh:nn:ss" and "hh:nn:ss".
  virtual void WriteDate(const std::string& Section, const std::string& Ident, TDateTime Value);
  virtual void WriteDateTime(const std::string& Section, const std::string& Ident, TDateTime Value);
  virtual void WriteTime(const std::string& Section, const std::string& Ident, TDateTime Value);

  // The names of the section's lines (see TMemIniFileEX::ReadSectionWithValues).
  virtual void ReadSection(const std::string& Section, std::vector<std::string>& Strings) const = 0;
  virtual void ReadSections(std::vector<std::string>& Strings) const = 0;
  virtual void ReadSectionValues(const std::string& Section, std::vector<std::string>& Strings) const = 0;
  virtual void EraseSection(const std::string& Section) = 0;
  virtual void DeleteKey(const std::string& Section, const std::string& Ident) = 0;
  virtual void UpdateFile() = 0;

  // True when ReadSection yields at least one line.
  bool SectionExists(const std::string& Section) const;

 private:
  std::string FFileName;
};

class TMemIniFileEX : public TCustomIniFile {
 public:
  // Reads the file `FileName` when the name is not empty and the file exists
  // (one attempt; a file that exists but cannot be read raises
  // std::system_error, and so does a folder, pipe or device of that name,
  // which is never waited on). The name UpdateFile writes to stays empty.
  TMemIniFileEX(const std::string& FileName, bool TrimLines);
  ~TMemIniFileEX() override;

  // The "modified" mark: set by EraseSection and DeleteKey when they removed
  // something; WriteString leaves it alone.
  bool isChanged() const { return FChanged; }
  // Sections and keys always compare without regard to letter case.
  bool CaseSensitive() const { return false; }
  bool GetCaseSensitive() const { return false; }
  bool TrimLines() const { return FTrimLines; }

  // The file UpdateFile writes.
  const std::string& File_Name() const { return FFile_Name; }
  void SetFile_Name(const std::string& Value) { FFile_Name = Value; }

  // Empties the content.
  void Clear();
  // Reads FileName() as above, or empties the content.
  void LoadValues();
  // Replaces the content with the parsed lines.
  void SetStrings(const std::vector<std::string>& List);
  // Appends "[" + name + "]", the section's lines and one empty line for every
  // section in order; `List` is not emptied first.
  void GetStrings(std::vector<std::string>& List) const;

  // Everything after the "=" of the found line, as stored (nothing trimmed).
  std::string ReadString(const std::string& Section, const std::string& Ident,
                         const std::string& Default) const override;
  // Replaces the line of the key (the last of equal keys) by Ident + "=" + Value,
  // or appends it to the section (appended after all others when missing).
  void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) override;

  // Empties `Strings`; then one entry per line of the section: the whole line
  // with `WithValues`, else the text before its first "=" (empty for a line
  // without "=").
  void ReadSectionWithValues(const std::string& Section, std::vector<std::string>& Strings,
                             bool WithValues) const;
  void ReadSection(const std::string& Section, std::vector<std::string>& Strings) const override;
  // The section names in order, repeated names included.
  void ReadSections(std::vector<std::string>& Strings) const override;
  void ReadSectionValues(const std::string& Section, std::vector<std::string>& Strings) const override;
  void EraseSection(const std::string& Section) override;
  void DeleteKey(const std::string& Section, const std::string& Ident) override;
  // Replaces File_Name() atomically with the rendered lines, each followed by
  // CR LF. Raises std::system_error on failure, also for a file that is
  // read-only or that the running user may not write (EACCES) and for a name
  // in the store's group form (ENOENT).
  void UpdateFile() override;

 protected:
  struct TNoLoad {};
  // Starts with empty content; the derived class loads.
  TMemIniFileEX(const std::string& FileName, bool TrimLines, TNoLoad);

  // Appends a section named `Section` (unchanged) and returns its line list.
  std::vector<std::string>& AddSection(const std::string& Section);

  const bool FTrimLines;
  bool FChanged = false;
  std::string FFile_Name;

 private:
  struct TSection {
    std::string Name;
    std::vector<std::string> Lines;
    // Upper-cased key -> index of its last line; rebuilt when needed after a deletion.
    mutable std::unordered_map<std::string, size_t> KeyIndex;
    mutable bool KeyIndexValid = false;
  };

  const TSection* FindSection(const std::string& Section) const;
  TSection* FindSection(const std::string& Section);
  static const std::string* FindKey(const TSection& S, const std::string& Ident, size_t* Position = nullptr);
  void AddLine(const std::string& L);

  std::vector<std::unique_ptr<TSection>> FSections;
  // Upper-cased section name -> index of its last section; rebuilt when needed after a deletion.
  mutable std::unordered_map<std::string, size_t> FSectionIndex;
  mutable bool FSectionIndexValid = true;
};

// The known settings files; defined with these numbers by the known-files unit
// (gblINIConst), which also defines the constructor by kind below.
enum TiniSet : int;

class TIniFileEx2;

// Extension steps of the settings database store. The store installs them when
// it exists; while a step is not installed the settings object takes its file
// path. A step may raise; see the operation that runs it.
struct TIniFileEx2StoreSteps {
  // Construction of an object that is not "file only": sets the content from
  // the store and returns true, or returns false to load the file. May set the
  // object's DBIndex and mark the store entry in use.
  std::function<bool(TIniFileEx2& Ini, const std::string& pGroup)> Load;
  // Saving of a changed object that may save: the store's part, with the
  // rendered text in `Text` (CR LF lines). Returns whether the file is written too.
  std::function<bool(TIniFileEx2& Ini, const std::string& Text)> Save;
  // Freeing of an object with DBIndex >= 0 that may save: releases the entry's
  // in-use mark. Must not raise.
  std::function<void(TIniFileEx2& Ini)> Release;
};
void SetIniFileEx2StoreSteps(TIniFileEx2StoreSteps Steps);

// Whether `FileName` is in the settings store's group form "group:<group>|<name>"
// (see GetINIPath): such a name stands for a stored text and names no file, so
// it is never read from or written to disk.
bool IsSettingsGroupName(const std::string& FileName);

// Saving may create a settings file that does not exist yet (the store's
// option "AllowCreateIniFiles"); true until the options are read.
inline bool IniFileEx2_AllowCreateFiles = true;

// Test seam: the pause between two load attempts (default: a wait that leaves
// pending events queued). An empty function restores the default.
void SetIniFileEx2DelayForTesting(std::function<void(int ms)> Delay);

class TIniFileEx2 : public TMemIniFileEX {
 public:
  // The settings file `pFileName` in strip mode; `pReadFirstNRows` is not used.
  TIniFileEx2(const std::string& pFileName, int pReadFirstNRows, bool pFromFileOnly,
              const std::string& pGroup);
  // The known settings file of kind `pFile` in strip mode (defined by gblINIConst).
  TIniFileEx2(TiniSet pFile, bool pFromFileOnly, const std::string& pGroup);
  // The full constructor. With `pFromFileOnly` and a non-empty `pReplaceText`
  // the content is that text and the object never saves; with `pFromFileOnly`
  // otherwise the file is loaded; without it the store decides (its Load step),
  // else the file is loaded. Loading makes up to five attempts, 25 to 99 ms
  // apart, and then raises std::runtime_error ("INIFILESEX.CREATE die Datei
  // ..."). A missing file gives an empty content.
  TIniFileEx2(const std::string& pFileName, const std::string& pReplaceText, bool pFromFileOnly,
              const std::string& pGroup, bool TrimLines);
  // Saves when UpdateOnClose is set (a failure is logged to the error log, never
  // raised), releases the store entry, frees the schema. While an exception
  // that began after the object's creation unwinds through it, nothing is
  // saved: its content may be half built.
  ~TIniFileEx2() override;

  // Marks the object changed when the key is missing or its value differs.
  void WriteString(const std::string& Section, const std::string& Name, const std::string& Value) override;

  using TMemIniFileEX::ReadBool;
  // The plain ReadBool, recorded in the schema with type "Boolean", the
  // description, the value read and the default.
  bool ReadBool(const std::string& Section, const std::string& Name, bool Default,
                const std::string& Description);
  // The described ReadBool, then WriteBool of the value read.
  bool ReadAndWriteBool(const std::string& Section, const std::string& Name, bool Default,
                        const std::string& Description);
  // An empty value gives `Default`; else StringToColor, or KOVAStringToColor
  // (DesignF.h) with `pisKovaColor`. A text that is no colour raises EConvertError.
  TColor ReadColor(const std::string& Section, const std::string& Name, TColor Default, bool pisKovaColor);
  void WriteColor(const std::string& Section, const std::string& Name, TColor Value);

  // Whether the section has a line named `Name` (any letter case).
  bool keyExists(const std::string& Section, const std::string& Name) const;

  // The rendered content, each line followed by CR LF.
  std::string GetText() const;
  // Replaces the content with the text split at CR LF, LF or CR.
  void SetText(const std::string& Value);
  // SetText, then marked unchanged.
  void LoadDBValues(const std::string& Value);
  // Loads File_Name() (five attempts) or empties the content; marked unchanged.
  void LoadValues();

  // UpdateFileData(false).
  void UpdateFile() override;
  // When the object may save and `doAlways` is set or it changed: the store's
  // Save step, and the file unless that step says no. The file is written only
  // when it exists, or when it is missing and IniFileEx2_AllowCreateFiles is
  // set; never for a name in the group form, and never over a folder, pipe or
  // device of that name. An existing file that is
  // read-only or that the running user may not write raises
  // std::system_error (EACCES) and is left as it is; other errors writing it
  // are ignored. Marked unchanged afterwards, unless it raised. An error of
  // the store's step passes to the caller.
  void UpdateFileData(bool doAlways);

  bool UpdateOnClose() const { return FUpdateOnClose; }
  void SetUpdateOnClose(bool Value) { FUpdateOnClose = Value; }
  // Whether the object may save at all (false for an object built from given text).
  bool CanUpdate() const { return FUpdate; }
  bool FromFileOnly() const { return FFromFileOnly; }
  // Index of the object's entry in the store's list, or -1.
  int DBIndex() const { return FDBIndex; }
  void SetDBIndex(int Value) { FDBIndex = Value; }
  const TIniFileEx2Schema& Schema() const { return *FSchema; }

 private:
  void CreateData(bool pFromFileOnly, const std::string& pGroup, const std::string& pReplaceText);
  void WriteFileData(const std::string& text);

  bool FUpdate = true;
  bool FUpdateOnClose = true;
  // Exceptions in flight when the object was made (see the destructor).
  int FUncaughtAtCreation = 0;
  bool FFromFileOnly = false;
  int FDBIndex = -1;
  std::unique_ptr<TIniFileEx2Schema> FSchema;
};

// Reads the file's lines (split at CR LF, LF or CR) into `plst` (emptied
// first) with up to five attempts, pausing 25 to 99 ms after each failed one.
// Raises std::runtime_error "INIFILESEX.CREATE die Datei "<name>" konnte nicht
// geladen werden." when all fail, and at once, without a further attempt, for
// a folder, pipe or device of that name. Nothing is read when nothing of that
// name exists.
void LoadFileData(std::vector<std::string>& plst, const std::string& pFileName);

}  // namespace quarnel
