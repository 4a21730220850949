/*
 * Passes each hint to the kernel and drops the result, so the caller never learns of a refusal.
 */
#include "engine/base/io_hints.h"

#include <fcntl.h>

namespace tavrin {

void readAhead(int fd, off_t offset, std::size_t length) noexcept {
  ::posix_fadvise(fd, offset, static_cast<off_t>(length), POSIX_FADV_WILLNEED);
}

void startWriteBack(int fd, off_t offset, std::size_t length) noexcept {
  ::sync_file_range(fd, offset, static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

}  // namespace tavrin
