// The few file-system questions the bridge asks itself (folder listings, "is this a folder",
// small whole-file reads), with platform failures turned into Error (domain "POSIX") here
// and nowhere else in the bridge. Thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

// The entry names of a folder as the listing gives them: not sorted, hidden ones included,
// without "." and "..". Throws Error when it cannot be listed (missing, not a folder, no
// permission).
std::vector<std::string> listFolder(const std::string& path);

// Whether a folder exists at the path, symbolic links followed. Never throws.
bool isFolder(const std::string& path);

// Whether something exists at the path, symbolic links followed. Never throws.
bool exists(const std::string& path);

// The whole file, or nothing when it holds more than `maxBytes` (reading stops there, so a huge
// file is never loaded). Throws Error when it cannot be opened or read.
std::optional<std::string> readFileUpTo(const std::string& path, std::size_t maxBytes);

// The login name of the user running the program ("" when unknown).
std::string userName();

}  // namespace tavrin
