#pragma once
// Language data and the text provider.
//
// Language files are INI-like Windows-1252 texts: a legend section, one section
// per window (named after the form) with "Caption=" and "Component.Property="
// entries, and from the line "[$CONSTANTS]" to the end named text constants.
// The text "#" means "not set" in every slot. TMTList reads a file into text
// records (TMTListItem) kept in file order; lookups go through hash indexes.
//
// TCVText (the global CVText) loads one language from the built-in archive
// KOVA_MLNG plus the optional local override files beside the program, answers
// named constants (CVTextConst) and applies a window's section to the window
// (CVTextControls).

#include <cstdint>
#include <initializer_list>
#include <istream>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class QObject;
class QWidget;

namespace quarnel {

class Tfrm_CVTextError;

// Component property classes: which text slot a property name fills.
enum TMPropEnum : int {
  mpOther,
  mpHint,
  mpCaption,
  mpText,
  mpTitle,
  mpFilter,
  mpItems,
  mpLines,
  mpDefaultExt,
  mpHighlightString,
  mpAppStoragePath,
  mpIniFileName,
  mpIniSection,
  mpTabelle,
  mpPriKeySpalte,
};

// Grid property classes (texts of the SQL column grid).
enum TMPropGridEnum : int {
  mgOther,
  mgFloatFormat,
  mgDateFormat,
  mgFindNextCaption,
  mgFindPrevCaption,
  mgHighLightCaption,
  mgHintFindNext,
  mgHintFindPrev,
  mgHintHighlight,
  mgMatchCaseCaption,
  mgCheckFalse,
  mgCheckTrue,
  mgSql_Id,
  mgSql_From,
  mgSql_OrderBy,
  mgSql_SQLFieldHeader,
  mgSql_SQLFields,
};

// Expands the escapes "\n" (CR LF), "\r" (CR) and "\t" (TAB), in that order,
// each over the whole result of the previous step; a doubled backslash is not
// special ("\\n" gives a backslash and a line break).
std::string internReplace(const std::string& inString);

// Every byte 0xA4 becomes CR LF, then internReplace.
std::string LBCharToCRLF(const std::string& inString);

// Empties both outputs; when `sDelim` occurs in `sIn`, `sKey` becomes the
// trimmed text before its first occurrence and `sValue` the untrimmed rest.
void SplitTo2(const std::string& sIn, const std::string& sDelim, std::string& sKey, std::string& sValue);

// Splits a text into lines: a line ends at CR, LF or CR LF, a final break adds
// no empty line, a NUL byte ends the text.
std::vector<std::string> SplitTextLines(std::string_view text);

// Texts for the SQL column grid; "#" means not set.
struct TMTGridItem {
  std::string ColumnHeaders;
  std::string col_False[5] = {"#", "#", "#", "#", "#"};
  std::string col_True[5] = {"#", "#", "#", "#", "#"};
  std::string Header = "#";
  std::string FloatFormat = "#";
  std::string DateFormat = "#";
  std::string FindNextCaption = "#";
  std::string FindPrevCaption = "#";
  std::string HighLightCaption = "#";
  std::string HintClose = "#";
  std::string HintFindNext = "#";
  std::string HintFindPrev = "#";
  std::string HintHighlight = "#";
  std::string MatchCaseCaption = "#";
  std::string EintraegeFarbig_Text;
  std::string sql_Id = "#";
  std::string sql_Order = "#";
  std::string sql_From = "#";
  std::string sql_FieldHeader = "#";
  std::string sql_Fields = "#";
};

// One text record: a constant, one component of a window section, or a window
// caption (key "FormCaption"). Filled by TMTList; read-only for everybody else.
class TMTListItem {
 public:
  const TMTGridItem& grid() const { return FGrid; }
  // Position of the record's section among the list's section names; -1 for
  // constants and for entries before the first section header.
  int formId() const { return FFormId; }
  const std::string& key() const { return FKey; }
  const std::string& Text() const { return FText; }
  const std::string& Caption() const { return FCaption; }
  const std::string& FormCaption() const { return FFormCaption; }
  const std::string& hint() const { return FHint; }
  // The filter/items/lines slot with its escapes expanded (internReplace).
  std::string items() const;
  const std::string& other1() const { return FOther1; }
  const std::string& other2() const { return FOther2; }
  const std::string& iniFilename() const { return FIniFilename; }
  const std::string& IniSection() const { return FIniSection; }
  const std::string& other() const { return FOther; }

 private:
  friend class TMTList;
  TMTGridItem FGrid;
  int FFormId = -1;
  std::string FKey;
  std::string FText = "#";
  std::string FCaption;
  std::string FFormCaption;
  std::string FHint = "#";
  std::string FItems = "#";
  std::string FOther1 = "#";
  std::string FOther2 = "#";
  std::string FIniFilename = "#";
  std::string FIniSection = "#";
  std::string FOther = "#";
};

// The records of one language file in file order, with the section names in
// the order met (a repeated name is entered again and gets a new position).
class TMTList {
 public:
  TMTList() = default;
  TMTList(const TMTList&) = delete;
  TMTList& operator=(const TMTList&) = delete;

  // Replaces the whole content with the file read from the stream's current
  // position to its end. `pisConst`: read only the constants section (from the
  // line "[$CONSTANTS]" on); otherwise read the window sections up to it.
  // A stream error propagates; the list then holds what was read before.
  void load(std::istream& pStream, bool pisConst);
  // The same over given lines (a local override file); in constants mode a line
  // whose first non-blank character is ";" is a comment here.
  void load(const std::vector<std::string>& pTextFile, bool pisConst);

  // The first record, in any section, whose key equals `pKey` without regard to
  // letter case; null when there is none.
  TMTListItem* findByKey(const std::string& pKey) const;
  // The first record of section position `pFormId` with that key; null when
  // `pFormId` is negative or `pKey` is empty after trimming.
  TMTListItem* findByKey(int pFormId, const std::string& pKey) const;
  // The same in the first section named `pFormName` (without regard to case).
  TMTListItem* findByKey(const std::string& pFormName, const std::string& pKey) const;

  // Appends an empty record (key empty, section -1) and returns it.
  TMTListItem* add();
  TMTListItem* getItem(int i) const { return FList.at(static_cast<size_t>(i)).get(); }
  int Count() const { return static_cast<int>(FList.size()); }

  // Section names in the order met, and the position of the first section of a
  // name (-1 when there is none).
  const std::vector<std::string>& FormList() const { return FFormList; }
  int indexOfForm(const std::string& pFormName) const;

  // Sort a property name into a slot class: every keyword that the name
  // contains (ASCII upper case) replaces the class found so far.
  static TMPropEnum getPropEnum(const std::string& pProp);
  static TMPropGridEnum getPropGridEnum(const std::string& pProp);

  // Stores `pValue` in the record's slot for the class.
  void setToItem(TMPropEnum pType, TMTListItem* item, const std::string& pValue);
  // Stores `pValue` in the record's grid slot for the class; false (nothing
  // stored) for classes without a grid slot. `checkIdx` is the entry's full name.
  bool setToItem(TMPropGridEnum pType, TMTListItem* item, const std::string& pValue,
                 const std::string& checkIdx);

 private:
  void clear();
  TMTListItem* add(int formId, const std::string& key);
  void loadLines(const std::vector<std::string>& lines, bool isConst, bool commentsAllowed);

  std::vector<std::unique_ptr<TMTListItem>> FList;
  std::vector<std::string> FFormList;
  // Upper-cased key -> position of the first record with it; section position
  // and upper-cased key -> position; upper-cased section name -> first position.
  std::unordered_map<std::string, size_t> FKeyIndex;
  std::unordered_map<std::string, size_t> FFormKeyIndex;
  std::unordered_map<std::string, int> FFormIndex;
};

// One argument of a formatted text: an integer, a floating-point number, or a
// text (a single character counts as text). Truth values are no arguments.
class TFmtArg {
 public:
  enum Kind { kInteger, kFloat, kText };
  TFmtArg(int v) : kind_(kInteger), int_(v) {}
  TFmtArg(long v) : kind_(kInteger), int_(v) {}
  TFmtArg(long long v) : kind_(kInteger), int_(v) {}
  TFmtArg(unsigned v) : kind_(kInteger), int_(v) {}
  TFmtArg(unsigned long v) : kind_(kInteger), int_(static_cast<int64_t>(v)) {}
  TFmtArg(unsigned long long v) : kind_(kInteger), int_(static_cast<int64_t>(v)) {}
  TFmtArg(double v) : kind_(kFloat), float_(v) {}
  TFmtArg(char v) : kind_(kText), text_(1, v) {}
  TFmtArg(const char* v) : kind_(kText), text_(v ? v : "") {}
  TFmtArg(std::string v) : kind_(kText), text_(std::move(v)) {}
  TFmtArg(std::string_view v) : kind_(kText), text_(v) {}
  TFmtArg(bool) = delete;

  Kind kind() const { return kind_; }
  int64_t integer() const { return int_; }
  double floating() const { return float_; }
  const std::string& text() const { return text_; }

 private:
  Kind kind_;
  int64_t int_ = 0;
  double float_ = 0;
  std::string text_;
};

// Formats `fmt` with `args`. Conversions: "%" [index ":"] ["-"] [width]
// ["." precision] type, where index, width and precision may be "*" (taken from
// the next argument, which must be an integer); types d, u, x (integer
// argument), s (text), f, e (floating-point argument), in either letter case;
// "%%" is a percent sign. A missing argument, an argument of the wrong kind or
// any other conversion makes the whole formatting fail (false, `out` unchanged);
// so does a width or precision above 1,000,000, written or taken by "*".
// Arguments left over are ignored. The format text is never handed to a
// printf-family function.
bool FormatText(const std::string& fmt, std::span<const TFmtArg> args, std::string& out);

// The text provider.
class TCVText {
 public:
  TCVText();
  ~TCVText();
  TCVText(const TCVText&) = delete;
  TCVText& operator=(const TCVText&) = delete;

  // Loads the language `pLanguageId` (1031 when the archive has no product file
  // for it): the local override files, then the archive's members. When no
  // product file could be loaded, the error window is shown (showError). A
  // damaged archive raises ZipError. A local override file that exists but
  // cannot be read is written to the error log and not used.
  void init(int pLanguageId);

  // Shows the error window (modal, through the dialog seam) and clears isTextOK.
  void showError();

  // The text of the constant `pKey` ("-" read as "_"): the local override file
  // first, then the product file. `pKey` itself when there is no entry or the
  // entry found first is "#". No escapes are expanded here.
  std::string getConst(const std::string& pKey) const;
  // The same, formatted with `fmtArg` (FormatText); `pKey` when the formatting
  // fails.
  std::string getConst(const std::string& pKey, std::span<const TFmtArg> fmtArg) const;

  // Applies the window's section (named after its form name) to the window.
  void setControls(QWidget* pForm);
  // The window caption: always emptied, then set from the section's "Caption".
  void setFormCaption(const std::string& pFormName, QWidget* pForm);
  // Every component owned by `pCtrl` (each once, nested ones included).
  void setControls(const std::string& pFormName, QObject* pCtrl);
  // One component.
  void setControl(const std::string& pFormName, QObject* pCtrl);

  int LanguageID() const { return Flanguage_Id; }
  bool isTextOK() const { return FisTextOK; }
  // The languages of "lang.lang": display name and code, in file order.
  const std::vector<std::pair<std::string, int>>& languages() const { return Flanguages; }
  const TMTList& ConstCustomer() const { return FConstCustomer; }
  const TMTList& PradixCustomer() const { return FPradixCustomer; }
  const TMTList& ConstTxt() const { return FConstTxt; }
  const TMTList& CtrlTxt() const { return FCtrlTxt; }
  const TMTList& PradixTxt() const { return FPradixTxt; }

 private:
  const TMTListItem* findConst(const std::string& pKey) const;

  Tfrm_CVTextError* FErrWindow = nullptr;
  int Flanguage_Id = 1031;
  TMTList FConstCustomer;
  TMTList FPradixCustomer;
  TMTList FConstTxt;
  TMTList FCtrlTxt;
  TMTList FPradixTxt;
  std::vector<std::pair<std::string, int>> Flanguages;
  bool FisTextOK = true;
};

// The global text provider; exists between oCVText_Initialize and
// oCVText_Finalize.
extern TCVText* CVText;

// The constant's text with 0xA4 and the escapes expanded; `pKey` when there is
// none or anything fails. Never raises.
std::string CVTextConst(const std::string& pKey);
// The same, formatted with the arguments before the expansion (so escapes in
// the arguments are expanded too); `pKey` when the formatting fails.
std::string CVTextConst(const std::string& pKey, std::initializer_list<TFmtArg> pFmtArgs);
std::string CVTextConst(const std::string& pKey, std::span<const TFmtArg> pFmtArgs);

// Applies the window's language texts (CVText->setControls). Exceptions of the
// property setters propagate. Does nothing while CVText does not exist.
void CVTextControls(QWidget* pForm);

// Start: creates CVText and loads language 1031 (a damaged archive raises).
// Exit: frees CVText.
void oCVText_Initialize();
void oCVText_Finalize();

}  // namespace quarnel
