// Moving a finished file to its final name without ever replacing a file already there.
// Thread-safe.
#pragma once

#include <string>

namespace tavrin {

// Moves `from` to `to` in the same file system. Throws Error (domain "POSIX", EEXIST when
// something is at `to`, else the system's error); `to` is then untouched.
void moveWithoutReplacing(const std::string& from, const std::string& to);

}  // namespace tavrin
