/*
 * Pins down both the digest `Engine::hash` returns and the progress it writes on the way. Digests
 * are compared with fixed values and with `sha256Hex` over the same bytes. Progress is observed
 * through a hook that logs each write in order, through snapshots before and after a hash, and
 * from a second thread polling while one runs. The expected steps follow from the 4 MiB chunk, so
 * changing that size changes these tests.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/base/error.h"
#include "engine/base/sha256.h"
#include "engine/engine.h"
#include "tests/support/temp_folder.h"

namespace tavrin {
namespace {

using testing::TempFolder;

constexpr std::int64_t kMiB = 1024 * 1024;

struct StepLog {
  struct Step {
    std::string phase;
    std::int64_t bytes;
    std::int64_t total;
    // Lets a whole recorded sequence be compared with the expected one in a single check.
    bool operator==(const Step&) const = default;
  };
  std::vector<Step> steps;  // written under the engine's lock, read after the hash
};

// Records every progress step the engine writes, in order. The log comes first, so that it
// exists before the engine that writes into it.
class RecordingEngine : public StepLog, public Engine {
 public:
  explicit RecordingEngine(const std::string& store) : Engine(store, std::nullopt, recording(steps)) {}

 private:
  // Static because it runs before the `Engine` base exists. The hook keeps a reference to `steps`,
  // so the log must stay where it is for as long as the engine can write progress.
  static EngineHooks recording(std::vector<Step>& steps) {
    EngineHooks hooks;
    hooks.phaseWritten = [&steps](const Progress& progress) {
      steps.push_back({progress.phase, progress.phaseBytes, progress.phaseTotal});
      return false;
    };
    return hooks;
  }
};

TEST(Digest, ExactProgressSequence) {
  TempFolder temp;
  {
    RecordingEngine engine(temp.at("store"));
    engine.hash(temp.write("ten", std::string(10 * kMiB, 'z')), "校验");
    // The opening step announces the total before any byte is read; then come two full chunks and
    // a last one of 2 MiB.
    const std::vector<RecordingEngine::Step> expected = {{"校验", 0, 10 * kMiB},
                                                         {"校验", 4 * kMiB, 10 * kMiB},
                                                         {"校验", 8 * kMiB, 10 * kMiB},
                                                         {"校验", 10 * kMiB, 10 * kMiB}};
    EXPECT_EQ(engine.steps, expected);
  }
  {
    RecordingEngine engine(temp.at("store"));
    engine.hash(temp.write("empty", ""), "校验");
    // The first read of an empty file returns nothing, so the loop ends before a chunk step is
    // written.
    EXPECT_EQ(engine.steps, (std::vector<RecordingEngine::Step>{{"校验", 0, 0}})) << "one activity, nothing more";
    engine.hash(temp.write("other", "abc"), std::nullopt);
    EXPECT_EQ(engine.steps.size(), 1u) << "no phase, no progress";
  }
}

TEST(Digest, KnownDigests) {
  TempFolder temp;
  Engine engine(temp.at("store"));
  // Fixed digests of the empty input and of "abc" check the hash independently of the project's
  // own `sha256Hex`.
  EXPECT_EQ(engine.hash(temp.write("empty", ""), std::nullopt),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(engine.hash(temp.write("abc", "abc"), std::nullopt),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Digest, LargeFileMatchesDigestOfItsBytes) {
  TempFolder temp;
  Engine engine(temp.at("store"));
  // Seven bytes past 10 MiB make the last chunk an odd length, 2 MiB + 7, which must be counted
  // exactly in the final progress.
  std::string bytes(10 * kMiB + 7, '\0');
  // Neighbouring bytes differ, so a read shifted by a few bytes would change the digest, which a
  // file of one repeated byte could not show.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  EXPECT_EQ(engine.hash(temp.write("big", bytes), "校验"), sha256Hex(bytes));
  const Progress progress = engine.progressSnapshot();
  EXPECT_EQ(progress.phase, "校验");
  EXPECT_EQ(progress.phaseBytes, 10 * kMiB + 7);
  EXPECT_EQ(progress.phaseTotal, 10 * kMiB + 7);
  EXPECT_GT(progress.lastActivity, 1.7e9);
}

TEST(Digest, EmptyFileWithPhaseReportsOneStepOfUnknownSize) {
  TempFolder temp;
  Engine engine(temp.at("store"));
  engine.hash(temp.write("empty", ""), "读取");
  const Progress progress = engine.progressSnapshot();
  EXPECT_EQ(progress.phase, "读取");
  EXPECT_EQ(progress.phaseBytes, 0);
  EXPECT_EQ(progress.phaseTotal, 0);
}

TEST(Digest, UnopenableFileRaisesAndLeavesProgressAlone) {
  TempFolder temp;
  Engine engine(temp.at("store"));
  engine.activity("之前", 5);
  const Progress before = engine.progressSnapshot();
  try {
    engine.hash(temp.at("missing"), "读取");
    FAIL() << "hash of a missing file returned";
  } catch (const Error& error) {
    EXPECT_EQ(error.domain(), "POSIX");
    EXPECT_EQ(error.code(), ENOENT);
    EXPECT_FALSE(error.message().empty());
  }
  // Opening fails before the phase is announced, so the whole progress, the earlier phase
  // included, must be unchanged.
  EXPECT_EQ(engine.progressSnapshot(), before);
  // Kept after the comparison: a folder can be opened and fails only when read, by which time the
  // new phase has been announced.
  EXPECT_THROW(engine.hash(temp.path(), "读取"), Error) << "a folder cannot be read";
}

TEST(Digest, HashWithoutPhaseNeverTouchesProgress) {
  TempFolder temp;
  Engine engine(temp.at("store"));
  engine.activity("复制", 100);
  const Progress before = engine.progressSnapshot();
  // Five MiB span two chunks, so a step written per chunk would show up as well as one written at
  // the start.
  engine.hash(temp.write("f", std::string(5 * kMiB, 'x')), std::nullopt);
  EXPECT_EQ(engine.progressSnapshot(), before);
}

TEST(Digest, ProgressMovesOncePerChunkAndReadersSeeConsistentCopies) {
  TempFolder temp;
  Engine engine(temp.at("store"));
  const std::string file = temp.write("f", std::string(10 * kMiB, 'y'));
  std::atomic<bool> done{false};
  // Only the poller touches this until `join`; the main thread reads it afterwards, so it needs no
  // lock.
  std::vector<std::int64_t> seen;
  std::thread poller([&] {
    // One more read after the hash has returned, so the last value is always seen.
    for (bool last = false; !last;) {
      // The flag is read before the snapshot. The other way round, the hash could finish between
      // the two and the loop would end on an outdated value.
      last = done;
      const Progress p = engine.progressSnapshot();
      if (p.phase == "校验") {
        // Phase, bytes and total must come from one consistent copy: a snapshot that shows the new
        // phase must already show its total.
        EXPECT_EQ(p.phaseTotal, 10 * kMiB);
        if (seen.empty() || seen.back() != p.phaseBytes) seen.push_back(p.phaseBytes);
      }
    }
  });
  engine.hash(file, "校验");
  done = true;
  poller.join();
  const std::int64_t last = engine.progressSnapshot().phaseBytes;
  if (seen.empty() || seen.back() != last) seen.push_back(last);
  // Whatever the poller caught lies on the chunk boundaries: 0, 4, 8 or 10 MiB.
  for (std::int64_t bytes : seen)
    EXPECT_TRUE(bytes == 0 || bytes == 4 * kMiB || bytes == 8 * kMiB || bytes == 10 * kMiB) << bytes;
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 10 * kMiB);
}

}  // namespace
}  // namespace tavrin
