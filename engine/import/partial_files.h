// The hidden partial files of the verified copy (".tavrin-" + UUID + ".partial"). The copy that
// writes one holds an flock on it until it is moved or removed, so a partial file whose lock can
// be taken was left by a copy that died (a crash, a kill, a power cut). Thread-safe.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace tavrin {

// Whether a file name is a partial file's.
bool isPartialFileName(std::string_view name);

// Locks the open partial file `fd` for as long as the returned descriptor stays open (the lock
// belongs to the open file, which the returned duplicate keeps). -1 when it cannot: the copy
// goes on unlocked.
int holdPartialFile(int fd);

// A verified partial file takes the source's modification date and the mode `cp` gives (it was
// private until now), before its flush: a date set afterwards is in no flush of the file, and a
// power cut could take it back. Throws Error.
void dateAndShare(int fd, const struct timespec& modified);

// Removes the partial files directly in `folder` that no running copy holds. Never fails: a
// partial file that cannot be examined or removed now stays for a later job.
void removeAbandonedPartialFiles(const std::string& folder);

}  // namespace tavrin
