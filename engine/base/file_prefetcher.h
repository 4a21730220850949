// Reads a list of files one after another, chunk by chunk, on a thread of its own, so that the
// device reads the next chunk (and the next file) while the caller hashes this one: a
// verification then costs the slower of reading and hashing, not their sum.
//
// Each file is opened read only, never through a symbolic link, never waiting on a FIFO and
// without writing its access time where the kernel allows. It is read with O_DIRECT, past the
// page cache; where the file system refuses that, its cached pages are dropped before it is
// read and as it is read. Either way the bytes come from the device, and a whole disk read once
// leaves the cache as it found it.
//
// The caller takes pieces in order with `next`, from one thread. At most kBuffers chunks are
// held at a time, whatever the files' sizes. Several prefetchers may share one list and one
// claim counter: each file is then read by the first to claim it, and the files are read and
// hashed side by side, one per processor.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/error.h"
#include "engine/base/io_buffer.h"

namespace tavrin {

class FilePrefetcher {
 public:
  static constexpr std::size_t kChunkSize = 2 * 1024 * 1024;
  static constexpr std::size_t kBuffers = 3;

  struct Piece {
    enum class Kind {
      opened,   // `size` is the file's size; data pieces and `end` (or `failed`) follow
      data,     // `data` and `length` hold the file's next bytes
      end,      // every byte of the file was given
      missing,  // no such file, or not a regular file
      failed,   // `error` says why; nothing more of this file follows
    };
    Kind kind = Kind::missing;
    std::size_t file = 0;  // index into the paths given
    std::int64_t size = 0;
    const char* data = nullptr;
    std::size_t length = 0;
    std::optional<Error> error;
  };

  // `paths` and `claims` (the index of the next file to read, shared by the prefetchers of
  // one list) must outlive the prefetcher.
  FilePrefetcher(const std::vector<std::string>& paths, std::atomic<std::size_t>& claims);
  // Stops the reading (after the chunk being read) and waits for its thread.
  ~FilePrefetcher();
  FilePrefetcher(const FilePrefetcher&) = delete;
  FilePrefetcher& operator=(const FilePrefetcher&) = delete;

  // The next piece, blocking until it is read; nothing after the last file's last piece. The
  // bytes of a data piece stay valid until the next call.
  std::optional<Piece> next();

 private:
  void readLoop();
  void readFile(std::size_t index);
  // Waits for a free buffer; -1 when stopping.
  int takeBuffer();
  void giveBack(int buffer);
  void push(Piece piece);
  bool stopping();

  const std::vector<std::string>& paths_;
  std::atomic<std::size_t>& claims_;
  std::vector<IoBuffer> buffers_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<Piece, int>> queue_;  // guarded by mutex_; a data piece's buffer, else -1
  std::vector<int> freeBuffers_;             // guarded by mutex_
  int lentBuffer_ = -1;                      // guarded by mutex_: the caller's last data piece
  bool finished_ = false;                    // guarded by mutex_
  bool stopping_ = false;                    // guarded by mutex_

  std::thread thread_;  // last: starts once everything above exists
};

}  // namespace tavrin
