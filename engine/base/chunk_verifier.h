// Writes a partial file chunk by chunk and verifies it from the device while later chunks are
// still being written. Each chunk, once written, starts its write-out; when it is on the device
// its pages leave the page cache, and it is read back and hashed. A chunk whose pages stayed
// cached (`mincore`) is read with O_DIRECT, so the read-back never sees the cache; only a file
// system that cannot bypass its cache (tmpfs, whose cache is the storage) is read through it.
//
// One object per partial file, used from one thread. From the second chunk on, the read-back
// runs on a thread of its own, at most kChunksAhead chunks behind the writing; a file of one
// chunk is read back on the caller's thread in `finish`.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/base/sha256.h"

namespace tavrin {

class ChunkVerifier {
 public:
  static constexpr std::size_t kChunkSize = 4 * 1024 * 1024;
  // How far the writing may run ahead of the read-back: bytes written but not yet verified
  // stay in the page cache until their turn, so this bounds them, not this process's memory.
  static constexpr std::size_t kChunksAhead = 8;

  // `fd` is the partial file open for writing, used only by `write` (it may be closed once the
  // last chunk is written); `path` names it and is opened again here for the read-back, which
  // must find the same file. Throws Error.
  ChunkVerifier(int fd, const std::string& path);
  // Stops the read-back (after its current chunk) and closes what it opened.
  ~ChunkVerifier();
  ChunkVerifier(const ChunkVerifier&) = delete;
  ChunkVerifier& operator=(const ChunkVerifier&) = delete;

  // Writes the next chunk (every chunk but the last exactly kChunkSize bytes) at the end of
  // what was written, starts its write-out and queues it for the read-back. Throws Error: the
  // write's, or the read-back's first failure.
  void write(const char* data, std::size_t size);

  // Keeps the read-back from starting until `finish`: a test seam that changes bytes between
  // the writing and the verification.
  void hold();

  // Waits until every chunk was read back and returns the digest of the bytes the device gave
  // (64 lower-case hexadecimal digits). `verified`, when set, is called on this thread with
  // the count of bytes read back so far, at least once and last with the whole count. Throws
  // Error: the first failure of the write-out or the read-back.
  std::string finish(const std::function<void(std::int64_t)>& verified);

 private:
  struct Chunk {
    std::int64_t offset;
    std::size_t size;
  };

  void readBackLoop();
  // Puts the chunk on the device, drops its pages and hashes what the device holds. Throws Error.
  void readBack(const Chunk& chunk);
  void readCached(const Chunk& chunk);
  // False when this file system cannot read past its cache.
  bool readDirect(const Chunk& chunk);
  bool anyPageCached(const Chunk& chunk);
  void rethrowFailure();

  int writeFd_;
  std::string path_;
  int readFd_ = -1;
  int directFd_ = -1;  // opened the first time a chunk stays cached
  bool directRefused_ = false;
  std::int64_t written_ = 0;
  std::unique_ptr<char, void (*)(void*)> buffer_{nullptr, nullptr};  // aligned for O_DIRECT
  Sha256 sha_;
  std::thread thread_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Chunk> queue_;     // guarded by mutex_
  bool busy_ = false;           // guarded by mutex_: the read-back thread holds a chunk
  bool held_ = false;           // guarded by mutex_
  bool stopping_ = false;       // guarded by mutex_
  std::int64_t verified_ = 0;   // guarded by mutex_
  std::exception_ptr failure_;  // guarded by mutex_
};

}  // namespace tavrin
