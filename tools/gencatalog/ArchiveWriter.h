#pragma once
// Writes the catalogue archive: one folder entry, then the members in the order
// given, deflated, without encryption. Every entry carries the same fixed time
// and attributes, so the same members give the same archive bytes.

#include <string>
#include <vector>

#include "CatalogScripts.h"

namespace quarnel::gencatalog {

// Writes `members` under `folder` (ending in "/") into the archive `path`,
// replacing it. Throws std::runtime_error on any failure.
void WriteArchive(const std::string& path, const std::string& folder, const std::vector<Member>& members);

// The regular files of `dir` in archive order: update scripts by name, then the
// full data set's edition member, its code member, and any other file by name.
std::vector<Member> ReadScriptFolder(const std::string& dir);

}  // namespace quarnel::gencatalog
