#include "engine/base/file_prefetcher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "engine/base/file_descriptor.h"
#include "engine/base/file_io.h"
#include "engine/base/io_buffer.h"
#include "engine/base/io_hints.h"

namespace tavrin {
namespace {

// -1 with errno set; ENOENT for what is not there to read.
int openToRead(const std::string& path, int extraFlags) {
  const int kFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | extraFlags;
  int fd = ::open(path.c_str(), kFlags | O_NOATIME);
  // O_NOATIME is for the file's owner only.
  if (fd < 0 && errno == EPERM) fd = ::open(path.c_str(), kFlags);
  return fd;
}

bool isAbsence(int errnum) { return errnum == ENOENT || errnum == ENOTDIR || errnum == ELOOP; }

}  // namespace

FilePrefetcher::FilePrefetcher(const std::vector<std::string>& paths, std::atomic<std::size_t>& claims)
    : paths_(paths), claims_(claims) {
  for (std::size_t i = 0; i < kBuffers; ++i) {
    buffers_.push_back(mapIoBuffer(kChunkSize));
    freeBuffers_.push_back(static_cast<int>(i));
  }
  thread_ = std::thread([this] { readLoop(); });
}

FilePrefetcher::~FilePrefetcher() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

std::optional<FilePrefetcher::Piece> FilePrefetcher::next() {
  std::unique_lock<std::mutex> guard(mutex_);
  if (lentBuffer_ >= 0) {
    freeBuffers_.push_back(lentBuffer_);
    lentBuffer_ = -1;
    changed_.notify_all();
  }
  changed_.wait(guard, [this] { return !queue_.empty() || finished_; });
  if (queue_.empty()) return std::nullopt;
  auto [piece, buffer] = std::move(queue_.front());
  queue_.pop_front();
  lentBuffer_ = buffer;
  return std::move(piece);
}

void FilePrefetcher::readLoop() {
  while (!stopping()) {
    const std::size_t index = claims_.fetch_add(1);
    if (index >= paths_.size()) break;
    readFile(index);
  }
  std::lock_guard<std::mutex> guard(mutex_);
  finished_ = true;
  changed_.notify_all();
}

void FilePrefetcher::readFile(std::size_t index) {
  const auto piece = [index](Piece::Kind kind) {
    Piece made;
    made.kind = kind;
    made.file = index;
    return made;
  };
  const auto failed = [&](int errnum) {
    Piece failure = piece(Piece::Kind::failed);
    failure.error = Error::posix(errnum);
    push(std::move(failure));
  };
  // Read past the page cache where the file system allows it: the bytes come from the device
  // and reading costs no copy; a file system that refuses (tmpfs, some FUSE) is read through
  // its cache, which is dropped around the reading.
  bool direct = true;
  int fd = openToRead(paths_[index], O_DIRECT);
  if (fd < 0 && errno == EINVAL) {
    direct = false;
    fd = openToRead(paths_[index], 0);
  }
  if (fd < 0) {
    if (!isAbsence(errno)) return failed(errno);
    return push(piece(Piece::Kind::missing));
  }
  const FileDescriptor file(fd);
  struct stat status {};
  if (::fstat(fd, &status) != 0) return failed(errno);
  if (!S_ISREG(status.st_mode)) return push(piece(Piece::Kind::missing));
  const auto readThroughCache = [&] {
    direct = false;
    // What the page cache holds of the file may not be what the device holds: drop it first.
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  };
  if (!direct) readThroughCache();
  Piece opened = piece(Piece::Kind::opened);
  opened.size = static_cast<std::int64_t>(status.st_size);
  push(std::move(opened));

  off_t offset = 0;
  while (true) {
    const int buffer = takeBuffer();
    if (buffer < 0) return;
    char* bytes = buffers_[static_cast<std::size_t>(buffer)].get();
    std::size_t filled = 0;
    while (filled < kChunkSize) {
      const ssize_t got = readOnce(fd, bytes + filled, kChunkSize - filled);
      if (got < 0) {
        // Refused direct, or a short read left the next one off the boundary: the rest of the
        // file goes through the cache, from the same place.
        if (errno == EINVAL && direct && setDirectIo(fd, false)) {
          readThroughCache();
          continue;
        }
        const int errnum = errno;
        giveBack(buffer);
        return failed(errnum);
      }
      if (got == 0) break;
      filled += static_cast<std::size_t>(got);
    }
    if (filled > 0) {
      if (!direct) {
        readAhead(fd, offset + static_cast<off_t>(filled), kChunkSize);
        ::posix_fadvise(fd, offset, static_cast<off_t>(filled), POSIX_FADV_DONTNEED);
      }
      offset += static_cast<off_t>(filled);
      Piece data = piece(Piece::Kind::data);
      data.data = bytes;
      data.length = filled;
      std::lock_guard<std::mutex> guard(mutex_);
      queue_.emplace_back(std::move(data), buffer);
      changed_.notify_all();
    } else {
      giveBack(buffer);
    }
    if (filled < kChunkSize) break;
  }
  push(piece(Piece::Kind::end));
}

int FilePrefetcher::takeBuffer() {
  std::unique_lock<std::mutex> guard(mutex_);
  changed_.wait(guard, [this] { return !freeBuffers_.empty() || stopping_; });
  if (stopping_) return -1;
  const int buffer = freeBuffers_.back();
  freeBuffers_.pop_back();
  return buffer;
}

void FilePrefetcher::giveBack(int buffer) {
  std::lock_guard<std::mutex> guard(mutex_);
  freeBuffers_.push_back(buffer);
}

void FilePrefetcher::push(Piece piece) {
  std::lock_guard<std::mutex> guard(mutex_);
  queue_.emplace_back(std::move(piece), -1);
  changed_.notify_all();
}

bool FilePrefetcher::stopping() {
  std::lock_guard<std::mutex> guard(mutex_);
  return stopping_;
}

}  // namespace tavrin
