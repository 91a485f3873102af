// The language files (window texts and constants).
// Properties, in both load modes: a record's key finds the first record of
// that key (in any letter case), a section name finds the first section of
// that name, every record belongs to a section that exists (or to none), every
// key is text of the file (or the window caption's fixed key), and loading the
// same text again gives the same records.
#include <sstream>

#include "Cp1252.h"
#include "FuzzCheck.h"
#include "oCVText.h"

using namespace quarnel;

namespace {

void CheckList(const TMTList& list, const std::string& text) {
  for (int i = 0; i < list.Count(); ++i) {
    const TMTListItem* item = list.getItem(i);
    fuzz::Check(item->formId() >= -1 && item->formId() < static_cast<int>(list.FormList().size()),
                "a record's section exists");
    fuzz::Check(item->key() == "FormCaption" || text.find(item->key()) != std::string::npos,
                "a key is text of the file");
    const TMTListItem* found = list.findByKey(item->key());
    fuzz::Check(found != nullptr, "a record's key is found");
    fuzz::Check(AnsiUpperCase(found->key()) == AnsiUpperCase(item->key()), "the key found is the key asked");
    int at = -1;
    for (int j = 0; j <= i && at < 0; ++j)
      if (list.getItem(j) == found) at = j;
    fuzz::Check(at >= 0, "the first record of a key is found");
  }
  const std::vector<std::string>& forms = list.FormList();
  for (size_t j = 0; j < forms.size(); ++j) {
    const int at = list.indexOfForm(forms[j]);
    fuzz::Check(at >= 0 && static_cast<size_t>(at) <= j, "the first section of a name is found");
    fuzz::Check(AnsiUpperCase(forms[static_cast<size_t>(at)]) == AnsiUpperCase(forms[j]),
                "the section found has the name asked");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz::Text(data, size);
  for (bool constants : {false, true}) {
    TMTList list;
    std::istringstream in(text);
    list.load(in, constants);
    CheckList(list, text);
    TMTList again;
    std::istringstream in2(text);
    again.load(in2, constants);
    fuzz::Check(again.Count() == list.Count() && again.FormList() == list.FormList(),
                "loading is repeatable");
    for (int i = 0; i < list.Count(); ++i)
      fuzz::Check(again.getItem(i)->key() == list.getItem(i)->key() &&
                      again.getItem(i)->Text() == list.getItem(i)->Text(),
                  "loading is repeatable");
  }
  return 0;
}
