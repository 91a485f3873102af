/*
 * Scrambles and unscrambles stored logins. A linear congruential generator, restarted from the
 * loaded seed for each value, yields one byte per character; that byte is XORed with the character
 * and written as two hex digits. The loaded settings live in gSettings, and SetEncodeSettings
 * mirrors them into the generator globals. Every public routine first checks through
 * RequireGenerator that the values it needs were loaded. Encoding and decoding consume the same
 * draw sequence, so a value decodes only with the seed, multiplier and addend it was encoded with.
 */
#include "Encode.h"

#include <charconv>
#include <cstdlib>
#include <vector>

#include "cvConvert.h"

namespace quarnel {
namespace {

constexpr std::string_view kMarker = "RSA512";

TEncodeSettings gSettings;

// The generator: GlobalSeed is its state, restarted from GlobalRandSeed for
// every value; GlobalRandConst and gRandAdd are multiplier and addend.
int32_t GlobalRandSeed = 0;
int32_t GlobalRandConst = 0;
int32_t gRandAdd = 0;
int32_t GlobalSeed = 0;

// Throws when a generator value is missing (and, with `decoding`, the sentinel).
void RequireGenerator(bool decoding) {
  std::vector<std::string> missing;
  // An engaged optional counts as present even when it holds 0; only an unparsed or absent key is
  // missing.
  if (!gSettings.RandSeed) missing.push_back("EncodeSeed");
  if (!gSettings.RandConst) missing.push_back("EncodeMultiplier");
  if (!gSettings.RandAdd) missing.push_back("EncodeAddend");
  if (decoding && gSettings.Sentinel.empty()) missing.push_back("EncodeSentinel");
  if (missing.empty()) return;
  std::string keys;
  // All missing keys go into one message, joined by commas, for example "EncodeSeed,
  // EncodeAddend".
  for (const std::string& key : missing) keys += (keys.empty() ? "" : ", ") + key;
  throw EEncodeSettingsMissing(keys);
}

// One draw between 0 and MaxValue: the state advances in 32-bit two's-complement
// arithmetic, and the answer is the absolute value of the truncating remainder.
int MYRANDOM(int MaxValue) {
  // The product is formed in uint32_t so that the wrap modulo 2^32 is defined, then read back as a
  // signed value.
  GlobalSeed =
      static_cast<int32_t>(static_cast<uint32_t>(GlobalSeed) * static_cast<uint32_t>(GlobalRandConst) +
                           static_cast<uint32_t>(gRandAdd));
  // With MaxValue 255 the remainder lies in -255..255, and llabs folds it to 0..255. For example,
  // a state of -300 gives -44 and so 44.
  return static_cast<int>(
      std::llabs(static_cast<long long>(GlobalSeed) % (static_cast<long long>(MaxValue) + 1)));
}

std::string bytetoHex(unsigned char b) { return IntToHexPad(b, 2); }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

// The byte of the first two characters of `hexstr`.
unsigned char hextobyte(std::string_view hexstr) {
  return static_cast<unsigned char>(16 * HexDigitValue(hexstr.at(0)) + HexDigitValue(hexstr.at(1)));
}

// The texts end at their first zero byte, as the stored values always have.
std::string_view UpToZero(std::string_view s) { return s.substr(0, s.find('\0')); }

void EncodePchar(std::string_view source, std::string& dest, int32_t seed) {
  // Restarting the state here makes every value use the same draw sequence from its first
  // character.
  GlobalSeed = seed;
  dest.clear();
  for (char c : UpToZero(source))
    dest += bytetoHex(static_cast<unsigned char>(MYRANDOM(255) ^ static_cast<unsigned char>(c)));
}

void DecodePchar(std::string_view source, std::string& dest, int32_t seed) {
  GlobalSeed = seed;
  dest.clear();
  source = UpToZero(source);
  // The test i + 1 < size skips a last unpaired digit, so 5 digits decode to 2 bytes.
  for (size_t i = 0; i + 1 < source.size(); i += 2) {
    const unsigned char b = hextobyte(source.substr(i, 2));
    // A draw is taken for every pair, including one that decodes to 0, so later characters stay
    // aligned with the encoder's draws.
    const char c = static_cast<char>(b ^ MYRANDOM(255));
    if (c != '\0') dest += c;
  }
}

std::optional<int32_t> ParseInt32(const std::string& text) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // A leading '+', spaces, trailing characters ("12x") and values beyond the int32_t range all
  // give nullopt.
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

}  // namespace

EEncodeSettingsMissing::EEncodeSettingsMissing(const std::string& keys)
    : std::runtime_error("Quarnel.ini, Abschnitt [Defaults]: Wert fehlt oder ist ung\xfcltig: " + keys) {}

void SetEncodeSettings(const TEncodeSettings& Settings) {
  gSettings = Settings;
  // Unset values become 0 in the generator, but RequireGenerator still reports them through
  // gSettings.
  GlobalRandSeed = Settings.RandSeed.value_or(0);
  GlobalRandConst = Settings.RandConst.value_or(0);
  gRandAdd = Settings.RandAdd.value_or(0);
  // Also resets the running state, so the first draw after loading follows from the seed.
  GlobalSeed = GlobalRandSeed;
}

void LoadEncodeSettings(const std::function<std::string(std::string_view Key)>& DefaultsValue) {
  TEncodeSettings settings;
  settings.RandSeed = ParseInt32(DefaultsValue("EncodeSeed"));
  settings.RandConst = ParseInt32(DefaultsValue("EncodeMultiplier"));
  settings.RandAdd = ParseInt32(DefaultsValue("EncodeAddend"));
  settings.Sentinel = DefaultsValue("EncodeSentinel");
  settings.DefaultUser = DefaultsValue("User");
  settings.DefaultPassword = DefaultsValue("Password");
  SetEncodeSettings(settings);
}

void CheckEncodeSettings() { RequireGenerator(true); }

std::string EncodeString(std::string_view s) {
  // Encoding does not need the sentinel, so it passes false.
  RequireGenerator(false);
  std::string digits;
  EncodePchar(s, digits, GlobalRandSeed);
  return std::string(kMarker) + digits;
}

std::string DecodeString(std::string_view s) {
  RequireGenerator(true);
  if (s.substr(0, kMarker.size()) == kMarker) s.remove_prefix(kMarker.size());
  // RequireGenerator(true) demands a non-empty sentinel, so a bare "RSA512" never matches here and
  // decodes to the empty text.
  if (s == gSettings.Sentinel) {
    std::string missing;
    if (gSettings.DefaultUser.empty()) missing = "User";
    // Both default-login keys are reported together when both are empty.
    if (gSettings.DefaultPassword.empty()) missing += missing.empty() ? "Password" : ", Password";
    if (!missing.empty()) throw EEncodeSettingsMissing(missing);
    return gSettings.DefaultUser + '\t' + gSettings.DefaultPassword;
  }
  std::string plain;
  DecodePchar(s, plain, GlobalRandSeed);
  return plain;
}

}  // namespace quarnel
