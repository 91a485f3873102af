#include "Encode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "TestSupport.h"

namespace quarnel {
namespace {

// The value of `key` in section [Defaults] of an INI text.
std::string DefaultsValue(const std::string& ini, std::string_view key) {
  std::string value;
  bool inDefaults = false;
  size_t pos = 0;
  while (pos < ini.size()) {
    size_t end = ini.find("\r\n", pos);
    if (end == std::string::npos) end = ini.size();
    const std::string line = ini.substr(pos, end - pos);
    pos = end + 2;
    if (!line.empty() && line[0] == '[') inDefaults = line == "[Defaults]";
    if (inDefaults && line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
        line[key.size()] == '=')
      value = line.substr(key.size() + 1);
  }
  return value;
}

// The settings file shipped beside the program.
std::string ShippedIni() {
  return test::ReadFileBytes(std::filesystem::path(QUARNEL_SOURCE_DIR) / "resources" / "Quarnel.ini");
}

void LoadShippedSettings() {
  const std::string ini = ShippedIni();
  ASSERT_FALSE(ini.empty());
  LoadEncodeSettings([&](std::string_view key) { return DefaultsValue(ini, key); });
}

// Draws 1, 2, 3, ... from seed 0; sentinel and default login of the tests' own.
TEncodeSettings Counting() {
  TEncodeSettings s;
  s.RandSeed = 0;
  s.RandConst = 1;
  s.RandAdd = 1;
  s.Sentinel = "0A0B0C";
  s.DefaultUser = "user";
  s.DefaultPassword = "pass";
  return s;
}

TEST(Encode, StoredFormsOfKnownGenerators) {
  struct Case {
    int32_t seed, multiplier, addend;
    std::string plain, stored;
  } cases[] = {
      {0, 1, 1, "AB", "RSA5124040"},  // 'A' ^ 1, 'B' ^ 2
      {0, 1, 1, "", "RSA512"},
      {0, 1, 1, std::string("AB\0C", 4), "RSA5124040"},  // the text ends at a zero byte
      {0, 1, 1, "\xFF\x01", "RSA512FE03"},
      // The remainder of a negative state is truncated and made positive: -257
      // draws 1, not 255.
      {-257, 1, 0, "A", "RSA51240"},
      // 0x40000000 * 2 + 0x7F wraps to a negative state whose draw is 129.
      {0x40000000, 2, 0x7F, "\x81", "RSA51200"},
      {0x40000000, 2, 0x7F, "\x01", "RSA51280"},
  };
  for (const Case& c : cases) {
    TEncodeSettings s = Counting();
    s.RandSeed = c.seed;
    s.RandConst = c.multiplier;
    s.RandAdd = c.addend;
    SetEncodeSettings(s);
    EXPECT_EQ(EncodeString(c.plain), c.stored) << c.seed;
    if (c.plain.find('\0') == std::string::npos) {
      EXPECT_EQ(DecodeString(c.stored), c.plain) << c.seed;
    }
  }
}

TEST(Encode, DecodeStringOfUnusualStoredValues) {
  SetEncodeSettings(Counting());
  struct Case {
    std::string stored, plain;
  } cases[] = {
      {"4040", "AB"},        // without the marker
      {"RSA5124a4b", "KI"},  // lower-case digits
      {"RSA5124A4B", "KI"},
      {"RSA51240404", "AB"},       // a last unpaired digit is ignored
      {"RSA512ZZ", "\x01"},        // a digit that is none counts as 0
      {"RSA5120103", "\x01"},      // 0x01 ^ 1 gives byte 0, which is left out
      {"rsa512", "\x01\xA7\x11"},  // not the marker: "rs" reads as byte 0
      {"xRSA512", "\x01\x08R"},    // the marker only counts at the first position
      {"RSA512", ""},
      {"", ""},
      {"0A0B0C", "user\tpass"},  // the sentinel, with or without the marker
      {"RSA5120A0B0C", "user\tpass"},
      {"RSA5120a0b0c", "\x0B\x09\x0F"},  // compared exactly
      {"RSA5120A0B0C00", "\x0B\x09\x0F\x04"},
      {"RSA512RSA5120A0B0C", "\x01\xA7\x11\x0E\x0E\x0A"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeString(c.stored), c.plain) << c.stored;
}

TEST(Encode, RoundTripsWithTheShippedSettings) {
  LoadShippedSettings();
  std::string everyByte;
  for (int b = 1; b < 256; ++b) everyByte += static_cast<char>(b);
  const std::string texts[] = {
      "", "a", "dba\tqzx", "Kr\xE4mer\tG\xFCltig!", everyByte, std::string(3000, 'x')};
  for (const std::string& text : texts) {
    const std::string stored = EncodeString(text);
    ASSERT_EQ(stored.size(), 6 + 2 * text.size());
    EXPECT_EQ(stored.substr(0, 6), "RSA512");
    EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF", 6), std::string::npos) << stored;
    EXPECT_EQ(EncodeString(text), stored);
    EXPECT_EQ(DecodeString(stored), text);
    // Every value starts again from the seed: a cut stored form gives the start.
    for (size_t k : {size_t{0}, size_t{1}, text.size() / 2})
      if (k <= text.size()) {
        EXPECT_EQ(DecodeString(stored.substr(0, 6 + 2 * k)), text.substr(0, k));
      }
  }
}

TEST(Encode, SentinelWithTheShippedSettings) {
  LoadShippedSettings();
  // The default login is the one the shipped file names.
  const std::string ini = ShippedIni();
  const std::string login = DefaultsValue(ini, "User") + "\t" + DefaultsValue(ini, "Password");
  ASSERT_GT(login.size(), 2u);
  EXPECT_EQ(DecodeString("A3F0E829D4C5B2"), login);
  EXPECT_EQ(DecodeString("RSA512A3F0E829D4C5B2"), login);
  EXPECT_NE(DecodeString("RSA512a3f0e829d4c5b2"), login);
  // The one text that does not come back: the one whose stored form is the sentinel.
  LoadEncodeSettings([&](std::string_view key) {
    return key == "EncodeSentinel" ? std::string("none") : DefaultsValue(ini, key);
  });
  const std::string shadowed = DecodeString("A3F0E829D4C5B2");
  ASSERT_EQ(shadowed.size(), 7u);
  LoadShippedSettings();
  EXPECT_EQ(EncodeString(shadowed), "RSA512A3F0E829D4C5B2");
  EXPECT_EQ(DecodeString(EncodeString(shadowed)), login);
}

TEST(Encode, MissingSettingsFailClearly) {
  auto message = [](auto&& call) -> std::string {
    try {
      call();
    } catch (const EEncodeSettingsMissing& e) {
      return e.what();
    }
    return "no error";
  };
  SetEncodeSettings(TEncodeSettings());
  const std::string all = message([] { DecodeString("RSA51240"); });
  EXPECT_NE(all.find("Quarnel.ini"), std::string::npos) << all;
  EXPECT_NE(all.find("[Defaults]"), std::string::npos) << all;
  for (const char* key : {"EncodeSeed", "EncodeMultiplier", "EncodeAddend", "EncodeSentinel"})
    EXPECT_NE(all.find(key), std::string::npos) << all;

  struct Case {
    const char* key;    // the key left out of the settings
    const char* value;  // or given this value
    bool encodes;       // EncodeString still works
    bool decodes;       // DecodeString of a scrambled value still works
    bool defaultLogin;  // DecodeString of the sentinel still works
  } cases[] = {
      {"EncodeSeed", "", false, false, false},
      {"EncodeMultiplier", "", false, false, false},
      {"EncodeAddend", "", false, false, false},
      {"EncodeSeed", "12x", false, false, false},
      {"EncodeSeed", "2147483648", false, false, false},
      {"EncodeSeed", "-2147483649", false, false, false},
      {"EncodeSeed", "-2147483648", true, true, true},
      {"EncodeSentinel", "", true, false, false},
      {"User", "", true, true, false},
      {"Password", "", true, true, false},
  };
  const std::string ini = ShippedIni();
  for (const Case& c : cases) {
    LoadEncodeSettings(
        [&](std::string_view key) { return key == c.key ? std::string(c.value) : DefaultsValue(ini, key); });
    const std::string encoded = message([] { EncodeString("abc"); });
    const std::string decoded = message([] { DecodeString("RSA51240"); });
    const std::string login = message([] { DecodeString("RSA512A3F0E829D4C5B2"); });
    EXPECT_EQ(encoded == "no error", c.encodes) << c.key << " " << c.value << ": " << encoded;
    EXPECT_EQ(decoded == "no error", c.decodes) << c.key << " " << c.value << ": " << decoded;
    EXPECT_EQ(login == "no error", c.defaultLogin) << c.key << " " << c.value << ": " << login;
    for (const std::string& m : {encoded, decoded, login})
      if (m != "no error") {
        EXPECT_NE(m.find(c.key), std::string::npos) << m;
      }
  }
}

// The start check passes with the shipped values and names every scrambler value
// that is missing or no 32-bit number, and only the key, never a value.
TEST(Encode, TheStartCheckNamesEachBadScramblerValue) {
  LoadShippedSettings();
  EXPECT_NO_THROW(CheckEncodeSettings());
  const std::string ini = ShippedIni();
  const struct {
    const char* key;
    const char* value;
  } cases[] = {
      {"EncodeSeed", "27182818x3"}, {"EncodeSeed", "4294967296"}, {"EncodeMultiplier", ""},
      {"EncodeMultiplier", "1.5"},  {"EncodeAddend", "0x1"},      {"EncodeSentinel", ""},
  };
  for (const auto& c : cases) {
    LoadEncodeSettings(
        [&](std::string_view key) { return key == c.key ? std::string(c.value) : DefaultsValue(ini, key); });
    try {
      CheckEncodeSettings();
      ADD_FAILURE() << c.key << "=" << c.value << " passed the check";
    } catch (const EEncodeSettingsMissing& e) {
      const std::string m = e.what();
      EXPECT_EQ(m,
                std::string("Quarnel.ini, Abschnitt [Defaults]: Wert fehlt oder ist ung\xfcltig: ") + c.key);
    }
  }
  // Without a default login the check still passes: only the sentinel needs it.
  LoadEncodeSettings([&](std::string_view key) {
    return key == "User" || key == "Password" ? std::string() : DefaultsValue(ini, key);
  });
  EXPECT_NO_THROW(CheckEncodeSettings());
  LoadShippedSettings();
}

}  // namespace
}  // namespace quarnel
