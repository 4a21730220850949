// Where the interface folder is: the one given on the command line, else beside the program
// in the build tree, else in share/ once installed. Thread-safe (reads the file system only).
#pragma once

#include <optional>
#include <string>

namespace tavrin {

// The folder as an absolute path with its symbolic links resolved, or nothing when there is
// no such folder.
std::optional<std::string> interfaceFolder(const std::optional<std::string>& given);

// The folder's file URL ending in "/", as the base of the interface document.
std::string folderBaseUri(const std::string& folder);

}  // namespace tavrin
