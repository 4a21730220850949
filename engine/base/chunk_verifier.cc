/*
 * Writes a file chunk by chunk and hashes what is read back from it, not what was handed in.
 * write() queues each chunk for a reader thread, and finish() drains the queue, joins the thread
 * and returns the digest. The queue, the flags and the stored failure are shared under mutex_, and
 * changed_ signals their changes. The hash and the buffer need no lock, because one thread at a
 * time reads back, in file order.
 */
#include "engine/base/chunk_verifier.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "engine/base/error.h"
#include "engine/base/file_io.h"

namespace tavrin {
namespace {

constexpr std::size_t kDirectAlignment = 4096;

bool sameFile(int a, int b) {
  struct stat first {};
  struct stat second {};
  return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// Opens the file `fd` writes once more, through /proc so that no rename in between can give
// another file; by its name, checked, where /proc is missing.
int openSameFile(const std::string& path, int flags, int fd) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  int opened = ::open(self.c_str(), flags | O_CLOEXEC);
  // Only a missing /proc entry leads to the path. Other errors go to the caller, and readDirect()
  // relies on seeing EINVAL.
  if (opened >= 0 || errno != ENOENT) return opened;
  opened = ::open(path.c_str(), flags | O_CLOEXEC);
  if (opened < 0) return -1;
  if (!sameFile(opened, fd)) {
    ::close(opened);
    // Set after the close, which may change errno itself.
    errno = ESTALE;
    return -1;
  }
  return opened;
}

}  // namespace

ChunkVerifier::ChunkVerifier(int fd, const std::string& path) : writeFd_(fd), path_(path) {
  readFd_ = openSameFile(path_, O_RDONLY, writeFd_);
  if (readFd_ < 0) throw Error::posix(errno);
}

// Chunks still queued are dropped unread. The thread is joined before the descriptors it reads
// from are closed; writeFd_ is left open for its owner.
ChunkVerifier::~ChunkVerifier() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  if (directFd_ >= 0) ::close(directFd_);
  if (readFd_ >= 0) ::close(readFd_);
}

// Keeps the thread from taking further chunks until finish(). Meanwhile write() does not wait, so
// the queue may grow past kChunksAhead.
void ChunkVerifier::hold() {
  std::lock_guard<std::mutex> guard(mutex_);
  held_ = true;
}

void ChunkVerifier::write(const char* data, std::size_t size) {
  rethrowFailure();
  writeAll(writeFd_, std::string_view(data, size));
  // The device starts on this chunk now; the read-back waits for it to finish.
  ::sync_file_range(writeFd_, written_, static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
  // The offset comes from written_, not from the descriptor, so nothing else may move the position
  // of writeFd_.
  const Chunk chunk{written_, size};
  written_ += static_cast<std::int64_t>(size);
  std::unique_lock<std::mutex> guard(mutex_);
  queue_.push_back(chunk);
  // The thread starts when a second chunk is queued, so a file of a single chunk never pays for
  // one.
  if (!thread_.joinable() && queue_.size() > 1) thread_ = std::thread([this] { readBackLoop(); });
  changed_.notify_all();
  if (thread_.joinable())
    changed_.wait(guard, [this] { return held_ || queue_.size() < kChunksAhead || failure_ || stopping_; });
}

std::string ChunkVerifier::finish(const std::function<void(std::int64_t)>& verified) {
  std::unique_lock<std::mutex> guard(mutex_);
  held_ = false;
  changed_.notify_all();
  if (thread_.joinable()) {
    std::int64_t reported = -1;
    // An empty queue is not enough: the last chunk has left it while busy_ is still set.
    while (!failure_ && (busy_ || !queue_.empty())) {
      if (verified && verified_ != reported) {
        reported = verified_;
        guard.unlock();
        verified(reported);
        guard.lock();
        // Progress made while the lock was open has already sent its signal, so the state is
        // tested again before waiting.
        continue;
      }
      changed_.wait(guard);
    }
    stopping_ = true;
    changed_.notify_all();
    guard.unlock();
    thread_.join();
    guard.lock();
  } else {
    // One chunk at most: nothing to overlap, no thread.
    while (!queue_.empty() && !failure_) {
      const Chunk chunk = queue_.front();
      queue_.pop_front();
      guard.unlock();
      try {
        readBack(chunk);
      } catch (...) {
        guard.lock();
        failure_ = std::current_exception();
        break;
      }
      guard.lock();
      verified_ += static_cast<std::int64_t>(chunk.size);
    }
  }
  if (failure_) std::rethrow_exception(failure_);
  const std::int64_t total = verified_;
  guard.unlock();
  if (verified) verified(total);
  return hexDigest(sha_.finish());
}

void ChunkVerifier::readBackLoop() {
  std::unique_lock<std::mutex> guard(mutex_);
  while (true) {
    changed_.wait(guard, [this] { return stopping_ || (!held_ && !queue_.empty()); });
    if (stopping_) return;
    const Chunk chunk = queue_.front();
    queue_.pop_front();
    busy_ = true;
    guard.unlock();
    std::exception_ptr failure;
    try {
      readBack(chunk);
    } catch (...) {
      failure = std::current_exception();
    }
    guard.lock();
    busy_ = false;
    if (failure) {
      // The thread ends here but stays joinable. A waiting write() wakes, and the next write() or
      // finish() throws the failure.
      failure_ = failure;
      changed_.notify_all();
      return;
    }
    verified_ += static_cast<std::int64_t>(chunk.size);
    changed_.notify_all();
  }
}

// The buffer holds kChunkSize bytes, so no chunk may be larger.
void ChunkVerifier::readBack(const Chunk& chunk) {
  if (!buffer_) {
    void* memory = std::aligned_alloc(kDirectAlignment, kChunkSize);
    if (!memory) throw Error::posix(ENOMEM);
    buffer_ = std::unique_ptr<char, void (*)(void*)>(static_cast<char*>(memory), std::free);
  }
  const unsigned flags = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
  // Dirty pages cannot be dropped from the cache, so the chunk must be written out before the
  // advice below can work.
  if (::sync_file_range(readFd_, chunk.offset, static_cast<off_t>(chunk.size), flags) != 0) throw Error::posix(errno);
  ::posix_fadvise(readFd_, chunk.offset, static_cast<off_t>(chunk.size), POSIX_FADV_DONTNEED);
  // With no page left in the cache a plain read has to go to the device. Otherwise a direct read
  // goes around the cache, and a plain one serves where direct reads are refused.
  if (!anyPageCached(chunk) || !readDirect(chunk)) readCached(chunk);
  // Nothing reads the copy again soon; its pages would only crowd out others.
  ::posix_fadvise(readFd_, chunk.offset, static_cast<off_t>(chunk.size), POSIX_FADV_DONTNEED);
}

void ChunkVerifier::readCached(const Chunk& chunk) {
  // Ask for the whole chunk at once, so the device reads it in a few large requests.
  ::posix_fadvise(readFd_, chunk.offset, static_cast<off_t>(chunk.size), POSIX_FADV_WILLNEED);
  const ssize_t got = preadFully(readFd_, buffer_.get(), chunk.size, chunk.offset);
  if (got < 0) throw Error::posix(errno);
  // Only the bytes got are hashed, so a chunk cut short shows in the digest, not as an error.
  sha_.update(buffer_.get(), static_cast<std::size_t>(got));
}

bool ChunkVerifier::readDirect(const Chunk& chunk) {
  if (directRefused_) return false;
  if (directFd_ < 0) {
    directFd_ = openSameFile(path_, O_RDONLY | O_DIRECT, readFd_);
    if (directFd_ < 0) {
      if (errno != EINVAL) throw Error::posix(errno);
      directRefused_ = true;
      return false;
    }
  }
  // Direct reads need aligned lengths: a last chunk of 10000 bytes asks for 12288.
  const std::size_t rounded = (chunk.size + kDirectAlignment - 1) / kDirectAlignment * kDirectAlignment;
  std::size_t filled = 0;
  while (filled < chunk.size) {
    const ssize_t got = preadOnce(directFd_, buffer_.get() + filled, rounded - filled,
                                  chunk.offset + static_cast<std::int64_t>(filled));
    if (got < 0) {
      // Nothing of this chunk is hashed yet, so the plain read can still take all of it. Later
      // chunks skip the attempt.
      if (errno == EINVAL && filled == 0) {
        directRefused_ = true;
        return false;
      }
      throw Error::posix(errno);
    }
    filled += static_cast<std::size_t>(got);
    // Past the end of the file, or a short read that leaves the next one unaligned.
    if (got == 0 || filled % kDirectAlignment != 0) break;
  }
  // The rounded read may run past the chunk; those extra bytes must stay out of the hash.
  sha_.update(buffer_.get(), std::min(filled, chunk.size));
  return true;
}

bool ChunkVerifier::anyPageCached(const Chunk& chunk) {
  if (chunk.size == 0) return false;
  void* map = ::mmap(nullptr, chunk.size, PROT_READ, MAP_SHARED, readFd_, chunk.offset);
  // A file that cannot be mapped cannot be asked: take its pages as cached.
  if (map == MAP_FAILED) return true;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // One byte per page, the last page counted whole: 10000 bytes on 4096-byte pages need 3.
  std::vector<unsigned char> resident((chunk.size + page - 1) / page);
  const bool asked = ::mincore(map, chunk.size, resident.data()) == 0;
  ::munmap(map, chunk.size);
  if (!asked) return true;
  for (const unsigned char pageState : resident)
    if (pageState & 1) return true;
  return false;
}

void ChunkVerifier::rethrowFailure() {
  std::lock_guard<std::mutex> guard(mutex_);
  // The failure is kept, so each later call throws it again.
  if (failure_) std::rethrow_exception(failure_);
}

}  // namespace tavrin
