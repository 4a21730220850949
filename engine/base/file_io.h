// Reads and writes that finish what they were asked: a call the kernel interrupts (EINTR) or
// answers in part is carried on here, once for the whole system.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrin {

// One read (or pread), repeated while a signal interrupts it. -1 with errno set.
ssize_t readOnce(int fd, char* buffer, std::size_t size);
ssize_t preadOnce(int fd, char* buffer, std::size_t size, std::int64_t offset);

// Reads until `size` bytes or the end of the file: fewer only at the end. -1 with errno set.
ssize_t readFully(int fd, char* buffer, std::size_t size);
ssize_t preadFully(int fd, char* buffer, std::size_t size, std::int64_t offset);

// Switches the descriptor's reads and writes past the page cache (O_DIRECT) on or off. False
// with errno set where the file system refuses.
bool setDirectIo(int fd, bool direct) noexcept;

// Writes every byte. Throws Error::posix.
void writeAll(int fd, std::string_view bytes);

// The whole file, read to its end; with `maxBytes`, nothing beyond that many bytes is kept
// and `truncated` says whether the file holds more. Throws Error::posix.
std::string readFileBytes(int fd, std::size_t maxBytes = SIZE_MAX, bool* truncated = nullptr);

}  // namespace tavrin
