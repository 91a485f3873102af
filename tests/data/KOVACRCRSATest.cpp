/*
 * Checks how design files are read: the container password is rebuilt from its stored letter form,
 * the "*.kva" members of a ZIP archive are decrypted and joined, anything that is no readable
 * archive is taken as plain text up to its first NUL byte, and the StringReplace pairs from
 * DESIGNER.INI are applied to the result. Each test builds a Program, which points the
 * program-folder, executable and password hooks at a temporary folder and resets the cached
 * replacement setting. Its destructor clears those globals again. ZipWriter archives cover the
 * archive cases, and a pipe watchdog covers the missing-file case.
 */
#include "KOVACRCRSA.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "ProgramFolder.h"
#include "ScriptedAnswerer.h"
#include "TestSupport.h"
#include "Waiting.h"
#include "ZipArchive.h"
#include "cvIO.h"
#include "cvIO_SettingsFolder.h"

namespace quarnel {
namespace {

using test::TempDir;
using test::WriteFileBytes;

// Sixteen letters, one per nibble value, from index 0 ('Q') to index 15 ('H'); the same table goes
// to SetKVADateiPWSource, so decoding follows the order that encoding used.
const char kAlphabet[] = "QWERTZUIOPASDFGH";

// The stored form of `password`: letter pairs (low nibble first) over the
// alphabet, groups of four letters separated by blanks.
std::string EncodePassword(const std::string& password) {
  std::string code;
  for (size_t i = 0; i < password.size(); ++i) {
    // A blank goes before each character at an even index after the first, so every character pair
    // forms one group of four letters; "Geheim" gives three groups.
    if (i > 0 && i % 2 == 0) code += ' ';
    const auto b = static_cast<unsigned char>(password[i]);
    // Low nibble first: 'G' is 0x47, which gives kAlphabet[7] 'I' then kAlphabet[4] 'T', and 'e'
    // (0x65) gives 'Z' 'U', so "Ge" encodes as "ITZU".
    code += kAlphabet[b & 15];
    code += kAlphabet[b >> 4];
  }
  return code;
}

// A program folder of the test's own with a DESIGNER.INI, the container
// password configured, the replacement setting not read yet.
struct Program {
  TempDir dir;
  // An empty password stores an empty source, which the tests use for the no-password cases; the
  // alphabet is still passed.
  explicit Program(const std::string& stringReplace, const std::string& password = "Geheim-42!") {
    WriteFileBytes(dir / "DESIGNER.INI", "[Optionen]\r\nStringReplace=" + stringReplace + "\r\n");
    SetProgramFolderForTesting(dir.str());
    SetExecutablePathForTesting(dir.str());
    SetKOVAProgramFileForTesting(dir.str() + "/quarnel");
    SetKVADateiPWSource(password.empty() ? "" : EncodePassword(password), kAlphabet);
    // Forgets any replacement setting read earlier and the cached settings folders, so the next
    // call reads this folder's DESIGNER.INI.
    ResetKOVAStringReplaceForTesting();
    Clear_GetINIPath_Path();
  }
  // Undoes every hook set above so later tests start without this folder or password.
  ~Program() {
    SetProgramFolderForTesting("");
    SetExecutablePathForTesting("");
    SetKOVAProgramFileForTesting("");
    SetKVADateiPWSource("", "");
    ResetKOVAStringReplaceForTesting();
  }
  std::string file(const std::string& name) const { return (dir / name).string(); }
};

// Two design members whose extensions differ in letter case, with a non-design member between
// them; all three are encrypted with `password`, so a wrong password affects every member.
std::string DesignArchive(const std::string& password) {
  ZipWriter zip;
  zip.add("Kopf.kva", "[Regeln]\r\nArial Feld\r\n", password);
  zip.add("bild.bmp", "not design text", password);
  zip.add("TEIL2.KVA", "arial Feld Ende", password);
  return zip.finish();
}

TEST(KOVACRCRSA, BuildsThePasswordFromItsStoredForm) {
  SetKVADateiPWSource(EncodePassword("Geheim-42!"), kAlphabet);
  EXPECT_EQ(BuildKVADateiPW(), "Geheim-42!");
  SetKVADateiPWSource(EncodePassword("abc"), kAlphabet);
  EXPECT_EQ(BuildKVADateiPW(), "abc") << "odd length: a final pair";
  // Three letters cannot be split into whole nibble pairs; the layout is rejected and the password
  // comes out empty rather than partly decoded.
  SetKVADateiPWSource("QWE", kAlphabet);
  EXPECT_EQ(BuildKVADateiPW(), "") << "wrong layout";
  SetKVADateiPWSource("", "");
  EXPECT_EQ(BuildKVADateiPW(), "");
}

TEST(KOVACRCRSA, ReadsTheKvaMembersOfAProtectedArchiveAndAppliesTheReplacements) {
  Program program("Arial,Tahoma;Feld,Field");
  WriteFileBytes(program.dir / "form.tmp", DesignArchive("Geheim-42!"));
  // Only Kopf.kva and TEIL2.KVA are joined, in archive order with no separator; bild.bmp is left
  // out, and "arial" stays as it is because the replacement matches letter case.
  EXPECT_EQ(KVADatei2String(program.file("form.tmp")), "[Regeln]\r\nTahoma Field\r\narial Field Ende");
}

TEST(KOVACRCRSA, TakesAFileThatIsNoReadableArchiveAsPlainText) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::string wrongPassword = DesignArchive("anderes");
  const Case cases[] = {
      {"plain text", "[Regeln]\r\nArial und Feld\r\n"},
      {"archive with another password", wrongPassword},
      {"damaged archive", DesignArchive("Geheim-42!").substr(0, 60)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Program program("Arial,Tahoma");
    WriteFileBytes(program.dir / "form.tmp", c.bytes);
    // The expected text is the file's bytes up to the first NUL, which cuts an archive short
    // inside its binary header, with every "Arial" then replaced; "Tahoma" holds no "Arial", so
    // the loop ends.
    std::string plain = c.bytes.substr(0, c.bytes.find('\0'));
    size_t at;
    while ((at = plain.find("Arial")) != std::string::npos) plain.replace(at, 5, "Tahoma");
    EXPECT_EQ(KVADatei2String(program.file("form.tmp")), plain);
  }
}

TEST(KOVACRCRSA, AnArchiveWithoutAConfiguredPasswordFailsInsteadOfReadingAsText) {
  Program program("", "");
  WriteFileBytes(program.dir / "form.tmp", DesignArchive("Geheim-42!"));
  // An encrypted archive with no password configured is an error, not a fall-back to plain text as
  // with a wrong password.
  EXPECT_THROW(KVADatei2String(program.file("form.tmp")), EKVAPasswordMissing);
  WriteFileBytes(program.dir / "plain.tmp", "[Regeln]\r\n");
  EXPECT_EQ(KVADatei2String(program.file("plain.tmp")), "[Regeln]\r\n") << "plain text needs no password";
}

// Only an encrypted design member needs the password: an archive whose "*.kva"
// members are stored openly is read without one, whatever else it holds.
TEST(KOVACRCRSA, OnlyAnEncryptedDesignMemberNeedsThePassword) {
  // No password is configured here, so each read below can succeed only if the password is never
  // needed.
  Program program("Arial,Tahoma", "");
  ZipWriter open;
  open.add("Kopf.kva", "Arial Kopf\r\n");
  // A non-design member encrypted with another password is skipped without being decrypted.
  open.add("bild.bmp", "secret picture", "other");
  open.add("TEIL2.KVA", "Ende");
  WriteFileBytes(program.dir / "open.tmp", open.finish());
  EXPECT_EQ(KVADatei2String(program.file("open.tmp")), "Tahoma Kopf\r\nEnde");

  ZipWriter mixed;
  mixed.add("Kopf.kva", "Arial Kopf\r\n");
  mixed.add("TEIL2.KVA", "Ende", "Geheim-42!");
  WriteFileBytes(program.dir / "mixed.tmp", mixed.finish());
  // One encrypted design member is enough for the missing-password error, even though the other
  // member is open.
  EXPECT_THROW(KVADatei2String(program.file("mixed.tmp")), EKVAPasswordMissing);
}

// Sets the uncompressed size that the first member claims (local header and
// central directory).
void ClaimSize(std::string& bytes, uint32_t size) {
  // Writes `size` little-endian into four bytes: 0x3FFFFFFF becomes FF FF FF 3F.
  auto put = [&](size_t at) {
    for (int i = 0; i < 4; ++i)
      bytes[at + static_cast<size_t>(i)] = static_cast<char>((size >> (8 * i)) & 0xFF);
  };
  // In the ZIP format, offset 22 of the first local file header, which starts at byte 0, holds the
  // uncompressed size.
  put(22);
  // The first central directory entry holds the same field at offset 24 from its signature; both
  // are set so the two headers agree.
  put(bytes.find("PK\x01\x02") + 24);
}

// A design archive whose members claim or hold more design text than a saved
// form can have is refused with a clear error, never read as plain text.
TEST(KOVACRCRSA, ADesignArchiveWithTooMuchTextIsRefused) {
  Program program("");
  ZipWriter claims;
  // An empty password stores the member without encryption, so only the size can cause the
  // refusal.
  claims.add("Kopf.kva", std::string(5000, 'x'), "");
  std::string bytes = claims.finish();
  // The claimed size is far above the 64 MB named in the message, while the member actually holds
  // 5000 bytes.
  ClaimSize(bytes, 0x3FFFFFFF);
  WriteFileBytes(program.dir / "claims.tmp", bytes);
  try {
    KVADatei2String(program.file("claims.tmp"));
    ADD_FAILURE() << "read";
  } catch (const EKVADesignTooLarge& e) {
    EXPECT_EQ(std::string(e.what()), "Die Designdatei " + program.file("claims.tmp") +
                                         " ist zu gro\xDF: ihr Text h\xE4tte mehr als 64 MB. Sie wird nicht "
                                         "gelesen.");
  }

  // Two members that hold 33 MB each: the second one passes the limit.
  ZipWriter holds;
  // 33 << 20 is 34,603,008 bytes; neither member alone exceeds 64 MB, so the refusal must come
  // from the total across members.
  holds.add("a.kva", std::string(33 << 20, 'a'), "Geheim-42!");
  holds.add("b.kva", std::string(33 << 20, 'b'), "Geheim-42!");
  WriteFileBytes(program.dir / "holds.tmp", holds.finish());
  EXPECT_THROW(KVADatei2String(program.file("holds.tmp")), EKVADesignTooLarge);
}

// A design file that is missing, or is no file (a named pipe, opened the usual
// way, would wait for a writer for ever), is reported and gives an empty text.
TEST(KOVACRCRSA, AMissingFileIsReportedAndGivesAnEmptyText) {
  for (const bool pipe : {false, true}) {
    SCOPED_TRACE(pipe ? "a named pipe" : "missing");
    Program program("");
    test::ScriptedAnswerer answers;
    // Exactly one message box is expected, answered with OK.
    answers.expect(mrOk);
    const std::string name = program.file("fehlt.tmp");
    if (pipe) {
      // In the pipe case the design file exists, but as a FIFO with no writer.
      ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0);
    }
    test::TPipeWatchdog watchdog(name);
    EXPECT_EQ(KVADatei2String(name), "");
    // A true result from Stop() is reported as the design file having been opened like a regular
    // file.
    EXPECT_FALSE(watchdog.Stop()) << "the design file was opened as a file";
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].dialog, "MessageBox");
    EXPECT_EQ(answers.seen()[0].text, "Die Datei " + name +
                                          " konnte nicht zum lesen ge\xF6"
                                          "ffnet werden.");
  }
}

TEST(KOVACRCRSA, ReplacesThePairsInTurnWithLetterCaseSignificant) {
  struct Case {
    const char* setting;
    const char* in;
    const char* out;
  };
  // The pairs apply one after another to the running text: "a,b;b,c" turns "ab" into "bb", then
  // into "cc". A pair without a comma replaces with nothing. Empty pairs and empty search texts
  // are skipped. Only the first comma splits a pair, so "Kopf,K,O" puts in "K,O".
  const Case cases[] = {
      {"Arial,Tahoma;Feld,Field", "Arial arial Feld", "Tahoma arial Field"},
      {"a,b;b,c", "ab", "cc"},
      {"Kopf", "Kopf1 Kopf2", "1 2"},
      {";;;", "Kopf", "Kopf"},
      {",x;Kopf,K,O", "Kopf", "K,O"},
      {"", "Arial", "Arial"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    Program program(c.setting);
    EXPECT_EQ(KOVAStringReplace(c.in), c.out);
  }
}

TEST(KOVACRCRSA, ReadsTheSettingOnceAndNotAtAllForTheDesignerProgram) {
  Program program("Arial,Tahoma");
  EXPECT_EQ(KOVAStringReplace("Arial"), "Tahoma");
  WriteFileBytes(program.dir / "DESIGNER.INI", "[Optionen]\r\nStringReplace=Arial,Verdana\r\n");
  // The setting was read on the first call and kept, so rewriting DESIGNER.INI has no effect now.
  EXPECT_EQ(KOVAStringReplace("Arial"), "Tahoma") << "later changes are not seen";

  // Program names of zevazidave in any letter case, with or without an extension and with either
  // path separator, skip reading the file.
  for (const char* name : {"/opt/kova/zevazidave.exe", "C:\\KOVA\\ZevaZidave", "ZEVAZIDAVE.bin"}) {
    SCOPED_TRACE(name);
    ResetKOVAStringReplaceForTesting();
    SetKOVAProgramFileForTesting(name);
    EXPECT_EQ(KOVAStringReplace("Arial"), "Arial");
    // "<LEER>" is the value left in place when the file was not read.
    EXPECT_EQ(KOVAStringReplace_String, "<LEER>") << "DESIGNER.INI is not read";
  }
  // There is no reset here: the skipped read left the setting unread, so a name that only starts
  // like the designer program reads DESIGNER.INI now and sees the rewritten pair.
  SetKOVAProgramFileForTesting("/opt/kova/ZEVAZIDAVE2");
  EXPECT_EQ(KOVAStringReplace("Arial"), "Verdana");
}

}  // namespace
}  // namespace quarnel
