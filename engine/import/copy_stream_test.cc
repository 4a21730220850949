#include "engine/import/copy_stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/base/sha256.h"
#include "tests/fault_fs/fault_fs_control.h"
#include "tests/support/temp_folder.h"

namespace tavrin {
namespace {

using testing::contentsOf;
using testing::FaultFs;
using testing::patternedBytes;
using testing::TempFolder;

// Partial files for a stream: created, open for reading and writing, closed at the end.
class Partials {
 public:
  explicit Partials(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      EXPECT_GE(fd, 0) << path;
      targets.push_back({fd, path});
    }
  }
  ~Partials() {
    for (const StreamTarget& target : targets) ::close(target.fd);
  }
  std::vector<StreamTarget> targets;
};

class Source {
 public:
  explicit Source(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) { EXPECT_GE(fd, 0); }
  ~Source() { ::close(fd); }
  int fd;
};

// Every size around the chunk boundaries reaches every partial file whole, from a file or from
// memory, with the one digest of the bytes read and progress that ends at the whole count.
TEST(CopyStream, EverySizeReachesEveryPartialFileWhole) {
  TempFolder temp;
  ChunkBuffers buffers;
  const std::size_t chunk = CopyStream::kChunkSize;
  const struct {
    const char* name;
    std::size_t size;
  } cases[] = {
      {"empty", 0},
      {"one byte", 1},
      {"one block", 4096},
      {"less than a chunk", 300001},
      {"one chunk", chunk},
      {"a chunk and a byte", chunk + 1},
      {"the start read ahead and a byte past it", CopyStream::kDirectReadsFrom + 1},
      {"past the start, ending on a block", CopyStream::kDirectReadsFrom + chunk + 8192},
      {"many chunks, more than are held at once", 9 * chunk + 4097},
  };
  unsigned seed = 0;
  for (const auto& c : cases) {
    for (const bool fromMemory : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (fromMemory ? ", from memory" : ", from a file"));
      const std::string bytes = patternedBytes(++seed, c.size);
      const std::string source = temp.write("card/" + std::to_string(seed), bytes);
      Partials partials({temp.at("a-" + std::to_string(seed)), temp.at("b-" + std::to_string(seed))});
      Source opened(source);
      std::int64_t copied = -1;
      std::int64_t verified = -1;
      StreamCallbacks callbacks;
      callbacks.copied = [&](std::int64_t bytes) { copied = bytes; };
      callbacks.verified = [&](std::int64_t bytes) {
        EXPECT_GE(bytes, verified);
        verified = bytes;
      };
      StreamedSource streamed;
      if (fromMemory) {
        CopyStream stream(buffers, bytes, partials.targets);
        streamed = stream.run(callbacks);
        EXPECT_TRUE(stream.result(0).matched && stream.result(1).matched);
      } else {
        CopyStream stream(buffers, opened.fd, static_cast<std::int64_t>(c.size), partials.targets);
        streamed = stream.run(callbacks);
        EXPECT_TRUE(stream.result(0).matched && stream.result(1).matched);
      }
      EXPECT_EQ(streamed.bytes, static_cast<std::int64_t>(c.size));
      EXPECT_EQ(streamed.sha256, sha256Hex(bytes));
      if (c.size > 0) {
        EXPECT_EQ(copied, static_cast<std::int64_t>(c.size));
      }
      EXPECT_EQ(verified, static_cast<std::int64_t>(c.size));
      for (const StreamTarget& target : partials.targets) EXPECT_EQ(contentsOf(target.path), bytes);
    }
  }
}

// A photo's read-back runs on while the next photo is read, both within one job's budget. At
// the least a stream can run with (a read-back buffer and one chunk per stream) neither waits
// for the other for ever: a stream holds its read-back buffer before its first chunk.
TEST(CopyStream, StreamsOfOneBudgetFinishTogetherAtItsLeast) {
  TempFolder temp;
  ChunkBuffers buffers;
  ChunkBudget budget(2);
  const std::size_t size = 3 * CopyStream::kChunkSize + 1;
  const std::string first = patternedBytes(7, size);
  const std::string second = patternedBytes(8, size);
  Source firstSource(temp.write("card/first", first));
  Source secondSource(temp.write("card/second", second));
  Partials firstPartial({temp.at("first")});
  Partials secondPartial({temp.at("second")});

  CopyStream lingering(buffers, firstSource.fd, static_cast<std::int64_t>(size), firstPartial.targets, &budget);
  EXPECT_EQ(lingering.readThrough({}).sha256, sha256Hex(first));
  // Its last read-back may still run; the next stream waits for the budget's shares it gives back.
  CopyStream next(buffers, secondSource.fd, static_cast<std::int64_t>(size), secondPartial.targets, &budget);
  EXPECT_EQ(next.run({}).sha256, sha256Hex(second));
  lingering.finishVerification();
  EXPECT_TRUE(lingering.result(0).matched);
  EXPECT_TRUE(next.result(0).matched);
  EXPECT_EQ(contentsOf(firstPartial.targets[0].path), first);
  EXPECT_EQ(contentsOf(secondPartial.targets[0].path), second);
  // Every share came back.
  EXPECT_TRUE(budget.acquire() && budget.acquire());
}

// One partial file on a disk that stores its bytes wrongly, or fails its writes, fails alone:
// the other, read from the same single pass, matches.
TEST(CopyStream, APartialFileThatFailsFailsAlone) {
  TAVRIN_SKIP_WITHOUT_FUSE();
  TempFolder temp;
  FaultFs disk(temp.folder("disk-files"), temp.folder("disk"));
  ASSERT_TRUE(disk.mounted());
  ChunkBuffers buffers;
  const struct {
    const char* name;
    const char* rule;
    bool failure;  // an error, not a mere difference
  } cases[] = {
      {"stored with a flipped byte", "write flip", false},
      {"a write error", "write eio", true},
  };
  unsigned seed = 100;
  for (const auto& c : cases) {
    for (const std::size_t size : {std::size_t{3} * CopyStream::kChunkSize + 5, std::size_t{4096}}) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(size) + " bytes");
      const std::string bytes = patternedBytes(++seed, size);
      const std::string source = temp.write("card/" + std::to_string(seed), bytes);
      // The larger file fails in its second chunk, while the other copy is under way.
      ASSERT_TRUE(disk.add(std::string(c.rule) + (size > 5000000 ? " after=5000000" : "")));
      Partials partials({temp.at("disk/" + std::to_string(seed)), temp.at("good-" + std::to_string(seed))});
      Source opened(source);
      CopyStream stream(buffers, opened.fd, static_cast<std::int64_t>(size), partials.targets);
      const StreamedSource streamed = stream.run({});
      disk.clear();
      EXPECT_FALSE(stream.result(0).matched);
      EXPECT_EQ(stream.result(0).failure.has_value(), c.failure);
      EXPECT_TRUE(stream.result(1).matched);
      EXPECT_FALSE(stream.result(1).failure);
      EXPECT_EQ(contentsOf(partials.targets[1].path), bytes);
      EXPECT_EQ(streamed.sha256, sha256Hex(bytes));
    }
  }
}

// A stop ends a stream of several chunks after the first; nothing more is read.
TEST(CopyStream, StopEndsTheStreamBetweenChunks) {
  TempFolder temp;
  ChunkBuffers buffers;
  const std::string bytes = patternedBytes(5, 3 * CopyStream::kChunkSize);
  Source opened(temp.write("card/IMG", bytes));
  Partials partials({temp.at("copy")});
  CopyStream stream(buffers, opened.fd, static_cast<std::int64_t>(bytes.size()), partials.targets);
  std::int64_t copied = 0;
  StreamCallbacks callbacks;
  callbacks.copied = [&](std::int64_t bytes) { copied = bytes; };
  callbacks.stopRequested = [] { return true; };
  EXPECT_THROW(stream.run(callbacks), CopyStream::Stopped);
  EXPECT_EQ(copied, static_cast<std::int64_t>(CopyStream::kChunkSize));
}

// A source that gives more than its size when opened is read no further than one chunk past
// it, so its caller sees the difference.
TEST(CopyStream, ASourceLongerThanExpectedStopsPastIt) {
  TempFolder temp;
  ChunkBuffers buffers;
  const std::string bytes = patternedBytes(6, 9 * CopyStream::kChunkSize);
  for (const std::int64_t expected : {std::int64_t{1000}, std::int64_t{5 * 1024 * 1024}}) {
    SCOPED_TRACE(expected);
    Source opened(temp.write("card/IMG", bytes));
    Partials partials({temp.at("copy-" + std::to_string(expected))});
    CopyStream stream(buffers, opened.fd, expected, partials.targets);
    const StreamedSource streamed = stream.run({});
    EXPECT_GT(streamed.bytes, expected);
    EXPECT_LE(streamed.bytes, expected + static_cast<std::int64_t>(CopyStream::kChunkSize));
  }
}

}  // namespace
}  // namespace tavrin
