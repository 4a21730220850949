#include "engine/jobs/job_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "engine/base/error.h"
#include "engine/base/sha256.h"
#include "engine/engine.h"
#include "engine/import/import_manifest.h"
#include "tests/fault_fs/fault_fs_control.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wait.h"

namespace tavrin {
namespace {

using testing::FaultFs;
using testing::TempFolder;
using testing::waitUntil;

// A verification whose reads hang is stopped and given up on by the watchdog; when the reads
// return at last, the abandoned job must not report its end a second time (the task manager
// would merge its archives twice and the completion sound play twice).
TEST(JobRunner, AnAbandonedVerificationReportsItsEndOnceWhenItsReadsReturn) {
  TAVRIN_SKIP_WITHOUT_FUSE();
  TempFolder temp;
  FaultFs disk(temp.folder("backing"), temp.folder("disk"));
  ASSERT_TRUE(disk.mounted());
  const std::string bytes(3 * 1024 * 1024, 'x');
  temp.write("backing/IMG_0001.CR3", bytes);
  temp.write("backing/Tavrin校验清单.sha256", manifestLine({"IMG_0001.CR3", sha256Hex(bytes)}) + "\n");
  ASSERT_TRUE(disk.add("read hang path=IMG_0001.CR3"));

  auto engine = std::make_shared<Engine>(temp.at("store"));
  auto ends = std::make_shared<std::atomic<int>>(0);
  engine->setOnCompletion([ends](const Progress&) { ++*ends; });
  engine->startVerification(disk.mountPoint());
  ASSERT_TRUE(disk.waitHung());
  engine->stop();
  ASSERT_TRUE(waitUntil([&] { return !engine->status().running; }, "the watchdog to end the stuck job", 30));
  EXPECT_TRUE(engine->status().cancelled);
  EXPECT_EQ(*ends, 1);

  // The reads return; the abandoned thread finishes and lets go of the engine.
  disk.clear();
  ASSERT_TRUE(waitUntil([&] { return engine.use_count() == 1; }, "the abandoned job's thread to end", 30));
  EXPECT_EQ(*ends, 1) << "the end was reported again";
  EXPECT_FALSE(engine->status().running);

  // The engine takes a new job and reports its end once.
  engine->startVerification(disk.mountPoint());
  ASSERT_TRUE(waitUntil([&] { return *ends == 2; }, "the second verification's end", 30));
  EXPECT_EQ(engine->status().verification->intact, 1);
}

// A body's failure that escapes it still ends the job, once, with the failure as its line;
// the final pass runs after the work and before the end report.
TEST(JobRunner, AnEscapedFailureEndsTheJobWithItsLine) {
  TempFolder temp;
  JobRunner runner(temp.at("store"), nullptr);
  std::atomic<int> ends = 0;
  Progress last;
  runner.setOnCompletion([&](const Progress& final) {
    last = final;
    ++ends;
  });
  JobBody body;
  body.run = [](JobContext& job) {
    job.activity("工作", 10);
    throw Error::tavrin("坏了");
  };
  body.finish = [](JobContext& job) { job.update([](LockedProgress& locked) { locked.progress.done = 7; }); };
  body.stoppedText = "已停止";
  runner.start([](LockedProgress& locked) { locked.progress.total = 9; }, body, nullptr);
  ASSERT_TRUE(waitUntil([&] { return ends == 1; }, "the job's end"));
  EXPECT_EQ(last.errors, std::vector<std::string>{"坏了（错误代码：Tavrin 1）"});
  EXPECT_EQ(last.total, 9);
  EXPECT_EQ(last.done, 7);
  EXPECT_EQ(last.current, "完成");
  EXPECT_FALSE(last.running);
  EXPECT_EQ(runner.status(), last);
}

}  // namespace
}  // namespace tavrin
