// The design-file reader over a file of the input's bytes, with the container
// password configured and the replacements switched off (the program name
// that skips them), so that the result can be checked exactly.
// Properties: the result is the file as plain text (up to its first NUL byte)
// or the design members' text of an archive, never more than the limit of
// design text; the only errors are the two the reader documents.
#include <unistd.h>

#include "FuzzCheck.h"
#include "KOVACRCRSA.h"
#include "ZipArchive.h"
#include "cvIO.h"
#include "cvString.h"

using namespace quarnel;

namespace {

struct Setup {
  std::string file;
  Setup() {
    char folder[] = "/tmp/quarnel_fuzz_design_XXXXXX";
    if (!::mkdtemp(folder)) std::abort();
    file = std::string(folder) + "/form.tmp";
    // "Geheim" as letter pairs over the alphabet.
    SetKVADateiPWSource("ITZU OUZU PUFU", "QWERTZUIOPASDFGH");
    SetKOVAProgramFileForTesting(std::string(folder) + "/ZEVAZIDAVE");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  const std::string bytes = fuzz::Text(data, size);
  WriteStrIntoTextFile(setup.file, bytes);
  std::string result;
  try {
    result = KVADatei2String(setup.file);
  } catch (const EKVADesignTooLarge&) {
    return 0;
  } catch (const EKVAPasswordMissing&) {
    fuzz::Check(false, "the password is configured");
  }
  fuzz::Check(result.size() <= kMaxDesignText || result == bytes.substr(0, bytes.find('\0')),
              "design text stays within its limit");
  if (result == bytes.substr(0, bytes.find('\0'))) return 0;
  // Not the plain text: then the file is an archive whose design members give the result.
  std::string members;
  ZipReader zip = ZipReader::OpenMemory(bytes);
  zip.setDefaultPassword(BuildKVADateiPW());
  for (size_t i = 0; i < zip.count(); ++i) {
    const std::string name = zip.name(i);
    if (name.size() >= 4 && FastLowerCase(std::string_view(name).substr(name.size() - 4)) == ".kva")
      members += zip.read(i);
  }
  fuzz::Check(result == members, "an archive gives its design members' text");
  return 0;
}
