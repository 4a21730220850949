// The real tavrin-mount-helper run over test mount roots (the harness's TAVRIN_TEST_MOUNT_ROOTS)
// holding folders that stand for cards and real loop-mounted images, with a stand-in
// application that records every start. The test process is a child subreaper, so the
// detached application is reparented to it: after each run it waits for every descendant, and
// the record is complete.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "tests/support/loop_mount.h"
#include "tests/support/temp_folder.h"

namespace tavrin {
namespace {

using testing::contentsOf;
using testing::LoopMount;
using testing::TempFolder;

class CardMountAgent : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    roots_ = temp_.folder("run-media") + ":" + temp_.folder("media");
    // Records its start, and whether it leads a session of its own.
    application_ = temp_.write("app/tavrin",
                               "#!/bin/sh\n"
                               "set -- $(cut -d ')' -f 2 /proc/$$/stat)\n"
                               "if [ \"$4\" = \"$$\" ]; then echo own-session; else echo same-session; fi >> '" +
                                   temp_.at("starts.log") + "'\n");
    ::chmod(application_.c_str(), 0755);
  }

  // Runs the agent with the arguments and waits for it and anything it started.
  void run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), TAVRIN_MOUNT_HELPER);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment = {"TAVRIN_TEST_MOUNT_ROOTS=" + roots_, "XDG_DATA_HOME=" + dataHome_,
                                            "HOME=" + temp_.path(), "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, temp_.at("output.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t agent = 0;
    ASSERT_EQ(::posix_spawn(&agent, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    for (;;) {
      int childStatus = 0;
      const pid_t ended = ::waitpid(-1, &childStatus, 0);
      if (ended < 0 && errno == EINTR) continue;
      if (ended < 0) break;
      if (ended == agent) status = childStatus;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "agent status " << status;
    EXPECT_EQ(contentsOf(temp_.at("output.txt")), "") << "the agent printed something";
  }

  int starts() const {
    if (!std::filesystem::exists(temp_.at("starts.log"))) return 0;
    std::istringstream lines(contentsOf(temp_.at("starts.log")));
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) EXPECT_EQ(line, "own-session");
    return count;
  }

  std::string state() const { return contentsOf(stateFile()); }
  std::string stateFile() const { return dataHome_ + "/Tavrin/card-mounts.json"; }

  // A folder standing for a card volume under the first mount root.
  std::string card(const std::string& name) const {
    temp_.folder("run-media/" + name + "/DCIM/100CANON");
    return temp_.at("run-media/" + name);
  }

  TempFolder temp_;
  std::string roots_;
  std::string application_;
  std::string dataHome_ = temp_.at("data");
};

TEST_F(CardMountAgent, NoCardsSavesAnEmptyListAndStartsNothing) {
  temp_.folder("run-media/USB-DISK/Documents");  // a disk without DCIM is never a card
  temp_.folder("media/.hidden/DCIM");
  temp_.write("media/FILE", "not a volume");
  run({application_});
  EXPECT_EQ(state(), "[]");
  EXPECT_EQ(starts(), 0);
}

TEST_F(CardMountAgent, ANewCardStartsTheApplicationOnce) {
  const std::string eos = card("EOS_DIGITAL");
  run({application_});
  EXPECT_EQ(starts(), 1);
  EXPECT_EQ(state(), "[\"" + eos + "\"]");
  run({application_});
  EXPECT_EQ(starts(), 1) << "the same card is not new";

  // Two new cards in one run, one under each mount root: one start.
  temp_.write("media/SONY/DCIM", "");  // a file named DCIM counts too
  const std::string sony = temp_.at("media/SONY");
  const std::string nikon = card("NIKON D850");
  run({application_});
  EXPECT_EQ(starts(), 2);
  EXPECT_EQ(state(), "[\"" + sony + "\",\"" + eos + "\",\"" + nikon + "\"]") << "sorted, not by mount root";
}

TEST_F(CardMountAgent, EjectedAndInsertedAgainIsNew) {
  const std::string eos = card("EOS_DIGITAL");
  run({application_});
  testing::removeTree(eos);
  run({application_});
  EXPECT_EQ(state(), "[]");
  card("EOS_DIGITAL");
  run({application_});
  EXPECT_EQ(starts(), 2);
}

TEST_F(CardMountAgent, PrimingRecordsTheCardsWithoutStarting) {
  const std::string eos = card("EOS_DIGITAL");
  run({application_, "--prime"});
  EXPECT_EQ(starts(), 0);
  EXPECT_EQ(state(), "[\"" + eos + "\"]");
  run({application_});
  EXPECT_EQ(starts(), 0);
  card("SECOND");
  run({"--prime", application_});  // anywhere among the arguments
  EXPECT_EQ(starts(), 0);
}

TEST_F(CardMountAgent, WithoutAnApplicationTheListIsStillSaved) {
  const std::string eos = card("EOS_DIGITAL");
  run({temp_.at("app/removed")});
  EXPECT_EQ(starts(), 0);
  EXPECT_EQ(state(), "[\"" + eos + "\"]");
  card("SECOND");
  run({});
  EXPECT_EQ(starts(), 0);
  EXPECT_EQ(state(), "[\"" + eos + "\",\"" + temp_.at("run-media/SECOND") + "\"]");
}

TEST_F(CardMountAgent, AStateFileThatIsNoListOfTextsCountsAsEmpty) {
  const std::string eos = card("EOS_DIGITAL");
  const std::string saved = "[\"" + eos + "\"]";
  const char* damaged[] = {"{\"cards\":[]}", "[1]", "[\"a\",null]", "\"text\"", "", "[\"", "\xff\xfe"};
  for (const char* content : damaged) {
    SCOPED_TRACE(content);
    const int before = starts();
    temp_.write("data/Tavrin/card-mounts.json", content);
    run({application_});
    EXPECT_EQ(starts(), before + 1);
    EXPECT_EQ(state(), saved);
  }
  // A reader accepts any valid array of texts, white space included.
  temp_.write("data/Tavrin/card-mounts.json", " [ \"" + eos + "\" ,\n\"/gone\" ] ");
  run({application_});
  EXPECT_EQ(starts(), static_cast<int>(std::size(damaged)));
  EXPECT_EQ(state(), saved);
}

TEST_F(CardMountAgent, AnUnwritableStateFolderStillStartsForANewCard) {
  card("EOS_DIGITAL");
  temp_.write("data", "a file where the data folder should be");
  run({application_});
  EXPECT_EQ(starts(), 1);
  run({application_});
  EXPECT_EQ(starts(), 2) << "without a saved list every card is new";
}

TEST_F(CardMountAgent, ALoopMountedImageHoldingDcimIsNeverACard) {
  TAVRIN_REQUIRE_LOOP_MOUNTS();
  struct Case {
    const char* name;
    LoopMount::Options options;
  };
  const Case cases[] = {{"whole ext4 image", {"ext4", false}}, {"partition of an xfs image", {"xfs", true}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto backup =
        LoopMount::create(temp_.at(std::string(c.name) + ".img"), temp_.at("run-media/CARD_BACKUP"), c.options);
    ASSERT_TRUE(backup);
    temp_.folder("run-media/CARD_BACKUP/DCIM/100CANON");
    run({application_});
    EXPECT_EQ(starts(), 0);
    EXPECT_EQ(state(), "[]");
    backup->eject();
  }
}

}  // namespace
}  // namespace tavrin
