// The text provider: loading a language, constants, and texts of windows.

#include "oCVText.h"

#include <memory>
#include <optional>
#include <sstream>

#include <QWidget>

#include "Components.h"
#include "FCVText.h"
#include "MessageSeam.h"
#include "ResourceRegistry.h"
#include "ZipArchive.h"
#include "cvIO.h"
#include "cvString.h"

namespace quarnel {

// Null outside oCVText_Initialize/oCVText_Finalize; CVTextConst and CVTextControls test it before
// each use.
TCVText* CVText = nullptr;

namespace {

// Only ASCII letters change; Windows-1252 bytes above 127 stay as they are, which is enough for
// comparing property names.
std::string UpperAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

std::string Replace(std::string s, char from, char to) {
  for (char& c : s)
    if (c == from) c = to;
  return s;
}

// Matches are replaced left to right without overlap, so four backslashes become two and three
// become two.
std::string ReplaceAll(const std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  size_t pos = 0;
  for (size_t hit; (hit = s.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(s, pos, hit - pos);
    out.append(to);
  }
  out.append(s, pos, std::string::npos);
  return out;
}

// A file path of this program's texts: "\\" (two backslashes) becomes "\".
std::string UnescapeBackslashes(const std::string& s) { return ReplaceAll(s, "\\\\", "\\"); }

// A decimal integer with optional leading blanks and sign and nothing after it.
std::optional<int> ParseDecimal(const std::string& s) {
  // Trailing blanks are not skipped, so "12 " fails, and a lone sign fails once the sign has been
  // read.
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i >= s.size()) return std::nullopt;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + (s[i] - '0');
    if (v > 2147483648LL) return std::nullopt;
  }
  if (negative) v = -v;
  if (v > 2147483647LL || v < -2147483648LL) return std::nullopt;
  return static_cast<int>(v);
}

// For example ("Kova", 1031) gives "Kova_1031.lang".
std::string LangMemberName(const char* prefix, int code) {
  return std::string(prefix) + "_" + std::to_string(code) + ".lang";
}

// Loads the constants of a local override file beside the program. A missing
// file is the normal case; one that exists but cannot be read is written to
// the error log and not used, so start-up goes on.
void LoadOverride(const std::string& fileName, TMTList& list) {
  std::string bytes;
  try {
    bytes = LoadTextFileIntoStr(ExecutablePath() + fileName);
  } catch (const std::exception& e) {
    try {
      AppendErrorLog("Sprachdatei " + fileName + " nicht lesbar: " + e.what());
    } catch (...) {
      // Nothing more can be done about a log that cannot be written.
    }
    // On failure the list is loaded from no lines, so it ends empty instead of keeping older
    // content.
    bytes.clear();
  }
  list.load(SplitTextLines(bytes), true);
}

}  // namespace

TCVText::TCVText() = default;
TCVText::~TCVText() = default;

void TCVText::init(int pLanguageId) {
  // Only finding the product file clears this; lang.lang and the module file do not count.
  bool failed = true;
  LoadOverride("Kova_CST.lang", FConstCustomer);
  LoadOverride("pradix_CST.lang", FPradixCustomer);

  {
    std::optional<std::string_view> archive = FindBuiltinResource("kova_mlng");
    std::optional<ZipReader> zip;
    // Without the built-in resource, count stays 0: no member is read, the id stays 1031 and
    // showError runs.
    if (archive) zip.emplace(ZipReader::OpenMemory(*archive));
    const size_t count = zip ? zip->count() : 0;

    // Falls back to 1031 unless the archive has the requested product file; init(1033) without
    // Kova_1033.lang loads Kova_1031.lang.
    Flanguage_Id = 1031;
    for (size_t i = 0; i < count; ++i) {
      if (SameTextAscii(zip->name(i), LangMemberName("Kova", pLanguageId))) {
        Flanguage_Id = pLanguageId;
        break;
      }
    }

    const std::string productName = LangMemberName("Kova", Flanguage_Id);
    const std::string moduleName = LangMemberName("pradix", Flanguage_Id);
    for (size_t i = 0; i < count; ++i) {
      const std::string name = zip->name(i);
      if (SameTextAscii(name, "lang.lang")) {
        // Each lang.lang member restarts the list, so the last one in the archive wins.
        Flanguages.clear();
        for (const std::string& line : SplitTextLines(zip->read(i))) {
          std::string display, code;
          SplitTo2(line, ",", display, code);
          // A line without a comma leaves both parts empty, and a non-numeric code becomes 1031.
          Flanguages.emplace_back(display, ParseDecimal(code).value_or(1031));
        }
      }
      if (SameTextAscii(name, productName)) {
        std::istringstream window(zip->read(i));
        FCtrlTxt.load(window, false);
        // str() returns the whole buffer whatever has been read, so the constants pass sees the
        // full product file again.
        std::istringstream constants(window.str());
        FConstTxt.load(constants, true);
        failed = false;
      }
      if (SameTextAscii(name, moduleName)) {
        std::istringstream module(zip->read(i));
        FPradixTxt.load(module, true);
      }
    }
  }
  if (failed) showError();
}

void TCVText::showError() {
  FisTextOK = false;
  // Without widgets no window is built and the request carries a null form with mrCancel as
  // fallback result.
  std::unique_ptr<Tfrm_CVTextError> window;
  if (WidgetsAvailable()) window = std::make_unique<Tfrm_CVTextError>();
  TDialogRequest request;
  request.dialog = "frm_CVTextError";
  request.caption = Tfrm_CVTextError::HeadingText();
  request.text = Tfrm_CVTextError::MessageText();
  request.buttons = MsgButtons({mbCancel});
  request.form = window.get();
  request.fallbackResult = mrCancel;
  FErrWindow = window.get();
  AskDialog(request);
  // Reset before the unique_ptr frees the window, so FErrWindow is set only while the dialog runs.
  FErrWindow = nullptr;
}

const TMTListItem* TCVText::findConst(const std::string& pKey) const {
  // For example "msg-save" is looked up as "msg_save".
  const std::string name = Replace(pKey, '-', '_');
  // A local entry wins even when it is "#", so it hides the product text and the key is returned.
  if (const TMTListItem* local = FConstCustomer.findByKey(name)) return local;
  return FConstTxt.findByKey(name);
}

std::string TCVText::getConst(const std::string& pKey) const {
  const TMTListItem* item = findConst(pKey);
  if (item && item->Text() != "#") return item->Text();
  return pKey;
}

std::string TCVText::getConst(const std::string& pKey, std::span<const TFmtArg> fmtArg) const {
  const TMTListItem* item = findConst(pKey);
  // FormatText leaves `answer` untouched on failure, so a bad format or wrong argument yields the
  // key itself.
  std::string answer = pKey;
  if (item && item->Text() != "#") FormatText(item->Text(), fmtArg, answer);
  return answer;
}

void TCVText::setControls(QWidget* pForm) {
  if (!pForm) return;
  const std::string name = ComponentName(pForm);
  // The caption and the components are both looked up under the form's component name.
  setFormCaption(name, pForm);
  setControls(name, pForm);
}

void TCVText::setFormCaption(const std::string& pFormName, QWidget* pForm) {
  if (!IsForm(pForm)) return;
  const TMTListItem* item = FCtrlTxt.findByKey(pFormName, "FormCaption");
  // Emptied first, so a section without caption, or with "#", leaves the window untitled rather
  // than keeping its design-time caption.
  SetFormCaption(pForm, std::string());
  if (item && item->FormCaption() != "#") SetFormCaption(pForm, item->FormCaption());
}

void TCVText::setControls(const std::string& pFormName, QObject* pCtrl) {
  // Every named component of the tree once: a component is never its own owner.
  for (QObject* component : OwnedComponents(pCtrl)) setControl(pFormName, component);
}

namespace {

// A text property: not for "#", not for a text that merely repeats the
// property's name, and only when the component publishes the property.
void set_PropString(QObject* pCtrl, const char* _name, const std::string& _value) {
  if (_value == "#") return;
  // For example the text "caption" for property Caption is skipped, since the comparison ignores
  // ASCII case.
  if (UpperAscii(_value) == UpperAscii(_name)) return;
  if (!HasPublishedProperty(pCtrl, _name)) return;
  SetPublishedString(pCtrl, _name, _value);
}

// A string-list property, set from the text split into lines.
void set_PropStringlist(QObject* pCtrl, const char* _name, const std::string& strings) {
  if (strings == "#") return;
  if (!HasPublishedProperty(pCtrl, _name)) return;
  SetPublishedStrings(pCtrl, _name, strings);
}

}  // namespace

void TCVText::setControl(const std::string& pFormName, QObject* pCtrl) {
  const TMTListItem* item = FCtrlTxt.findByKey(pFormName, ComponentName(pCtrl));
  if (!item) return;
  set_PropString(pCtrl, "Caption", item->Caption());
  set_PropString(pCtrl, "Hint", item->hint());
  // Only a component publishing all three properties takes its Title, Filter and DefaultExt from
  // the record.
  if (HasPublishedProperty(pCtrl, "Title") && HasPublishedProperty(pCtrl, "Filter") &&
      HasPublishedProperty(pCtrl, "DefaultExt")) {
    set_PropString(pCtrl, "Title", item->Caption());
    set_PropString(pCtrl, "Filter", item->items());
    set_PropString(pCtrl, "DefaultExt", item->other2());
  }
  // Path values have doubled backslashes halved; other1 feeds several properties, and each
  // component takes only those it publishes.
  set_PropString(pCtrl, "Text", UnescapeBackslashes(item->Text()));
  set_PropString(pCtrl, "HighlightString", item->other1());
  set_PropString(pCtrl, "AppStoragePath", UnescapeBackslashes(item->other1()));
  set_PropString(pCtrl, "IniFileName", UnescapeBackslashes(item->iniFilename()));
  set_PropString(pCtrl, "IniSection", item->IniSection());
  set_PropString(pCtrl, "Tabelle", item->other1());
  set_PropString(pCtrl, "PriKeySpalte", item->other2());
  // Items and Lines share the items slot; whichever the component publishes receives the lines.
  set_PropStringlist(pCtrl, "Items", internReplace(item->items()));
  set_PropStringlist(pCtrl, "Lines", internReplace(item->items()));
  // The grid texts belong to the SQL column grid, which no window of this
  // program has.
}

std::string CVTextConst(const std::string& pKey) {
  // Catching everything keeps lookup, formatting and conversion failures from leaving this
  // function; the caller gets the key instead.
  try {
    if (!CVText) return pKey;
    return LBCharToCRLF(CVText->getConst(pKey));
  } catch (...) {
    return pKey;
  }
}

std::string CVTextConst(const std::string& pKey, std::span<const TFmtArg> pFmtArgs) {
  try {
    if (!CVText) return pKey;
    return LBCharToCRLF(CVText->getConst(pKey, pFmtArgs));
  } catch (...) {
    return pKey;
  }
}

std::string CVTextConst(const std::string& pKey, std::initializer_list<TFmtArg> pFmtArgs) {
  // The span views the initializer list, which lives until the call returns.
  return CVTextConst(pKey, std::span<const TFmtArg>(pFmtArgs.begin(), pFmtArgs.size()));
}

void CVTextControls(QWidget* pForm) {
  if (CVText) CVText->setControls(pForm);
}

void oCVText_Initialize() {
  oCVText_Finalize();
  // CVText is assigned before init, so when init raises ZipError a partly loaded provider stays
  // reachable until finalization.
  CVText = new TCVText();
  CVText->init(1031);
}

void oCVText_Finalize() {
  // Deleting a null CVText does nothing, so finalizing twice is harmless.
  delete CVText;
  CVText = nullptr;
}

}  // namespace quarnel
