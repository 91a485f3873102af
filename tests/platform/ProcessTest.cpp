/*
 * Tests TChildProcess start, waiting and exit status, the PATH search of FindExecutable, and
 * IsProgramFile's judgment of a file by its content and execute bit. A shell-script recorder
 * written into a TempDir saves the arguments it receives, so the test can compare exactly what
 * arrived. Two tests prepend the temporary folder to PATH with setenv, which stays changed for the
 * rest of the process.
 */
#include "Process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "TestSupport.h"
#include "Waiting.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

// A program that writes each of its arguments, NUL-terminated, to args.bin
// beside itself, then waits until a file "go" appears there when asked to.
void WriteRecorder(const fs::path& file) {
  // Writing args.tmp and then moving it makes args.bin appear only when complete, which the second
  // test polls for; exit 7 marks the end of the waiting run.
  WriteFileBytes(file,
                 "#!/bin/sh\n"
                 "here=$(dirname \"$0\")\n"
                 "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$here/args.tmp\"\n"
                 "mv \"$here/args.tmp\" \"$here/args.bin\"\n"
                 "if [ \"$1\" = wait ]; then while [ ! -e \"$here/go\" ]; do sleep 0.01; done; exit 7; fi\n");
  // owner_all includes the execute bit, so Start and FindExecutable accept the script.
  fs::permissions(file, fs::perms::owner_all);
}

// Makes up to 600 calls of WaitFor(100) and returns true on the first one that reports the end.
bool WaitEnded(TChildProcess& p) {
  for (int i = 0; i < 600; ++i)
    if (p.WaitFor(100)) return true;
  return false;
}

TEST(Process, ArgumentsArriveUnchangedWithoutAShell) {
  TempDir dir;
  WriteRecorder(dir / "recorder");
  std::string path = dir.str() + ":" + std::getenv("PATH");
  ASSERT_EQ(::setenv("PATH", path.c_str(), 1), 0);

  TChildProcess p;
  // Spaces, a semicolon, $(...), quotes and an empty argument; if a shell parsed them, "touch x"
  // would run and create the file checked below.
  ASSERT_EQ(p.Start({"recorder", "a b;c", "$(touch x)", "'q' \"r\"", ""}, false), 0);
  ASSERT_TRUE(WaitEnded(p));
  EXPECT_TRUE(WIFEXITED(p.Status()) && WEXITSTATUS(p.Status()) == 0);
  // sizeof counts the NUL the literal adds, so subtracting one leaves the four NUL-terminated
  // arguments, the empty one being a lone NUL.
  static const char expected[] = "a b;c\0$(touch x)\0'q' \"r\"\0\0";
  EXPECT_EQ(ReadFileBytes(dir / "args.bin"), std::string(expected, sizeof expected - 1));
  EXPECT_FALSE(fs::exists(dir / "x"));
  EXPECT_EQ(FindExecutable("recorder"), dir.str() + "/recorder");
}

TEST(Process, WaitsForTheEndAndReportsStartFailures) {
  TempDir dir;
  WriteRecorder(dir / "recorder");
  WriteFileBytes(dir / "plain", "not a program");

  TChildProcess p;
  ASSERT_EQ(p.Start({(dir / "recorder").string(), "wait"}, true), 0);
  // Polls until args.bin exists, meaning the recorder has reached its wait loop, bounded at 6000
  // tries.
  for (int i = 0; i < 6000 && !fs::exists(dir / "args.bin"); ++i) p.WaitFor(10);
  // WaitFor(0) reports false at once while the child is still running.
  EXPECT_FALSE(p.WaitFor(0));
  EXPECT_TRUE(p.Running());
  WriteFileBytes(dir / "go", "");
  ASSERT_TRUE(WaitEnded(p));
  EXPECT_EQ(WEXITSTATUS(p.Status()), 7);
  EXPECT_FALSE(p.Running());

  TChildProcess q;
  // Start answers with errno values instead of throwing: ENOENT for an unknown program or an empty
  // argument list, EACCES for the plain text file.
  EXPECT_EQ(q.Start({"quarnel-no-such-program"}, false), ENOENT);
  EXPECT_EQ(q.Start({(dir / "plain").string()}, false), EACCES);
  EXPECT_EQ(q.Start({}, false), ENOENT);
  EXPECT_FALSE(q.Running());
  EXPECT_EQ(FindExecutable((dir / "plain").string()), "");
  EXPECT_EQ(FindExecutable("quarnel-no-such-program"), "");
}

TEST(Process, OnlyBinariesAndScriptsAreProgramsWhateverTheirExecuteBit) {
  TempDir dir;
  // Writes the bytes and gives the owner either read, write and execute or only read and write,
  // returning the path.
  auto file = [&](const char* name, const std::string& bytes, bool executable) {
    WriteFileBytes(dir / name, bytes);
    fs::permissions(dir / name,
                    executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
    return (dir / name).string();
  };
  const struct {
    std::string path;
    bool program;
  } cases[] = {
      {"/bin/true", true},  // an ELF binary
      {file("script", "#!/bin/sh\n", true), true},
      {file("bang", "#!", true), true},
      {file("report.pdf", "%PDF-1.4", true), false},  // the execute bit of a vfat mount
      {file("empty", "", true), false},
      {file("elf-like",
            "\x7f"
            "EL",
            true),
       false},
      {file("not-executable", "#!/bin/sh\n", false), false},
      {dir.str(), false},
      {(dir / "missing").string(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsProgramFile(c.path), c.program) << c.path;

  // IsProgramFile must turn down the FIFO; the watchdog scoped to the block reports through Stop
  // whether the pipe was opened for reading.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0700), 0);
  {
    test::TPipeWatchdog watchdog(dir / "pipe");
    EXPECT_FALSE(IsProgramFile((dir / "pipe").string()));
    EXPECT_FALSE(watchdog.Stop()) << "the pipe was opened for reading";
  }

  const std::string path = dir.str() + ":" + std::getenv("PATH");
  ASSERT_EQ(::setenv("PATH", path.c_str(), 1), 0);
  // FindExecutable refuses report.pdf despite its execute bit, as IsProgramFile does.
  EXPECT_EQ(FindExecutable("script"), dir.str() + "/script");
  EXPECT_EQ(FindExecutable("report.pdf"), "");
}

}  // namespace
}  // namespace quarnel
