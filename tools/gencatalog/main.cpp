// Build-time generator of the built-in catalogue archive.
//
//   gencatalog generate <archive.zip> <baseline-folder>
//       simulates the catalogues, writes the archive and the test baselines
//       (the database complete up to some years) into the folder.
//   gencatalog pack <script-folder> <archive.zip>
//       packs a folder of real scripts into the archive unchanged.
//
// Output is byte-identical on every run: one fixed seed, one fixed algorithm.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

#include "ArchiveWriter.h"
#include "CatalogModel.h"
#include "CatalogScripts.h"

namespace quarnel::gencatalog {
namespace {

// Each year here is handed to the simulation and also names two baseline files,
// "baseline_<year>_version.sql" and "baseline_<year>_codes.sql".
const std::vector<int> kBaselineYears = {2006, 2019, 2022, 2023};

// The bytes go to "<path>.tmp" first and are renamed over the target only after a successful
// flush, so a failed write never leaves a half-written target.
void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::path tmp = path;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + tmp.string());
  }
  std::filesystem::rename(tmp, path);
}

int Generate(const std::string& archive, const std::string& baselineDir) {
  auto t0 = std::chrono::steady_clock::now();
  std::map<int, int> liveCodes;
  int draftLines = 0, finalLines = 0;
  for (const MemberFacts& f : ArchiveFacts()) {
    // rfind with position 0 checks only for the "update_" prefix; other members are skipped.
    if (f.name.rfind("update_", 0) != 0) continue;
    // The year is the four characters after "update_", e.g. "update_2023.sql" gives 2023;
    // std::stoi throws on a non-digit start, which main reports with exit code 1.
    int year = std::stoi(f.name.substr(7, 4));
    // Only a name of exactly "update_<year>.sql" counts as a year's full script; any other
    // "update_" member of the draft year supplies draftLines instead.
    if (f.name == "update_" + std::to_string(year) + ".sql") {
      liveCodes[year] = CodesForScriptLines(year, f.lines);
      if (year == kDraftYear) finalLines = f.lines;
    } else if (year == kDraftYear) {
      draftLines = f.lines;
    }
  }
  // The last argument is the line count of the draft year's full script minus that of its other
  // member.
  CatalogModel model = CatalogModel::Simulate(liveCodes, kBaselineYears, kDraftYear, finalLines - draftLines);
  std::vector<Member> members = WriteArchiveMembers(model);
  size_t textBytes = 0;
  for (size_t i = 0; i < members.size(); ++i) {
    // Members are paired by index, so the i-th generated member is checked against the i-th entry
    // of ArchiveFacts().
    std::string fault = CheckMember(members[i], ArchiveFacts()[i]);
    if (!fault.empty()) throw std::logic_error("generated member breaks its facts: " + fault);
    textBytes += members[i].bytes.size();
  }
  // The archive is written only after every member passed its check; the baselines follow.
  WriteArchive(archive, kArchiveFolder, members);
  std::filesystem::create_directories(baselineDir);
  std::filesystem::path dir(baselineDir);
  for (int year : kBaselineYears) {
    WriteFile(dir / ("baseline_" + std::to_string(year) + "_version.sql"), WriteBaselineVersion(model, year));
    WriteFile(dir / ("baseline_" + std::to_string(year) + "_codes.sql"), WriteBaselineCodes(model, year));
  }
  WriteFile(dir / "baseline_indexes.sql", BaselineIndexes());
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("gencatalog: %zu members, %zu bytes of text, archive %ju bytes, %.1f s\n", members.size(),
              textBytes, static_cast<uintmax_t>(std::filesystem::file_size(archive)), seconds);
  return 0;
}

int Pack(const std::string& scriptDir, const std::string& archive) {
  std::vector<Member> members = ReadScriptFolder(scriptDir);
  if (members.empty()) throw std::runtime_error("no scripts in " + scriptDir);
  WriteArchive(archive, kArchiveFolder, members);
  std::printf("gencatalog: packed %zu files of %s\n", members.size(), scriptDir.c_str());
  return 0;
}

}  // namespace
}  // namespace quarnel::gencatalog

int main(int argc, char** argv) {
  using namespace quarnel::gencatalog;
  try {
    // With no arguments mode is empty; a known mode with the wrong argument count also falls
    // through to the usage text and exit code 2.
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "generate" && argc == 4) return Generate(argv[2], argv[3]);
    if (mode == "pack" && argc == 4) return Pack(argv[2], argv[3]);
    std::fprintf(stderr,
                 "usage: gencatalog generate <archive.zip> <baseline-folder>\n"
                 "       gencatalog pack <script-folder> <archive.zip>\n");
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gencatalog: %s\n", e.what());
    return 1;
  }
}
