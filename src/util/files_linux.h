#pragma once
#include <filesystem>

namespace billing {

// The base of the private folder from the user's environment: an absolute
// XDG_DATA_HOME, else <home>/.local/share where home is an absolute $HOME or,
// failing that, the home folder of the user's account entry. Null or unusable
// values are skipped; "Private app folder unavailable" when none is left.
std::filesystem::path privateDataBase(const char* xdgDataHome, const char* home,
                                      const char* accountHome);

}  // namespace billing
