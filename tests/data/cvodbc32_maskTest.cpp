// Masking of guarded texts in what the ODBC layer writes: whole occurrences,
// pieces that drivers quote from a statement, guards that nest and end.
#include "cvodbc32_mask.h"

#include <gtest/gtest.h>

#include <string>

namespace quarnel {
namespace {

TEST(ODBCMask, GuardedTextsAreMaskedWholeAndInPieces) {
  const std::string secret = "'[Login]\r\nUser=dba\r\nPWD=geheim123\r\n'";
  struct {
    const char* what;
    std::string text;
    std::string masked;
  } cases[] = {
      {"whole literal in a statement", "update t set inhalt=" + secret + " where id=1",
       "update t set inhalt=*** where id=1"},
      {"twice", secret + "," + secret, "***,***"},
      {"a piece the driver quotes, cut off", "syntax error near 'PWD=geheim1' at line 2",
       "syntax error near '***' at line 2"},
      {"a run shorter than the piece length stays", "near 'ser=d'", "near 'ser=d'"},
      {"text without the secret", "Table 'x.inifileex_files' doesn't exist",
       "Table 'x.inifileex_files' doesn't exist"},
  };
  EXPECT_EQ(MaskODBCSecrets(cases[0].text), cases[0].text) << "no guard: unchanged";
  {
    TODBCSecretGuard guard(nullptr, secret);
    for (const auto& c : cases) EXPECT_EQ(MaskODBCSecrets(c.text), c.masked) << c.what;
    {
      TODBCSecretGuard inner(nullptr, "'other secret text'");
      EXPECT_EQ(MaskODBCSecrets("a 'other secret text' and " + secret), "a *** and ***");
    }
    EXPECT_EQ(MaskODBCSecrets("'other secret text'"), "'other secret text'") << "the inner guard ended";
    TODBCSecretGuard empty(nullptr, "");
    EXPECT_EQ(MaskODBCSecrets("abc"), "abc");
  }
  EXPECT_EQ(MaskODBCSecrets(cases[0].text), cases[0].text) << "all guards ended";
}

}  // namespace
}  // namespace quarnel
