// The formatter of text constants with arguments (the format comes from
// language data). The input's first byte chooses the arguments' kinds, the
// next eight bytes give their values, the rest is the format.
// Properties: a format that fails leaves the output unchanged; no format
// throws (a huge width or precision fails like any other bad format).
#include <cstring>
#include <limits>
#include <vector>

#include "FuzzCheck.h"
#include "oCVText.h"

using namespace quarnel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  const uint8_t kinds = data[0];
  int64_t raw = 0;
  std::memcpy(&raw, data + 1, sizeof raw);
  const std::string fmt = fuzz::Text(data + 9, size - 9);
  std::vector<TFmtArg> args;
  for (int i = 0; i < 4; ++i) {
    const int64_t v =
        i == 0 ? raw : (i == 1 ? static_cast<int64_t>(0 - static_cast<uint64_t>(raw)) : raw >> (8 * i));
    switch ((kinds >> (2 * i)) & 3) {
      case 0:
        args.emplace_back(static_cast<long long>(v));
        break;
      case 1:
        args.emplace_back(static_cast<double>(v) / 7.0);
        break;
      case 2:
        args.emplace_back(fmt.substr(0, static_cast<size_t>(v & 15)));
        break;
      default:
        args.emplace_back(std::numeric_limits<double>::quiet_NaN());
        break;
    }
  }
  std::string out = "unchanged";
  bool ok = false;
  try {
    ok = FormatText(fmt, args, out);
  } catch (...) {
    fuzz::Check(false, "formatting never throws");
  }
  if (!ok) fuzz::Check(out == "unchanged", "a failed format leaves the output unchanged");
  return 0;
}
