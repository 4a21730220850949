// Moving a finished file to its final name without ever replacing a file already there.
// Thread-safe.
#pragma once

#include <string>

namespace tavrin {

// Moves `from` to `to` in the same file system. Throws Error (domain "POSIX", EEXIST when
// something is at `to`, else the system's error); `to` is then untouched.
void moveWithoutReplacing(const std::string& from, const std::string& to);

// Something is at the path, or a symbolic link is, even one whose target is missing. Throws
// Error when the path cannot be examined (a taken name must never be guessed free).
bool isOccupied(const std::string& path);

}  // namespace tavrin
