// The scan state shared between threads: status polls, a cancel, a second scan and a
// comparison, each from a thread other than the scan's, while a real scan reads camera files on
// its two workers. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "engine/base/error.h"
#include "engine/base/raw_extensions.h"
#include "engine/engine.h"
#include "engine/image/image_file.h"
#include "tests/support/failure_message.h"
#include "tests/support/fixtures.h"
#include "tests/support/sample_image.h"
#include "tests/support/temp_folder.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Holds the `last`-th image open (at most ten seconds) until released, so that the scan is
// certainly still running, in its metadata phase, while the other threads act on it.
class LastOpenGate {
 public:
  explicit LastOpenGate(int last) : last_(last) {
    setImageOpenObserver([this](const std::string&) {
      std::unique_lock<std::mutex> guard(lock_);
      if (++opened_ != last_) return;
      holding_ = true;
      changed_.notify_all();
      changed_.wait_for(guard, std::chrono::seconds(10), [&] { return released_; });
    });
  }
  ~LastOpenGate() {
    release();
    setImageOpenObserver(nullptr);
  }
  bool waitUntilHolding() {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(10), [&] { return holding_; });
  }
  void release() {
    std::lock_guard<std::mutex> guard(lock_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  const int last_;
  std::mutex lock_;
  std::condition_variable changed_;
  int opened_ = 0;         // guarded by lock_
  bool holding_ = false;   // guarded by lock_
  bool released_ = false;  // guarded by lock_
};

using testing::failureOf;

TEST(ScanConcurrency, StatusAndCancelFromOtherThreads) {
  TAVRIN_REQUIRE_FIXTURES(fixtures);
  TempFolder temp;
  // Small JPG and RAW camera files, so that exiv2 and LibRaw both run on the two workers; a
  // sidecar beside every third.
  std::set<std::string> names;
  for (const char* kind : {"jpg", "raw"}) {
    for (const fs::directory_entry& entry : fs::directory_iterator(fixtures + "/" + kind)) {
      if (entry.file_size() > 300 * 1000 || !photoKind(entry.path().string())) continue;
      const std::string stem = "IMG_" + std::to_string(1000 + names.size());
      const std::string name = stem + entry.path().extension().string();
      fs::copy_file(entry.path(), temp.folder("card/DCIM/100TEST") + "/" + name);
      if (names.size() % 3 == 0)
        temp.write("card/DCIM/100TEST/" + stem + ".xmp", testing::sidecarPacket({{"xmp:Rating", "4"}}));
      names.insert(name);
    }
  }
  const auto total = static_cast<std::int64_t>(names.size());
  ASSERT_GT(total, 20);
  temp.folder("raw");
  temp.folder("jpg");
  const std::string card = temp.at("card");
  Engine engine(temp.at("store"), temp.at("cache"));

  std::atomic<bool> scanReturned{false};
  std::atomic<std::int64_t> latestCount{-1};
  std::atomic<int> runningPolls{0};
  std::atomic<int> tornSnapshots{0};
  std::atomic<int> wrongTotals{0};
  std::thread poller([&] {
    while (!scanReturned) {
      const ScanProgress status = engine.scanStatus();
      if (!status.running) continue;
      ++runningPolls;
      latestCount = status.count;
      // Count and name are written together under the lock: a snapshot never pairs one
      // update's count with another's name, nor shows a count without a name.
      const bool named = status.count > 0 && names.count(status.current) == 1;
      const bool fresh = status.count == 0 && status.current.empty();
      if ((!named && !fresh) || status.count > total) ++tornSnapshots;
      // The walk's total is told only once the walk is done, and then it is the whole card.
      if (status.total && *status.total != total) ++wrongTotals;
    }
  });

  std::string outcome;
  {
    LastOpenGate gate(static_cast<int>(total));
    std::future<std::string> scan = std::async(std::launch::async, [&] {
      std::string failure = failureOf([&] { engine.scanForUI({card}, true, true); });
      scanReturned = true;
      return failure;
    });
    EXPECT_TRUE(gate.waitUntilHolding()) << "the last photo never reached the image library";
    // Every other photo completes while the last is held; the poller must see that.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (latestCount != total - 1 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    EXPECT_EQ(latestCount, total - 1) << "the poller never saw the metadata phase near its end";

    EXPECT_EQ(failureOf([&] { engine.scanForUI({card}, false, false); }), "已有扫描任务，请先取消或等待完成");
    EXPECT_EQ(failureOf([&] { engine.compareDirectories(temp.at("raw"), temp.at("jpg")); }),
              "已有扫描任务，请等待完成或取消");
    std::thread([&] { engine.cancelScan(); }).join();
    const ScanProgress held = engine.scanStatus();
    EXPECT_TRUE(held.running) << "a cancel only asks; the scan ends on its own thread";
    EXPECT_EQ(held.count, total - 1);
    EXPECT_EQ(held.total, total);
    gate.release();
    outcome = scan.get();
  }
  poller.join();

  EXPECT_EQ(outcome, "扫描已取消，保留原来的选择");
  EXPECT_GT(runningPolls.load(), 0);
  EXPECT_EQ(tornSnapshots.load(), 0);
  EXPECT_EQ(wrongTotals.load(), 0);
  const ScanProgress after = engine.scanStatus();
  EXPECT_FALSE(after.running);
  EXPECT_EQ(after.count, total) << "the held photo was still counted before the cancel was seen";
  EXPECT_EQ(after.total, total);

  // The cancel does not outlive its scan.
  const std::vector<Photo> again = engine.scanForUI({card}, true, true);
  EXPECT_EQ(static_cast<std::int64_t>(again.size()), total);
  EXPECT_EQ(again.front().rating, 4);
}

}  // namespace
}  // namespace tavrin
