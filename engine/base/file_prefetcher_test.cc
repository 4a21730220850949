/*
 * Exercises the prefetcher on real temporary files, comparing the pieces it hands out with what
 * was written. One helper drains a single prefetcher into a per-file record of kinds, size and
 * bytes; another makes contents in which a misplaced chunk shows. The tests cover sizes around the
 * chunk boundary and unreadable paths, two prefetchers sharing one claim counter, and destruction
 * with most of the list unread.
 */
#include "engine/base/file_prefetcher.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_folder.h"

namespace tavrin {
namespace {

using Kind = FilePrefetcher::Piece::Kind;
using testing::TempFolder;

// What the caller saw of one file: its pieces' kinds and its bytes joined.
struct Seen {
  std::vector<Kind> kinds;
  std::string bytes;
  std::int64_t size = -1;
};

// Drains one prefetcher with a claim counter of its own, so file indexes may repeat from piece to
// piece but must not go back.
std::vector<Seen> readAll(const std::vector<std::string>& paths) {
  std::vector<Seen> seen(paths.size());
  std::atomic<std::size_t> claims{0};
  FilePrefetcher reader(paths, claims);
  std::size_t last = 0;
  while (auto piece = reader.next()) {
    EXPECT_GE(piece->file, last) << "files come in order";
    last = piece->file;
    Seen& file = seen[piece->file];
    file.kinds.push_back(piece->kind);
    if (piece->kind == Kind::opened) file.size = piece->size;
    // Copied at once, because the piece's bytes are valid only until the next call.
    if (piece->kind == Kind::data) file.bytes.append(piece->data, piece->length);
    if (piece->kind == Kind::failed) {
      EXPECT_TRUE(piece->error.has_value());
    }
  }
  return seen;
}

// The i / 7 term keeps chunks distinct. i * 131 alone repeats every 256 bytes, so all 2 MiB chunks
// would be equal and a swap would pass unseen; with it, bytes one chunk apart differ by 73 or 74
// modulo 256.
std::string patterned(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return bytes;
}

TEST(FilePrefetcher, GivesEveryFileWholeAndInOrderAndSaysWhatItCouldNotRead) {
  TempFolder temp;
  constexpr std::size_t kChunk = FilePrefetcher::kChunkSize;
  // More chunks in all than the prefetcher has buffers, so the reading must wait for the caller.
  const std::vector<std::size_t> sizes = {0, 1, kChunk - 1, kChunk, kChunk + 1, 3 * kChunk + 5};
  std::vector<std::string> paths;
  std::vector<std::string> contents;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    contents.push_back(patterned(sizes[i]));
    paths.push_back(temp.write("f" + std::to_string(i), contents.back()));
  }
  temp.folder("folder");
  // The link's target is readable, so a result of missing shows that the link was not followed.
  ASSERT_EQ(::symlink(paths[1].c_str(), temp.at("link").c_str()), 0);
  const std::vector<std::string> unreadable = {
      temp.at("absent"), temp.at("folder"), temp.at("link"), temp.at("f1/below-a-file"),
      temp.at(std::string(300, 'n'))};  // a name too long: an error, not an absence
  paths.insert(paths.end(), unreadable.begin(), unreadable.end());

  const std::vector<Seen> seen = readAll(paths);
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    SCOPED_TRACE("file of " + std::to_string(sizes[i]) + " bytes");
    EXPECT_EQ(seen[i].size, static_cast<std::int64_t>(sizes[i]));
    EXPECT_EQ(seen[i].bytes, contents[i]);
    ASSERT_GE(seen[i].kinds.size(), 2u);
    EXPECT_EQ(seen[i].kinds.front(), Kind::opened);
    EXPECT_EQ(seen[i].kinds.back(), Kind::end);
    // Opened and end, plus the chunks rounded up: 0 bytes give 2 pieces, kChunk gives 3, kChunk +
    // 1 gives 4 and 3 * kChunk + 5 gives 6.
    EXPECT_EQ(seen[i].kinds.size(), 2 + (sizes[i] + kChunk - 1) / kChunk);
  }
  // The unreadable paths follow the sized files in the list. A path below a regular file counts as
  // missing too.
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(seen[sizes.size() + i].kinds, std::vector<Kind>{Kind::missing}) << unreadable[i];
  EXPECT_EQ(seen.back().kinds, std::vector<Kind>{Kind::failed});
}

TEST(FilePrefetcher, PrefetchersSharingAListReadEachFileOnceAndWhole) {
  TempFolder temp;
  std::vector<std::string> paths;
  std::vector<std::string> contents;
  for (std::size_t i = 0; i < 40; ++i) {
    // Sizes run from 0 to 11,700,039 bytes, the largest taking six chunks.
    contents.push_back(patterned(i * 300'000 + i));
    paths.push_back(temp.write("f" + std::to_string(i), contents.back()));
  }
  std::atomic<std::size_t> claims{0};
  std::vector<std::string> read(paths.size());
  std::vector<int> readers(paths.size(), 0);
  // Needs no lock while each file has one reader, as the two threads then write to different
  // elements.
  const auto drain = [&](FilePrefetcher& reader) {
    while (auto piece = reader.next()) {
      if (piece->kind == Kind::opened) ++readers[piece->file];
      if (piece->kind == Kind::data) read[piece->file].append(piece->data, piece->length);
    }
  };
  FilePrefetcher first(paths, claims);
  FilePrefetcher second(paths, claims);
  // Each drained on a thread of its own, as the lanes of a verification are.
  std::thread other([&] { drain(second); });
  drain(first);
  // Both threads must be done before the results are compared.
  other.join();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(readers[i], 1) << paths[i];
    EXPECT_EQ(read[i], contents[i]) << paths[i];
  }
}

TEST(FilePrefetcher, StopsWhenLeftBeforeTheEnd) {
  TempFolder temp;
  const std::string big = temp.write("big", patterned(6 * FilePrefetcher::kChunkSize));
  // Fifty entries of six chunks each, far more than the buffers hold, so reading cannot have
  // finished when the prefetcher is destroyed.
  std::vector<std::string> paths(50, big);
  std::atomic<std::size_t> claims{0};
  FilePrefetcher reader(paths, claims);
  auto piece = reader.next();
  ASSERT_TRUE(piece.has_value());
  EXPECT_EQ(piece->kind, Kind::opened);
  // Leaving it here must end its thread promptly, with every buffer full and waiting.
}

}  // namespace
}  // namespace tavrin
