// Hints that let the device work while the processor hashes: read the next chunk of a file
// ahead, and start writing out a chunk just written instead of leaving it all to the final
// fsync. Best effort: a refused hint changes the speed, never the bytes. Thread-safe.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace tavrin {

void readAhead(int fd, off_t offset, std::size_t length) noexcept;

void startWriteBack(int fd, off_t offset, std::size_t length) noexcept;

}  // namespace tavrin
