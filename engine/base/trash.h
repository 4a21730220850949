// Moving a file to the freedesktop Trash through GIO: the home trash for files on the home
// file system, a ".Trash-$UID" folder at the top of any other volume. A file is never deleted
// when it cannot be moved. Thread-safe.
#pragma once

#include <string>

namespace tavrin {

// Moves the file (a symbolic link itself, not its target) to the Trash. Throws Error with GIO's
// domain, code and message when it cannot, as on a volume without a usable trash.
void moveToTrash(const std::string& path);

}  // namespace tavrin
