#pragma once
// The file object: existence, attributes, deletion with retries and sizes of
// single files, and the computer name as the system reports it.
//
// Of the file attributes only "read-only" has a meaning here; it is the absence
// of the owner's write permission. "Archive" has no counterpart, so "archive
// only" means "writable by its owner".

#include <cstdint>
#include <functional>
#include <string>

namespace quarnel {

class TFilesEx {
 public:
  // True when the file exists (a folder is not a file).
  bool fileExists(const std::string& pFileName);

  // When the file exists: makes it writable for its owner when it is not and,
  // with `pIsTarget`, deletes it through deleteFile. Always true.
  bool checkFile(const std::string& pFileName, bool pIsTarget);

  // Deletes the file with up to 7 attempts; after each failed attempt it pauses
  // 250 to 499 ms (picked at random) while the application processes its events.
  // True when the file is gone, also when it never existed (which costs one
  // failed attempt and one pause).
  bool deleteFile(const std::string& pFileName);

  // Size of the first entry (in name order) matching `pName`, which may hold
  // wildcards in its last part; 0 when none matches.
  int64_t getFileSize(const std::string& pName);

  // The host name as the system reports it, without leading and trailing blanks
  // and control characters; empty when it cannot be read.
  std::string GetComputerName();
};

extern TFilesEx* filesEx;

// Start and exit of this unit: create and free filesEx.
void o_FilesEx_Initialize();
void o_FilesEx_Finalize();

// Test seams of deleteFile; an empty function restores the real one.
struct TFilesExTestHooks {
  std::function<void(int ms)> delay;                    // the pause between attempts
  std::function<bool(const std::string& path)> remove;  // one deletion attempt (file-system path)
};
void SetFilesExHooksForTesting(TFilesExTestHooks hooks);

}  // namespace quarnel
