// The modes new photos, folders and files get: what `cp` would give them, 0666 and 0777 less
// the process's umask, so that another account, a share or a backup service can read a copy
// as it could the original. Thread-safe.
#pragma once

#include <sys/types.h>

namespace tavrin {

// The process's umask, read without changing it (umask(2) can only read by setting).
mode_t processUmask();

// 0666 less the umask: for a file made with a private mode first and opened up when it is
// moved into place.
mode_t sharedFileMode();

}  // namespace tavrin
