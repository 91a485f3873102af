#pragma once
// The program's built-in resources: archives that the build packs and links
// into the executable, found by name without regard to ASCII letter case.
// Tests inject their own bytes under a name; an injected resource hides a
// built-in one of the same name.

#include <optional>
#include <string>
#include <string_view>

extern "C" {
struct QuarnelResourceEntry {
  const char* name;
  const unsigned char* begin;
  const unsigned char* end;
};
}

namespace quarnel {

// The bytes of the resource `name`, or nothing when there is none. The view stays
// valid for the life of the process (built-in) or until the override is replaced
// or cleared (injected).
std::optional<std::string_view> FindBuiltinResource(std::string_view name);

// Replaces (or adds) a resource for the rest of the process or until cleared.
void SetResourceOverride(std::string_view name, std::string bytes);
// Removes one injected resource; the built-in one of that name is visible again.
void ClearResourceOverride(std::string_view name);
void ClearResourceOverrides();

}  // namespace quarnel
