#pragma once
// Reads a design file of the main product (the saved definition of a form) into
// its text. A design file is a password-protected ZIP archive whose members
// named "*.kva" hold the design text; a file that cannot be read as such an
// archive is taken as plain text. The site's text replacements of DESIGNER.INI
// (section "Optionen", key "StringReplace") are applied to the result.
//
// The container password is no literal of the program: the program hands over
// its stored form (a text of letter pairs and the 16-letter alphabet they are
// written in) from its settings file through SetKVADateiPWSource.
//
// Main thread only; the cached replacement setting is not protected.

#include <cstddef>
#include <stdexcept>
#include <string>

namespace quarnel {

// Raised when a design archive is to be opened while no container password is
// configured: reading it as plain text would silently give a wrong text.
class EKVAPasswordMissing : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raised for a design archive whose design text is larger than
// kMaxDesignText: such a file is no saved form, and reading it would only fill
// the memory.
class EKVADesignTooLarge : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The most bytes of design text that one design file may hold.
inline constexpr size_t kMaxDesignText = size_t{64} << 20;

// The replacement setting as read; "<LEER>" until it is read (at most once per
// process), the value read (possibly empty) afterwards.
extern std::string KOVAStringReplace_String;

// The design text of the file `xpDN` (program text) with the replacements
// applied. A missing file shows "Die Datei <name> konnte nicht zum lesen
// geöffnet werden." and gives the replacement of an empty text. A file that is
// no readable archive with the password (not a ZIP, wrong password, damaged)
// gives the whole file as plain text (cut at its first NUL byte). Raises
// EKVAPasswordMissing when a "*.kva" member is encrypted while the password is
// not configured (an archive without encrypted design members needs none), and
// EKVADesignTooLarge when its members claim or hold more than kMaxDesignText
// bytes of design text.
std::string KVADatei2String(const std::string& xpDN);

// `xpDaten` with the configured pairs "old,new" (separated by ";") replaced in
// turn, letter case significant. Unchanged when the running program is named
// ZEVAZIDAVE (any folder, extension or letter case); DESIGNER.INI is then not read.
std::string KOVAStringReplace(const std::string& xpDaten);

// The container password, decoded from the stored form; empty when none is set
// or the stored text has the wrong layout.
std::string BuildKVADateiPW();

// Sets the stored form of the container password: `code` in letter pairs over
// the 16 letters of `alphabet` (groups of four letters separated by blanks).
void SetKVADateiPWSource(const std::string& code, const std::string& alphabet);

// The DESIGNER.INI whose "StringReplace" is read (the known settings file of
// kind iniDesigner).
std::string KOVADesignerIniFile();

// Test seams: the running program's file name (empty restores the real one),
// and forgetting the cached replacement setting.
void SetKOVAProgramFileForTesting(const std::string& fileName);
void ResetKOVAStringReplaceForTesting();

}  // namespace quarnel
