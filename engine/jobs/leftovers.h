// What finished jobs and cut-short writes leave in the data folder: the "tasks/" folder of
// every ended worker, and the hidden ".NAME.UUID.tmp" files of atomic writes that never reached
// their rename. Removed when the program starts; what a job of another running process still
// uses is kept (its task folder is locked, a temporary file is fresh).
#pragma once

#include <string>

#include "engine/base/file_descriptor.h"

namespace tavrin {

// Marks a worker's folder as in use for as long as the answer is held (a shared lock on its
// ".in-use" file). An unopened descriptor when the file cannot be made.
FileDescriptor holdTaskFolder(const std::string& folder);

// Removes the task folders below `store`/tasks nobody holds (and that are not brand new) and
// the abandoned temporary files in `store`. Reports nothing: a leftover that cannot be removed
// stays for the next start.
void removeLeftovers(const std::string& store);
// The abandoned temporary files of one folder (the settings folder, a record folder); with
// `of`, only those of the file of that name (a checksum manifest among the photos).
void removeAbandonedTemporaries(const std::string& folder, const std::string& of = "");
// The same in every record folder of the verification cache, which may hold a record per
// photo ever imported: on a thread of its own, so that the start does not wait for it.
void removeAbandonedRecordTemporariesLater(const std::string& cacheStore);

}  // namespace tavrin
