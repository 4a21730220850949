// Whole-file reads and atomic replacement: the bytes go to a temporary file in the same
// folder, which is renamed over the target, so a reader sees the old or the new file. A
// durable replacement also flushes the file before the rename and the folder after it, so a
// power cut leaves one of them.
// Thread-safe; two writers of the same path leave the last rename's file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

// Whether a replacement must survive a power cut, or only be all-or-nothing for readers.
// Caches that a crash may lose at the price of some re-work skip the three flushes.
enum class Durability { durable, atomicOnly };

// Throws Error (domain "POSIX") on any failure; the temporary file is removed then.
void writeFileAtomically(const std::string& path, std::string_view bytes, Durability durability = Durability::durable);

// The whole file; throws Error (domain "POSIX") when it cannot be read.
std::string readWholeFile(const std::string& path);

// Creates the folder with any missing parents (mode 0755, then the umask), each new one flushed
// into its parent so that it survives a power cut. Throws Error.
void createFolders(const std::string& path);

// fsync of a folder, so a rename or a new entry in it survives a power cut. Throws the file
// system's error: an entry not known to be on the device must not count as saved.
void syncFolder(const std::string& path);

}  // namespace tavrin
