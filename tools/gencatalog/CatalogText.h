#pragma once
// German-looking texts for the generated catalogues: diagnosis and procedure
// names derived from their codes, place names for the postcode list, entries of
// the small lists and remarks. Texts come out as Windows-1252 bytes; none holds a
// backslash, a semicolon or a line break, and none contains the word "commit".

#include <string>
#include <string_view>
#include <vector>

#include "SplitMix64.h"

namespace quarnel::gencatalog {

// Windows-1252 bytes of UTF-8 text that uses only ASCII and the Latin-1 letters
// (U+00A0..U+00FF). Throws std::invalid_argument for anything else.
std::string Cp1252FromUtf8(std::string_view utf8);
// UTF-8 bytes of Windows-1252 text; throws std::invalid_argument for bytes
// 0x80..0x9F, which the generated texts never use.
std::string Utf8FromCp1252(std::string_view text);

class CatalogText {
 public:
  CatalogText();

  // The name of a diagnosis code ("A00", "A00.0", "E11.91"); codes of one group
  // share the beginning of their names.
  std::string diagnosisName(std::string_view code) const;
  // The name of a procedure code ("5-470", "5-470.1", "5-470.11").
  std::string procedureName(std::string_view code) const;
  // A new text for a code whose text changes: the last part is replaced.
  std::string changedName(std::string_view old, bool procedure, SplitMix64& rng) const;

  std::string placeName(SplitMix64& rng) const;
  std::string serviceName(SplitMix64& rng) const;  // entry of the AVB lists
  std::string feeName(SplitMix64& rng) const;      // entry of the ZEK list
  // A remark for a code row; empty for most rows.
  std::string remark(SplitMix64& rng) const;

 private:
  std::vector<std::string> diseaseHeads_, organsGenitive_, adjectives_, diseaseNouns_, eponyms_,
      diagnosisQualifiers_, detailQualifiers_, procedureHeads_, organsDative_, approaches_, procedureDetails_,
      procedureExtras_, placeStarts_, placeEnds_, placePrefixes_, placeSuffixes_, services_, serviceVariants_,
      fees_, remarks_;
};

}  // namespace quarnel::gencatalog
