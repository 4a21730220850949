#include "engine/import/copy_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "engine/base/file_io.h"
#include "engine/base/io_hints.h"
#include "engine/base/sha256.h"

namespace tavrin {
namespace {

constexpr std::size_t kDirectAlignment = 4096;

std::size_t roundedUp(std::size_t size) { return (size + kDirectAlignment - 1) / kDirectAlignment * kDirectAlignment; }

bool sameFile(int a, int b) {
  struct stat first {};
  struct stat second {};
  return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

// Opens the file `fd` is open on once more, through /proc so that no rename in between can give
// another file; by its name, checked, where /proc is missing (and `path` is given).
int openSameFile(const std::string& path, int flags, int fd) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  int opened = ::open(self.c_str(), flags | O_CLOEXEC);
  if (opened >= 0 || errno != ENOENT || path.empty()) return opened;
  opened = ::open(path.c_str(), flags | O_CLOEXEC);
  if (opened < 0) return -1;
  if (!sameFile(opened, fd)) {
    ::close(opened);
    errno = ESTALE;
    return -1;
  }
  return opened;
}

// Reads up to `size` bytes at `offset` with O_DIRECT: fewer only at the end of the file (a read
// that ends off the alignment is the end). -1 with errno set.
ssize_t preadDirect(int fd, char* buffer, std::size_t size, std::int64_t offset) {
  const std::size_t rounded = roundedUp(size);
  std::size_t filled = 0;
  while (filled < size) {
    const ssize_t got = preadOnce(fd, buffer + filled, rounded - filled, offset + static_cast<std::int64_t>(filled));
    if (got < 0) return -1;
    filled += static_cast<std::size_t>(got);
    if (got == 0 || filled % kDirectAlignment != 0) break;
  }
  return static_cast<ssize_t>(std::min(filled, size));
}

// What a step of a partial file threw, as the error that file fails with.
template <typename Step>
std::optional<Error> failureOf(Step&& step) {
  try {
    step();
  } catch (const Error& error) {
    return error;
  } catch (const std::exception& error) {
    return Error::tavrin(error.what());
  }
  return std::nullopt;
}

}  // namespace

ChunkBuffers::Buffer ChunkBuffers::take() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!free_.empty()) {
      Buffer buffer = std::move(free_.back());
      free_.pop_back();
      return buffer;
    }
  }
  // Mapped, not allocated: a buffer given back goes back to the system at once, whichever
  // thread took it (a job's engine and its buffers live for one job).
  return mapIoBuffer(kChunkSize);
}

void ChunkBuffers::giveBack(Buffer buffer) {
  if (!buffer) return;
  std::lock_guard<std::mutex> guard(mutex_);
  if (free_.size() < kMostKept) free_.push_back(std::move(buffer));
}

ChunkBuffers& ChunkBuffers::shared() {
  static ChunkBuffers buffers;
  return buffers;
}

bool ChunkBudget::acquire(const std::function<bool()>& stopping) {
  std::unique_lock<std::mutex> guard(mutex_);
  while (left_ == 0) {
    if (!stopping) {
      released_.wait(guard);
      continue;
    }
    released_.wait_for(guard, std::chrono::milliseconds(10));
    if (left_ == 0 && stopping()) return false;
  }
  left_ -= 1;
  return true;
}

void ChunkBudget::release() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    left_ += 1;
  }
  released_.notify_all();
}

CopyStream::CopyStream(ChunkBuffers& buffers, int sourceFd, std::int64_t expectedBytes,
                       std::vector<StreamTarget> targets, ChunkBudget* budget)
    : buffers_(buffers), budget_(budget), sourceFd_(sourceFd), expectedBytes_(expectedBytes), targets_(targets.size()) {
  for (std::size_t index = 0; index < targets.size(); ++index) {
    Target& target = targets_[index];
    target.writeFd = targets[index].fd;
    target.ownFd = openSameFile(targets[index].path, O_RDWR | O_DIRECT, target.writeFd);
    target.direct = target.ownFd >= 0;
    if (!target.direct) {
      if (errno != EINVAL) throw Error::posix(errno);
      target.ownFd = openSameFile(targets[index].path, O_RDONLY, target.writeFd);
      if (target.ownFd < 0) throw Error::posix(errno);
    }
  }
  // Each read-back's buffer before any chunk's: a stream that holds chunks can then always
  // finish them, and give them back, without waiting for the budget.
  for (Target& target : targets_) target.readBack = takeBuffer(false);
}

CopyStream::CopyStream(ChunkBuffers& buffers, std::string_view bytes, std::vector<StreamTarget> targets,
                       ChunkBudget* budget)
    : CopyStream(buffers, -1, static_cast<std::int64_t>(bytes.size()), std::move(targets), budget) {
  bytes_ = bytes;
}

CopyStream::~CopyStream() {
  stopThreads();
  for (Target& target : targets_)
    if (target.ownFd >= 0) ::close(target.ownFd);
  for (Chunk& chunk : chunks_) giveBuffer(chunk.buffer);
}

ChunkBuffers::Buffer CopyStream::takeBuffer(bool waitForStop) {
  if (budget_ && !budget_->acquire(waitForStop ? std::function<bool()>([this] { return stopping_.load(); })
                                               : std::function<bool()>()))
    return {};
  try {
    return buffers_.take();
  } catch (...) {
    if (budget_) budget_->release();
    throw;
  }
}

void CopyStream::giveBuffer(ChunkBuffers::Buffer& buffer) {
  if (!buffer) return;
  buffers_.giveBack(std::move(buffer));
  if (budget_) budget_->release();
}

void CopyStream::readSource(Chunk& chunk, bool dropRead) {
  chunk.offset = read_;
  char* into = chunk.buffer.get();
  if (sourceFd_ < 0) {
    chunk.size = std::min(kChunkSize, bytes_.size() - static_cast<std::size_t>(read_));
    std::memcpy(into, bytes_.data() + read_, chunk.size);
  } else {
    chunk.size = readSourceChunk(into, dropRead);
  }
  // A direct write of the last chunk covers whole blocks; the file is cut to size after it.
  std::memset(into + chunk.size, 0, roundedUp(chunk.size) - chunk.size);
  read_ += static_cast<std::int64_t>(chunk.size);
}

std::size_t CopyStream::readSourceChunk(char* into, bool dropRead) {
  if (sourceReading_ == SourceReading::start && read_ >= static_cast<std::int64_t>(kDirectReadsFrom)) {
    // The rest past the cache: one copy less, straight from the device into the buffer, in
    // requests as large as a chunk.
    if (setDirectIo(sourceFd_, true))
      sourceReading_ = SourceReading::direct;
    else
      readRestThroughCache();
  }
  if (sourceReading_ == SourceReading::direct) {
    const ssize_t got = preadDirect(sourceFd_, into, kChunkSize, read_);
    if (got >= 0) return static_cast<std::size_t>(got);
    // Refused after all: the rest goes through the cache, from this chunk on.
    if (errno != EINVAL || !setDirectIo(sourceFd_, false)) throw Error::posix(errno);
    readRestThroughCache();
  }
  // The start of a photo is read through the cache, asked for ahead: the card is asked for it
  // early (while the photo before is written, and here), so a small photo does not wait for
  // the card's round trip. What was read leaves the cache at once (here, or once hashed where
  // `dropRead` is false); nothing reads it from there again.
  if (read_ == 0) {
    // The kernel's own read-ahead would run on past the start into what is read directly, and
    // the card would give those bytes twice: only the start is asked for.
    if (expectedBytes_ > static_cast<std::int64_t>(kDirectReadsFrom))
      ::posix_fadvise(sourceFd_, 0, 0, POSIX_FADV_RANDOM);
    readAhead(sourceFd_, 0, kDirectReadsFrom);
  }
  const ssize_t got = preadFully(sourceFd_, into, kChunkSize, read_);
  // Read through the cache throughout: two chunks ahead.
  if (got == static_cast<ssize_t>(kChunkSize) && sourceReading_ == SourceReading::cached)
    readAhead(sourceFd_, read_ + got + static_cast<std::int64_t>(kChunkSize), kChunkSize);
  if (got > 0 && dropRead) ::posix_fadvise(sourceFd_, read_, got, POSIX_FADV_DONTNEED);
  if (got < 0) throw Error::posix(errno);
  return static_cast<std::size_t>(got);
}

void CopyStream::readRestThroughCache() {
  sourceReading_ = SourceReading::cached;
  ::posix_fadvise(sourceFd_, 0, 0, POSIX_FADV_NORMAL);
}

void CopyStream::write(Target& target, const Chunk& chunk) {
  if (!target.direct) {
    writeAll(target.writeFd, std::string_view(chunk.buffer.get(), chunk.size));
    // On the device before it is read back, and its pages gone so that the read reaches it.
    const unsigned flags = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    if (::sync_file_range(target.ownFd, chunk.offset, static_cast<off_t>(chunk.size), flags) != 0)
      throw Error::posix(errno);
    ::posix_fadvise(target.ownFd, chunk.offset, static_cast<off_t>(chunk.size), POSIX_FADV_DONTNEED);
    return;
  }
  const std::size_t length = roundedUp(chunk.size);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t wrote = ::pwrite(target.ownFd, chunk.buffer.get() + done, length - done,
                                   chunk.offset + static_cast<std::int64_t>(done));
    if (wrote < 0) {
      if (errno == EINTR) continue;
      throw Error::posix(errno);
    }
    if (wrote == 0) throw Error::posix(ENOSPC);
    done += static_cast<std::size_t>(wrote);
  }
  // A direct write of the last chunk covers whole blocks; the file is cut to size after it.
  const std::int64_t end = chunk.offset + static_cast<std::int64_t>(chunk.size);
  if (length != chunk.size && ::ftruncate(target.ownFd, end) != 0) throw Error::posix(errno);
}

bool CopyStream::readBackMatches(Target& target, const Chunk& chunk) {
  // Taken when the stream was made; given back only once the checking is over.
  char* into = target.readBack.get();
  const ssize_t got = target.direct ? preadDirect(target.ownFd, into, chunk.size, chunk.offset)
                                    : preadFully(target.ownFd, into, chunk.size, chunk.offset);
  if (got < 0) throw Error::posix(errno);
  // Nothing reads the copy again soon; its pages would only crowd out others.
  if (!target.direct) ::posix_fadvise(target.ownFd, chunk.offset, static_cast<off_t>(chunk.size), POSIX_FADV_DONTNEED);
  return static_cast<std::size_t>(got) == chunk.size && std::memcmp(into, chunk.buffer.get(), chunk.size) == 0;
}

bool CopyStream::attempt(Target& target, const Chunk& chunk, bool writing, bool checking) {
  bool matches = false;
  target.result.failure = failureOf([&] {
    if (writing) write(target, chunk);
    matches = !checking || readBackMatches(target, chunk);
  });
  return matches && !target.result.failure;
}

StreamedSource CopyStream::run(const StreamCallbacks& callbacks) {
  // One chunk has nothing to overlap; the seam wants every chunk written before any read-back.
  threaded_ = expectedBytes_ >= static_cast<std::int64_t>(kChunkSize) && !callbacks.beforeReadBack;
  const StreamedSource source = threaded_ ? hashThreaded(callbacks) : runInline(callbacks);
  // The read-backs with their progress; `finishVerification` then finds the threads ended.
  if (threaded_) awaitReadBacks(callbacks.verified);
  finishVerification();
  return source;
}

StreamedSource CopyStream::readThrough(const StreamCallbacks& callbacks) {
  // Even a photo of one chunk is written and read back on threads of its own: the caller reads
  // the next photo meanwhile.
  threaded_ = !callbacks.beforeReadBack;
  return threaded_ ? hashThreaded(callbacks) : runInline(callbacks);
}

void CopyStream::finishVerification() {
  std::lock_guard<std::mutex> guard(finishing_);
  if (verificationFinished_) return;
  if (threaded_) awaitReadBacks({});
  for (Target& target : targets_) target.result.matched = !target.failed && target.done == chunks_.size();
  verificationFinished_ = true;
}

StreamedSource CopyStream::runInline(const StreamCallbacks& callbacks) {
  Sha256 sha;
  const bool held = static_cast<bool>(callbacks.beforeReadBack);
  while (read_ <= expectedBytes_) {
    Chunk& chunk = chunks_.emplace_back();
    chunk.buffer = takeBuffer(false);
    readSource(chunk, true);
    if (chunk.size == 0) {
      giveBuffer(chunk.buffer);
      chunks_.pop_back();
      break;
    }
    {
      // The digest is made while the device writes and gives the chunk back.
      std::thread hashing([&sha, &chunk] { sha.update(chunk.buffer.get(), chunk.size); });
      for (Target& target : targets_)
        if (!target.failed) target.failed = !attempt(target, chunk, true, !held);
      hashing.join();
    }
    if (!held) {
      for (Target& target : targets_)
        if (!target.failed) target.done += 1;
      giveBuffer(chunk.buffer);
    }
    if (callbacks.copied) callbacks.copied(read_);
    if (chunk.size < kChunkSize) break;
    if (callbacks.stopRequested && callbacks.stopRequested()) throw Stopped{};
  }
  if (held) {
    callbacks.beforeReadBack();
    for (Chunk& chunk : chunks_) {
      for (Target& target : targets_) {
        if (target.failed) continue;
        target.failed = !attempt(target, chunk, false, true);
        if (!target.failed) target.done += 1;
      }
      giveBuffer(chunk.buffer);
    }
  }
  if (callbacks.verified) callbacks.verified(read_);
  return {read_, hexDigest(sha.finish())};
}

StreamedSource CopyStream::hashThreaded(const StreamCallbacks& callbacks) {
  reader_ = std::thread([this] { readLoop(); });
  for (Target& target : targets_) {
    target.writer = std::thread([this, &target] { writeLoop(target); });
    target.checker = std::thread([this, &target] { checkLoop(target); });
  }
  Sha256 sha;
  std::int64_t& hashedBytes = hashedBytes_;
  std::unique_lock<std::mutex> guard(mutex_);
  for (std::size_t index = 0;; ++index) {
    while (!changed_.wait_for(guard, std::chrono::milliseconds(100),
                              [&] { return chunks_.size() > index || sourceEnded_; })) {
      if (!callbacks.waiting) continue;
      guard.unlock();
      callbacks.waiting();
      guard.lock();
    }
    if (chunks_.size() <= index) break;
    const Chunk& chunk = chunks_[index];
    guard.unlock();
    sha.update(chunk.buffer.get(), chunk.size);
    if (hasherDropsRead())
      ::posix_fadvise(sourceFd_, chunk.offset, static_cast<off_t>(chunk.size), POSIX_FADV_DONTNEED);
    hashedBytes += static_cast<std::int64_t>(chunk.size);
    if (callbacks.copied) callbacks.copied(hashedBytes);
    const bool stop = callbacks.stopRequested && callbacks.stopRequested();
    guard.lock();
    hashed_ = index + 1;
    releaseDone();
    changed_.notify_all();
    if (stop) {
      guard.unlock();
      stopThreads();
      throw Stopped{};
    }
    // Every copy failed: nothing more to read for.
    if (!anyTargetGoing()) break;
  }
  if (sourceFailure_ || !anyTargetGoing()) {
    const std::exception_ptr failure = sourceFailure_;
    guard.unlock();
    stopThreads();
    if (failure) std::rethrow_exception(failure);
    return {hashedBytes, hexDigest(sha.finish())};
  }
  // The reader has read its last chunk; the source is no longer used.
  guard.unlock();
  if (reader_.joinable()) reader_.join();
  return {hashedBytes, hexDigest(sha.finish())};
}

void CopyStream::awaitReadBacks(const std::function<void(std::int64_t)>& tellVerified) {
  // Stopped with the source: nothing is left to wait for.
  if (stopping_) return;
  const std::int64_t hashedBytes = hashedBytes_;
  std::unique_lock<std::mutex> guard(mutex_);
  // The source is read and hashed; what is left is the last chunks' read-back.
  const auto verifiedBytes = [&] {
    std::size_t least = chunks_.size();
    for (const Target& target : targets_)
      if (!target.failed) least = std::min(least, target.done);
    return std::min(static_cast<std::int64_t>(least * kChunkSize), hashedBytes);
  };
  std::int64_t reported = -1;
  while (true) {
    const std::int64_t verified = verifiedBytes();
    const bool finished = std::all_of(targets_.begin(), targets_.end(), [&](const Target& target) {
      return target.failed || target.done == chunks_.size();
    });
    if (verified != reported && tellVerified && !finished) {
      reported = verified;
      guard.unlock();
      tellVerified(verified);
      guard.lock();
      continue;
    }
    if (finished) break;
    changed_.wait(guard);
  }
  guard.unlock();
  stopThreads();
  if (tellVerified) tellVerified(hashedBytes);
}

void CopyStream::readLoop() {
  std::unique_lock<std::mutex> guard(mutex_);
  while (true) {
    changed_.wait(guard, [this] { return stopping_ || chunks_.size() - released_ < kChunksInFlight; });
    if (stopping_) return;
    guard.unlock();
    Chunk chunk;
    std::exception_ptr failure;
    try {
      chunk.buffer = takeBuffer(true);
      if (chunk.buffer) readSource(chunk, !hasherDropsRead());
    } catch (...) {
      failure = std::current_exception();
    }
    guard.lock();
    if (!chunk.buffer && !failure) return;  // stopped while waiting for the budget
    const bool last = failure || chunk.size < kChunkSize || read_ > expectedBytes_;
    if (failure)
      sourceFailure_ = failure;
    else if (chunk.size > 0)
      chunks_.push_back(std::move(chunk));
    giveBuffer(chunk.buffer);
    sourceEnded_ = last;
    changed_.notify_all();
    if (last) return;
  }
}

void CopyStream::failTarget(Target& target, StreamTargetResult& failure) {
  if (target.failed) return;
  target.failed = true;
  target.result.failure = std::move(failure.failure);
}

void CopyStream::writeLoop(Target& target) {
  std::unique_lock<std::mutex> guard(mutex_);
  for (std::size_t index = 0;; ++index) {
    changed_.wait(guard, [&] { return stopping_ || target.failed || chunks_.size() > index || sourceEnded_; });
    if (stopping_ || target.failed || chunks_.size() <= index) return;
    const Chunk& chunk = chunks_[index];
    target.writing = index;
    guard.unlock();
    StreamTargetResult failure;
    failure.failure = failureOf([&] { write(target, chunk); });
    guard.lock();
    target.writing = SIZE_MAX;
    if (failure.failure) {
      failTarget(target, failure);
      releaseDone();
      changed_.notify_all();
      return;
    }
    target.writtenChunks = index + 1;
    releaseDone();
    changed_.notify_all();
  }
}

void CopyStream::checkLoop(Target& target) {
  checkChunks(target);
  // Done with its last chunk: the budget's share goes to the job's next stream at once.
  giveBuffer(target.readBack);
}

void CopyStream::checkChunks(Target& target) {
  std::unique_lock<std::mutex> guard(mutex_);
  for (std::size_t index = 0;; ++index) {
    changed_.wait(guard, [&] {
      return stopping_ || target.failed || target.writtenChunks > index || (sourceEnded_ && chunks_.size() <= index);
    });
    if (stopping_ || target.failed || target.writtenChunks <= index) return;
    const Chunk& chunk = chunks_[index];
    target.checking = index;
    guard.unlock();
    StreamTargetResult failure;
    bool matches = false;
    failure.failure = failureOf([&] { matches = readBackMatches(target, chunk); });
    guard.lock();
    target.checking = SIZE_MAX;
    if (!matches) {
      failTarget(target, failure);
    } else {
      target.done = index + 1;
    }
    releaseDone();
    changed_.notify_all();
    if (!matches) return;
  }
}

void CopyStream::releaseDone() {
  std::size_t done = hashed_;
  for (const Target& target : targets_)
    done = std::min(done, target.failed ? std::min(target.writing, target.checking) : target.done);
  for (; released_ < done; ++released_) giveBuffer(chunks_[released_].buffer);
}

bool CopyStream::anyTargetGoing() {
  return std::any_of(targets_.begin(), targets_.end(), [](const Target& target) { return !target.failed; });
}

void CopyStream::stopThreads() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (reader_.joinable()) reader_.join();
  for (Target& target : targets_) {
    if (target.writer.joinable()) target.writer.join();
    if (target.checker.joinable()) target.checker.join();
  }
  for (Target& target : targets_) giveBuffer(target.readBack);
}

}  // namespace tavrin
