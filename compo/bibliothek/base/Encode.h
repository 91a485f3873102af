#pragma once
// The stored form of logins (user name, TAB, password) in settings files and in
// the settings database: "RSA512" followed by two upper-case hexadecimal digits
// per character, each character's byte combined by exclusive or with the next
// draw of a 32-bit linear congruential generator that restarts from a fixed seed
// for every value. The marker only tells a scrambled value; this is no cipher,
// it only keeps logins from being read at a glance.
//
// The generator's seed, multiplier and addend, the stored value that stands for
// the default login and that login itself are not part of the code: the program
// loads them at start from the settings file beside it (LoadEncodeSettings); a
// routine that needs a value that was not loaded raises EEncodeSettingsMissing.
// Both routines share one generator state: use them from one thread only.

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quarnel {

// The scrambler's built-in values; what is unset is missing.
struct TEncodeSettings {
  std::optional<int32_t> RandSeed;   // start state of the generator for every value
  std::optional<int32_t> RandConst;  // multiplier
  std::optional<int32_t> RandAdd;    // addend
  std::string Sentinel;              // stored digits (without marker) that stand for the default login
  std::string DefaultUser;
  std::string DefaultPassword;
};

// Replaces all values at once (tests set them directly).
void SetEncodeSettings(const TEncodeSettings& Settings);

// Reads the values from the section "Defaults" of the settings file through
// `DefaultsValue` (the trimmed value of a key, empty when the key is missing):
// "EncodeSeed", "EncodeMultiplier" and "EncodeAddend" as decimal integers in the
// signed 32-bit range (anything else counts as missing), "EncodeSentinel", and
// the default login "User" and "Password".
void LoadEncodeSettings(const std::function<std::string(std::string_view Key)>& DefaultsValue);

// Raised when a value the routine needs is missing. The message names the
// settings file, the section and the missing keys; it holds no value.
class EEncodeSettingsMissing : public std::runtime_error {
 public:
  explicit EEncodeSettingsMissing(const std::string& keys);
};

// The check at program start: every start reads or writes the stored logins, so
// the generator's three values and the sentinel must all be there and valid.
// Raises EEncodeSettingsMissing naming each key that is missing or not a
// number in the signed 32-bit range; the default login is not checked (only
// the sentinel needs it).
void CheckEncodeSettings();

// The stored form of `s`: "RSA512" and 2 × n digits ("RSA512" for an empty
// text). `s` ends at its first zero byte, if any. Needs seed, multiplier and
// addend.
std::string EncodeString(std::string_view s);

// The plain text of a stored form. A leading "RSA512" (exact case) is removed;
// a value without it is unscrambled all the same. When the rest equals the
// sentinel the answer is the default login, user, TAB and password. Otherwise
// each pair of digits gives one character: upper- and lower-case digits count,
// any other character counts as 0, a last unpaired character is ignored, and a
// character that comes out as byte 0 is left out. Needs all values but the
// default login, which it needs only for the sentinel.
std::string DecodeString(std::string_view s);

}  // namespace quarnel
