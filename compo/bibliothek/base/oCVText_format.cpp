// Formatting of text constants with arguments. The format text comes from
// language data, so it is interpreted here conversion by conversion and checked
// against the kind of each argument; only fixed number formats reach snprintf.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "oCVText.h"

namespace quarnel {
namespace {

class Formatter {
 public:
  Formatter(const std::string& fmt, std::span<const TFmtArg> args) : fmt_(fmt), args_(args) {}

  bool run(std::string& out) {
    std::string result;
    size_t i = 0;
    while (i < fmt_.size()) {
      char c = fmt_[i++];
      if (c != '%') {
        result += c;
        continue;
      }
      if (i >= fmt_.size()) return false;
      if (fmt_[i] == '%') {
        result += '%';
        ++i;
        continue;
      }
      if (!conversion(i, result)) return false;
    }
    out = std::move(result);
    return true;
  }

 private:
  // A width or precision beyond this is no sensible text: the formatting fails
  // instead of building it.
  static constexpr int64_t kMaxNumber = 1000000;

  // A number in the conversion: digits, or "*" for the next argument, which
  // must be an integer. `present` tells whether anything was there. Either
  // form fails above kMaxNumber.
  bool number(size_t& i, int64_t& value, bool& present) {
    present = false;
    value = 0;
    if (i < fmt_.size() && fmt_[i] == '*') {
      ++i;
      const TFmtArg* a = next();
      if (!a || a->kind() != TFmtArg::kInteger || a->integer() > kMaxNumber) return false;
      value = a->integer();
      present = true;
      return true;
    }
    while (i < fmt_.size() && fmt_[i] >= '0' && fmt_[i] <= '9') {
      value = value * 10 + (fmt_[i] - '0');
      if (value > kMaxNumber) return false;
      present = true;
      ++i;
    }
    return true;
  }

  const TFmtArg* next() {
    if (argIndex_ >= args_.size()) return nullptr;
    return &args_[argIndex_++];
  }

  bool conversion(size_t& i, std::string& result) {
    int64_t width = 0, precision = -1;
    bool present = false, left = false;
    // An argument index: digits followed by ":"; later conversions go on from it.
    {
      size_t j = i;
      int64_t index = 0;
      while (j < fmt_.size() && fmt_[j] >= '0' && fmt_[j] <= '9' && index <= 1000000)
        index = index * 10 + (fmt_[j++] - '0');
      if (j > i && j < fmt_.size() && fmt_[j] == ':') {
        if (static_cast<uint64_t>(index) >= args_.size()) return false;
        argIndex_ = static_cast<size_t>(index);
        i = j + 1;
      }
    }
    if (i < fmt_.size() && fmt_[i] == '-') {
      left = true;
      ++i;
    }
    if (!number(i, width, present)) return false;
    if (i < fmt_.size() && fmt_[i] == '.') {
      ++i;
      if (!number(i, precision, present)) return false;
      if (!present) precision = 0;
    }
    if (width < 0) width = 0;
    if (i >= fmt_.size()) return false;
    const char type = static_cast<char>(fmt_[i] >= 'a' && fmt_[i] <= 'z' ? fmt_[i] - 32 : fmt_[i]);
    ++i;
    const TFmtArg* a = next();
    if (!a) return false;

    std::string piece;
    switch (type) {
      case 'D':
      case 'U':
      case 'X': {
        if (a->kind() != TFmtArg::kInteger) return false;
        piece = integerText(type, a->integer(), precision);
        break;
      }
      case 'S': {
        if (a->kind() != TFmtArg::kText) return false;
        piece = a->text();
        if (precision >= 0 && static_cast<size_t>(precision) < piece.size())
          piece.resize(static_cast<size_t>(precision));
        break;
      }
      case 'F':
      case 'E': {
        if (a->kind() != TFmtArg::kFloat) return false;
        if (!floatText(type, a->floating(), precision, piece)) return false;
        break;
      }
      default:
        return false;
    }
    if (static_cast<int64_t>(piece.size()) < width) {
      const std::string pad(static_cast<size_t>(width) - piece.size(), ' ');
      piece = left ? piece + pad : pad + piece;
    }
    result += piece;
    return true;
  }

  static std::string integerText(char type, int64_t v, int64_t precision) {
    std::string digits;
    bool negative = false;
    if (type == 'D') {
      negative = v < 0;
      uint64_t mag = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
      digits = std::to_string(mag);
    } else {
      // Unsigned and hexadecimal views of a value that fits 32 bits use its
      // 32-bit pattern, as for a plain integer argument.
      uint64_t bits = static_cast<uint64_t>(v);
      if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max())
        bits = static_cast<uint32_t>(static_cast<int32_t>(v));
      if (type == 'U') {
        digits = std::to_string(bits);
      } else {
        static const char kHex[] = "0123456789ABCDEF";
        do {
          digits.insert(digits.begin(), kHex[bits & 15]);
          bits >>= 4;
        } while (bits);
      }
    }
    if (precision > 0 && static_cast<int64_t>(digits.size()) < precision)
      digits.insert(0, static_cast<size_t>(precision) - digits.size(), '0');
    return negative ? "-" + digits : digits;
  }

  static bool floatText(char type, double v, int64_t precision, std::string& out) {
    if (!std::isfinite(v)) {
      out = std::isnan(v) ? "NAN" : (v > 0 ? "INF" : "-INF");
      return true;
    }
    char buf[512];
    if (type == 'F') {
      int prec = precision < 0 ? 2 : static_cast<int>(precision);
      if (prec > 18) prec = 18;
      if (std::fabs(v) >= 1e18) return false;
      std::snprintf(buf, sizeof buf, "%.*f", prec, v);
      out = buf;
      return true;
    }
    // Scientific: `precision` significant digits (default 15), an exponent of at
    // least three digits with its sign.
    int prec = precision < 0 || precision > 18 ? 15 : static_cast<int>(precision);
    if (prec < 1) prec = 1;
    std::snprintf(buf, sizeof buf, "%.*E", prec - 1, v);
    std::string s = buf;
    size_t e = s.find('E');
    if (e == std::string::npos || e + 2 > s.size()) return false;
    std::string mantissa = s.substr(0, e);
    char sign = s[e + 1];
    std::string exp = s.substr(e + 2);
    while (exp.size() < 3) exp.insert(0, "0");
    out = mantissa + "E" + sign + exp;
    return true;
  }

  const std::string& fmt_;
  std::span<const TFmtArg> args_;
  size_t argIndex_ = 0;
};

}  // namespace

bool FormatText(const std::string& fmt, std::span<const TFmtArg> args, std::string& out) {
  Formatter f(fmt, args);
  return f.run(out);
}

}  // namespace quarnel
