// The escaping of text for SQL literals and its reversal.
// Properties: decoding the escaped text gives the text back (without the
// engine's extra token); the escaped text holds nothing that needs escaping;
// decoding in place and into a copy agree and never make a text longer.
#include <algorithm>

#include "FuzzCheck.h"
#include "cvConvert.h"
#include "cvString.h"

using namespace quarnel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz::Text(data, size);
  const std::string escaped = EncodeAnsi(text, "");
  fuzz::Check(DecodeAnsi(escaped) == text, "decoding the escaped text gives it back");
  for (char c : escaped) fuzz::Check(c != '\'' && c != '&', "the escaped text holds no quote or ampersand");
  const std::string decoded = DecodeAnsi(text);
  std::string inPlace = text;
  DecodeAnsiInPlace(inPlace);
  fuzz::Check(inPlace == decoded, "decoding in place and into a copy agree");
  fuzz::Check(decoded.size() <= text.size(), "decoding never makes a text longer");
  // Replacing a piece of the text by nothing and back (empty views included).
  const std::string_view view(text);
  const std::string_view piece = view.substr(0, std::min<size_t>(view.size(), 2));
  const std::string removed = FastStringReplace(view, piece, std::string_view(), rfReplaceAll);
  fuzz::Check(removed.size() <= text.size(), "removing a piece never makes a text longer");
  fuzz::Check(FastStringReplace(std::string_view(), piece, view, rfReplaceAll).empty(),
              "the empty text stays empty");
  fuzz::Check(DecodeAnsi(std::string_view()).empty(), "a view without a pointer decodes to the empty text");
  return 0;
}
