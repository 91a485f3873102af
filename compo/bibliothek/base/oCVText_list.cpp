// The language-file records: parsing, lookups, property classes and escapes.

#include <iterator>

#include "Cp1252.h"
#include "cvString.h"
#include "oCVText.h"

namespace quarnel {
namespace {

const char kConstMarker[] = "[$CONSTANTS]";

std::string ReplaceAll(const std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  size_t pos = 0;
  for (;;) {
    size_t hit = s.find(from, pos);
    if (hit == std::string::npos) break;
    out.append(s, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
  }
  out.append(s, pos, std::string::npos);
  return out;
}

bool IsConstMarker(const std::string& line) {
  return line.size() == sizeof kConstMarker - 1 && AnsiUpperCase(line) == kConstMarker;
}

std::string UpperAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

// The lookup key of a section position and a record key.
std::string FormKey(int formId, const std::string& upperKey) {
  return std::to_string(formId) + '\x01' + upperKey;
}

struct PropRow {
  const char* keyword;  // already upper case
  int cls;
};

const PropRow kPropRows[] = {
    {"HINT", mpHint},
    {"CAPTION", mpCaption},
    {"TEXT", mpText},
    {"TITLE", mpTitle},
    {"FILTER", mpFilter},
    {"ITEMS", mpItems},
    {"LINES", mpLines},
    {"DEFAULTEXT", mpDefaultExt},
    {"HIGHLIGHTSTRING", mpHighlightString},
    {"APPSTORAGEPATH", mpAppStoragePath},
    {"INIFILENAME", mpIniFileName},
    {"INISECTION", mpIniSection},
    {"TABELLE", mpTabelle},
    {"PRIKEYSPALTE", mpPriKeySpalte},
};

const PropRow kGridRows[] = {
    {"FLOATFORMAT", mgFloatFormat},
    {"DATEFORMAT", mgDateFormat},
    {"FINDNEXTCAPTION", mgFindNextCaption},
    {"FINDPREVCAPTION", mgFindPrevCaption},
    {"HIGHLIGHTCAPTION", mgHighLightCaption},
    {"HINTFINDNEXT", mgHintFindNext},
    {"HINTFINDPREV", mgHintFindPrev},
    {"HINTHIGHLIGHT", mgHintHighlight},
    {"MATCHCASECAPTION", mgMatchCaseCaption},
    {"CHECKFALSE", mgCheckFalse},
    {"CHECKTRUE", mgCheckTrue},
    {"ID", mgSql_Id},
    {"FROM", mgSql_From},
    {"ORDERBY", mgSql_OrderBy},
    {"SQLFIELDHEADER", mgSql_SQLFieldHeader},
    {"SQLFIELDS", mgSql_SQLFields},
};

template <size_t N>
int Classify(const std::string& prop, const PropRow (&rows)[N]) {
  const std::string upper = UpperAscii(prop);
  int cls = 0;
  for (const PropRow& row : rows)
    if (upper.find(row.keyword) != std::string::npos) cls = row.cls;
  return cls;
}

}  // namespace

std::string internReplace(const std::string& inString) {
  std::string s = ReplaceAll(inString, "\\n", "\r\n");
  s = ReplaceAll(s, "\\r", "\r");
  return ReplaceAll(s, "\\t", "\t");
}

std::string LBCharToCRLF(const std::string& inString) {
  return internReplace(ReplaceAll(inString, "\xA4", "\r\n"));
}

void SplitTo2(const std::string& sIn, const std::string& sDelim, std::string& sKey, std::string& sValue) {
  sKey.clear();
  sValue.clear();
  if (sDelim.empty()) return;
  size_t pos = sIn.find(sDelim);
  if (pos == std::string::npos) return;
  sKey = Trim(std::string_view(sIn).substr(0, pos));
  sValue = sIn.substr(pos + sDelim.size());
}

std::vector<std::string> SplitTextLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t p = 0;
  const size_t n = text.size();
  while (p < n && text[p] != '\0') {
    size_t start = p;
    while (p < n && text[p] != '\0' && text[p] != '\r' && text[p] != '\n') ++p;
    lines.emplace_back(text.substr(start, p - start));
    if (p < n && text[p] == '\r') ++p;
    if (p < n && text[p] == '\n') ++p;
  }
  return lines;
}

std::string TMTListItem::items() const { return internReplace(FItems); }

void TMTList::clear() {
  FList.clear();
  FFormList.clear();
  FKeyIndex.clear();
  FFormKeyIndex.clear();
  FFormIndex.clear();
}

TMTListItem* TMTList::add() { return add(-1, std::string()); }

TMTListItem* TMTList::add(int formId, const std::string& key) {
  auto item = std::make_unique<TMTListItem>();
  item->FFormId = formId;
  item->FKey = key;
  const size_t pos = FList.size();
  const std::string upper = AnsiUpperCase(key);
  // Lookups answer the first record of a key: later ones never replace it.
  FKeyIndex.emplace(upper, pos);
  FFormKeyIndex.emplace(FormKey(formId, upper), pos);
  FList.push_back(std::move(item));
  return FList.back().get();
}

int TMTList::indexOfForm(const std::string& pFormName) const {
  auto it = FFormIndex.find(AnsiUpperCase(pFormName));
  return it == FFormIndex.end() ? -1 : it->second;
}

TMTListItem* TMTList::findByKey(const std::string& pKey) const {
  auto it = FKeyIndex.find(AnsiUpperCase(pKey));
  return it == FKeyIndex.end() ? nullptr : FList[it->second].get();
}

TMTListItem* TMTList::findByKey(int pFormId, const std::string& pKey) const {
  if (pFormId < 0 || Trim(pKey).empty()) return nullptr;
  auto it = FFormKeyIndex.find(FormKey(pFormId, AnsiUpperCase(pKey)));
  return it == FFormKeyIndex.end() ? nullptr : FList[it->second].get();
}

TMTListItem* TMTList::findByKey(const std::string& pFormName, const std::string& pKey) const {
  return findByKey(indexOfForm(pFormName), pKey);
}

TMPropEnum TMTList::getPropEnum(const std::string& pProp) {
  return static_cast<TMPropEnum>(Classify(pProp, kPropRows));
}

TMPropGridEnum TMTList::getPropGridEnum(const std::string& pProp) {
  return static_cast<TMPropGridEnum>(Classify(pProp, kGridRows));
}

void TMTList::setToItem(TMPropEnum pType, TMTListItem* item, const std::string& pValue) {
  if (!item) return;
  switch (pType) {
    case mpHint:
      item->FHint = pValue;
      break;
    case mpCaption:
    case mpTitle:
      item->FCaption = pValue;
      break;
    case mpText:
      item->FText = pValue;
      break;
    case mpFilter:
    case mpItems:
    case mpLines:
      item->FItems = pValue;
      break;
    case mpDefaultExt:
    case mpPriKeySpalte:
      item->FOther2 = pValue;
      break;
    case mpHighlightString:
    case mpAppStoragePath:
    case mpTabelle:
      item->FOther1 = pValue;
      break;
    case mpIniFileName:
      item->FIniFilename = pValue;
      break;
    case mpIniSection:
      item->FIniSection = pValue;
      break;
    case mpOther:
      item->FOther = pValue;
      break;
  }
}

bool TMTList::setToItem(TMPropGridEnum pType, TMTListItem* item, const std::string& pValue,
                        const std::string& checkIdx) {
  if (!item) return false;
  TMTGridItem& g = item->FGrid;
  switch (pType) {
    case mgFloatFormat:
      g.FloatFormat = pValue;
      return true;
    case mgDateFormat:
      g.DateFormat = pValue;
      return true;
    case mgFindNextCaption:
      g.FindNextCaption = pValue;
      return true;
    case mgFindPrevCaption:
      g.FindPrevCaption = pValue;
      return true;
    case mgHighLightCaption:
      g.HighLightCaption = pValue;
      return true;
    case mgHintFindNext:
      g.HintFindNext = pValue;
      return true;
    case mgHintFindPrev:
      g.HintFindPrev = pValue;
      return true;
    case mgHintHighlight:
      g.HintHighlight = pValue;
      return true;
    case mgMatchCaseCaption:
      g.MatchCaseCaption = pValue;
      return true;
    case mgSql_Id:
      g.sql_Id = pValue;
      return true;
    case mgSql_From:
      g.sql_From = pValue;
      return true;
    case mgSql_OrderBy:
      g.sql_Order = pValue;
      return true;
    case mgSql_SQLFieldHeader:
      g.sql_FieldHeader = pValue;
      return true;
    case mgSql_SQLFields:
      g.sql_Fields = pValue;
      return true;
    case mgOther:
    case mgCheckFalse:
    case mgCheckTrue:
      return false;
  }
  return false;
}

void TMTList::load(std::istream& pStream, bool pisConst) {
  clear();
  std::string bytes((std::istreambuf_iterator<char>(pStream)), std::istreambuf_iterator<char>());
  if (pStream.bad()) throw std::ios_base::failure("language data cannot be read");
  loadLines(SplitTextLines(bytes), pisConst, false);
}

void TMTList::load(const std::vector<std::string>& pTextFile, bool pisConst) {
  clear();
  loadLines(pTextFile, pisConst, true);
}

void TMTList::loadLines(const std::vector<std::string>& lines, bool isConst, bool commentsAllowed) {
  int formId = -1;
  bool inConstants = false;
  for (const std::string& line : lines) {
    const std::string trimmed = Trim(line);
    if (trimmed.empty()) continue;
    std::string name, text;
    if (isConst) {
      if (commentsAllowed && trimmed[0] == ';') continue;
      if (!inConstants) {
        inConstants = IsConstMarker(line);
        continue;
      }
      // Every line of the constants section is an entry, whatever it looks like.
      SplitTo2(line, "=", name, text);
      add(-1, name)->FText = text;
      continue;
    }

    if (IsConstMarker(line)) break;
    if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
      const std::string section = trimmed.substr(1, trimmed.size() - 2);
      formId = static_cast<int>(FFormList.size());
      FFormList.push_back(section);
      FFormIndex.emplace(AnsiUpperCase(section), formId);
      continue;
    }

    std::string fullName;
    SplitTo2(line, "=", fullName, text);
    std::string component = fullName, property = fullName;
    if (size_t dot = fullName.rfind('.'); dot != std::string::npos) {
      component = fullName.substr(0, dot);
      property = fullName.substr(dot + 1);
    }
    if (component != property) {
      TMTListItem* item = findByKey(formId, component);
      if (!item) item = add(formId, component);
      if (setToItem(getPropGridEnum(property), item, text, fullName)) continue;
      setToItem(getPropEnum(property), item, text);
    } else if (UpperAscii(component) == "CAPTION") {
      add(formId, "FormCaption")->FFormCaption = text;
    }
  }
}

}  // namespace quarnel
