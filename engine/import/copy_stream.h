// One read of a source feeds one or more partial files. Each chunk read is hashed once and
// written into every partial file; each partial file reads its chunk back from its own device
// and compares it byte for byte with the bytes read, still in memory (equal bytes give equal
// digests, so the one digest stands for every copy). A partial file that fails, by an error or a
// difference, fails alone: the others go on.
//
// Writes and read-backs go past the page cache (O_DIRECT) where the file system allows: the
// bytes are copied once more, straight into the device, and the read-back can only see what the
// device holds. A file system that refuses is written through its cache: each chunk is put on
// the device (`sync_file_range`) and its pages dropped before it is read back. The source's
// first two chunks are read through the cache, ahead of their use (the card is asked for them
// before the photo's turn), and their pages dropped once read; the rest past the cache, where
// its file system allows.
//
// One object per source, used from one thread at a time. A source larger than one chunk is
// read on a thread of its own and each partial file written on one and read back on another;
// at most kChunksInFlight chunks are held at a time (their buffers come from, and go back to, a
// shared `ChunkBuffers`, within the caller's `ChunkBudget`). `readThrough` returns once the
// source is read and hashed, its last chunks still being written and read back: the caller
// goes on to the next photo and `finishVerification` waits for them later, from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/base/error.h"
#include "engine/base/io_buffer.h"

namespace tavrin {

// Chunk buffers aligned for O_DIRECT, kept for reuse: photo after photo takes no new memory.
// Thread-safe.
class ChunkBuffers {
 public:
  static constexpr std::size_t kChunkSize = 4 * 1024 * 1024;
  // Buffers kept free for the next copy; more go back to the system.
  static constexpr std::size_t kMostKept = 8;
  using Buffer = IoBuffer;

  // The process's: every job's engine copies with the same few buffers.
  static ChunkBuffers& shared();

  // A free buffer, or a new one. Throws Error (no memory).
  Buffer take();
  void giveBack(Buffer buffer);

 private:
  std::mutex mutex_;
  std::vector<Buffer> free_;  // guarded by mutex_
};

// How many chunk buffers one job's streams hold at once, together: a stream whose read-back
// still runs while the next photo is read shares the job's memory with it. Thread-safe.
class ChunkBudget {
 public:
  explicit ChunkBudget(std::size_t buffers) : left_(buffers) {}
  // Waits for a buffer's share; `stopping` is asked every few milliseconds meanwhile, and true
  // gives up (false then).
  bool acquire(const std::function<bool()>& stopping = {});
  void release();

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  std::size_t left_;  // guarded by mutex_
};

// A partial file to write: `fd` open for writing (read and write where possible), `path` its
// name; the stream opens it once more (through /proc, never another file) for its own use.
struct StreamTarget {
  int fd = -1;
  std::string path;
};

// How one partial file came out.
struct StreamTargetResult {
  bool matched = false;          // every byte read back equalled the byte read from the source
  std::optional<Error> failure;  // a write or read-back error; absent on a plain difference
};

// What the source gave.
struct StreamedSource {
  std::int64_t bytes = 0;  // read from the source (more than expected: the reading stopped there)
  std::string sha256;      // of those bytes, 64 lower-case hexadecimal digits
};

struct StreamCallbacks {
  // Bytes read, hashed and handed to the partial files so far (the last call has them all).
  std::function<void(std::int64_t)> copied;
  // After the source's last byte: bytes read back and compared by every partial file still
  // going, at least once and last with the whole count.
  std::function<void(std::int64_t)> verified;
  // Asked between two chunks of a source larger than one chunk; true ends the stream.
  std::function<bool()> stopRequested;
  // Called on the caller's thread about every 100 ms while a source of several chunks keeps it
  // waiting for its next chunk (a slow or stuck card).
  std::function<void()> waiting;
  // A test seam: with it, every chunk is written first, then this runs, then the read-backs.
  std::function<void()> beforeReadBack;
};

class CopyStream {
 public:
  static constexpr std::size_t kChunkSize = ChunkBuffers::kChunkSize;
  // Where the source is read past the cache: what comes before may be in it already, read ahead.
  static constexpr std::size_t kDirectReadsFrom = 2 * kChunkSize;
  // Chunks held at once: the source read ahead of the writing, the writing ahead of the
  // read-back. Bounds this process's memory (kChunksInFlight × 4 MiB), whatever the file.
  static constexpr std::size_t kChunksInFlight = 6;

  // Thrown by `run` when `stopRequested` said so; nothing more is read or written.
  struct Stopped {};

  // `sourceFd` is read from its start (a source opened in the caller; `expectedBytes` its size
  // when opened: reading stops past it). Throws Error when a partial file cannot be opened again.
  // With `budget`, every buffer the stream holds is counted there (waiting for a share while
  // the job's earlier streams still hold them); it must outlive the stream.
  CopyStream(ChunkBuffers& buffers, int sourceFd, std::int64_t expectedBytes, std::vector<StreamTarget> targets,
             ChunkBudget* budget = nullptr);
  // Bytes in memory instead of a source file.
  CopyStream(ChunkBuffers& buffers, std::string_view bytes, std::vector<StreamTarget> targets,
             ChunkBudget* budget = nullptr);
  ~CopyStream();
  CopyStream(const CopyStream&) = delete;
  CopyStream& operator=(const CopyStream&) = delete;

  // Streams the whole source into every partial file. Throws Error when the source cannot be
  // read (every partial file then counts as failed), Stopped on a stop. The results of the
  // partial files follow with `result`. A partial file that matched holds exactly the source's
  // bytes; its modification date and its flush are the caller's.
  StreamedSource run(const StreamCallbacks& callbacks);
  // The same in two steps: the source read, hashed and handed to the partial files (throws as
  // `run`; the source's descriptor is no longer used once it returns, and the partial files'
  // must stay open until `finishVerification` returned); then, from any one thread at a time,
  // the wait for their read-backs. `callbacks` must outlive `readThrough` only; the stream
  // itself must outlive both calls.
  StreamedSource readThrough(const StreamCallbacks& callbacks);
  void finishVerification();
  const StreamTargetResult& result(std::size_t target) const { return targets_[target].result; }

 private:
  struct Target {
    int writeFd = -1;  // the caller's
    int ownFd = -1;    // opened here: O_DIRECT for writing and reading back, else for reading back
    bool direct = false;
    std::size_t writtenChunks = 0;  // guarded by mutex_
    std::size_t done = 0;           // chunks written, read back and compared; guarded by mutex_
    bool failed = false;            // guarded by mutex_
    // The chunk each of its threads is working on, SIZE_MAX when none; guarded by mutex_. A
    // failed target's other thread may still be on a chunk, which must stay until it is done.
    std::size_t writing = SIZE_MAX;
    std::size_t checking = SIZE_MAX;
    StreamTargetResult result;  // written by the one of its threads that failed first
    ChunkBuffers::Buffer readBack;
    std::thread writer;
    std::thread checker;
  };
  struct Chunk {
    ChunkBuffers::Buffer buffer;
    std::int64_t offset = 0;
    std::size_t size = 0;
  };

  // The next chunk of the source into `chunk` (size 0 at its end). Throws Error.
  void readSource(Chunk& chunk, bool dropRead);
  // The same from the source's descriptor: its size (less than a chunk at its end). Throws Error.
  std::size_t readSourceChunk(char* into, bool dropRead);
  // From here on the source is read through the cache, with the kernel's read-ahead.
  void readRestThroughCache();
  // A source of several chunks waits for its reader: the pages it read are dropped by the
  // hashing, off the reader's way.
  bool hasherDropsRead() const { return sourceFd_ >= 0 && expectedBytes_ >= static_cast<std::int64_t>(kChunkSize); }
  // Writes the chunk into the target's file; reads it back and compares. Throw Error.
  void write(Target& target, const Chunk& chunk);
  bool readBackMatches(Target& target, const Chunk& chunk);
  // Either step, a failure or a difference kept as the target's result: false then.
  bool attempt(Target& target, const Chunk& chunk, bool writing, bool checking);

  StreamedSource runInline(const StreamCallbacks& callbacks);
  StreamedSource hashThreaded(const StreamCallbacks& callbacks);
  // Waits for the read-backs of a threaded stream, telling `verified` (may be empty).
  void awaitReadBacks(const std::function<void(std::int64_t)>& tellVerified);
  void readLoop();
  // A buffer within the budget; null when the stream stops meanwhile. Throws Error (no memory).
  ChunkBuffers::Buffer takeBuffer(bool waitForStop);
  void giveBuffer(ChunkBuffers::Buffer& buffer);
  // A partial file's two threads: the writing runs ahead of the read-back.
  void writeLoop(Target& target);
  void checkLoop(Target& target);
  void checkChunks(Target& target);
  // Records a failure of the target's (the first one counts). Called with mutex_ held.
  void failTarget(Target& target, StreamTargetResult& failure);
  // Gives back the buffers of chunks every party is done with. Called with mutex_ held.
  void releaseDone();
  bool anyTargetGoing();  // called with mutex_ held
  void stopThreads();

  ChunkBuffers& buffers_;
  ChunkBudget* budget_ = nullptr;
  int sourceFd_ = -1;
  std::string_view bytes_;  // the source in memory when sourceFd_ is -1
  std::int64_t expectedBytes_ = 0;
  std::int64_t read_ = 0;
  // How the source's descriptor reads: its start through the cache, then past it; through the
  // cache throughout where its file system refuses.
  enum class SourceReading { start, direct, cached };
  SourceReading sourceReading_ = SourceReading::start;
  std::int64_t hashedBytes_ = 0;
  bool threaded_ = false;
  std::mutex finishing_;               // one `finishVerification` at a time
  bool verificationFinished_ = false;  // guarded by finishing_
  std::vector<Target> targets_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Chunk> chunks_;           // guarded by mutex_ (elements stay put); released ones keep no buffer
  std::size_t hashed_ = 0;             // guarded by mutex_
  std::size_t released_ = 0;           // guarded by mutex_
  bool sourceEnded_ = false;           // guarded by mutex_
  std::exception_ptr sourceFailure_;   // guarded by mutex_
  std::atomic<bool> stopping_{false};  // set with mutex_ held
  std::thread reader_;
};

}  // namespace tavrin
