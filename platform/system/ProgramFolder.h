#pragma once
// The running program's file and folder: the program folder is the folder of
// /proc/self/exe (never argv[0], which the caller of the program chooses).

#include <string>

namespace quarnel {

// The program folder as a file-system path with a trailing "/". Empty only when
// /proc/self/exe cannot be read.
std::string ProgramFolder();

// Test seam: makes ProgramFolder answer `folder` (a trailing "/" is added when
// missing); an empty text restores the real folder.
void SetProgramFolderForTesting(std::string folder);

}  // namespace quarnel
