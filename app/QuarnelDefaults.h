#pragma once
// Settings of the catalogue tool from the file shipped beside the program
// (Quarnel.ini): the default login and the support desk's contact data. The
// code holds none of these values; without the file or a key the value is
// empty, and what needs it fails with a clear message (a login with an empty
// password is refused by the database).

#include <string>

namespace quarnel {

// The value of `key` in `section` of Quarnel.ini in the program folder, both
// names compared without regard to ASCII case; empty when missing.
std::string QuarnelSetting(const std::string& section, const std::string& key);

// Section Defaults, key Password.
std::string DefaultLoginPassword();

}  // namespace quarnel
