// The user's base folders of the freedesktop base directory rules. Thread-safe as long as
// nobody changes the environment meanwhile.
#pragma once

#include <string>

namespace tavrin {

// $HOME, else the password database's home, else "/".
std::string homeFolder();

// The folder in the variable (e.g. XDG_DATA_HOME) when it holds an absolute path, else
// fallbackInHome (e.g. ".local/share") below the home folder; a relative value is invalid
// by the rules and ignored.
std::string xdgFolder(const char* variable, const char* fallbackInHome);

}  // namespace tavrin
