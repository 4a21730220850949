// Card auto-open end to end: switching it on through the bridge primes the real
// tavrin-mount-helper, so a card inserted before opens nothing, and the agent's later runs (as
// the service runs them) start the application for a card inserted after. systemctl is a
// stand-in that accepts everything; the application a stand-in that records its starts.
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <regex>

#include "bridge/card_open_app.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_folder.h"

namespace tavrin::testing {
namespace {

// Waits for every descendant: with the test as child subreaper, that includes the application
// the agent started detached.
void waitForDescendants() {
  for (;;) {
    if (::waitpid(-1, nullptr, 0) < 0 && errno != EINTR) return;
  }
}

int linesIn(const std::string& path) {
  if (!std::filesystem::exists(path)) return 0;
  const std::string text = contentsOf(path);
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(CardOpen, CardsInsertedWhenSwitchedOnOpenNothingLaterOnesDo) {
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  TempFolder temp;
  const std::string application =
      temp.write("app/tavrin", "#!/bin/sh\necho start >> '" + temp.at("starts.log") + "'\n");
  ::chmod(application.c_str(), 0755);
  std::filesystem::copy_file(TAVRIN_MOUNT_HELPER, temp.at("app/tavrin-mount-helper"));
  temp.write("bin/systemctl", "#!/bin/sh\nexit 0\n");
  ::chmod(temp.at("bin/systemctl").c_str(), 0755);
  ::setenv("PATH", (temp.at("bin") + ":/usr/bin:/bin").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", temp.at("config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", temp.at("data").c_str(), 1);
  ::setenv("TAVRIN_TEST_MOUNT_ROOTS", temp.folder("media").c_str(), 1);
  temp.folder("media/EOS_DIGITAL/DCIM");

  Settings settings(temp.at("settings"));
  cardOpenApp(true, application, settings);
  waitForDescendants();
  EXPECT_EQ(linesIn(temp.at("starts.log")), 0) << "priming starts nothing";

  // The service's command line and environment, as written.
  const std::string service = contentsOf(temp.at("config/systemd/user/studio.tavrin.card-mount.service"));
  std::smatch run;
  ASSERT_TRUE(std::regex_search(service, run, std::regex("\nExecStart=\"([^\"]+)\" \"([^\"]+)\"\n")));
  EXPECT_EQ(run[1], temp.at("app/tavrin-mount-helper"));
  EXPECT_EQ(run[2], application);
  EXPECT_NE(service.find("Environment=\"XDG_DATA_HOME=" + temp.at("data") + "\"\n"), std::string::npos);

  EXPECT_EQ(runTool({run[1], run[2]}), 0);
  waitForDescendants();
  EXPECT_EQ(linesIn(temp.at("starts.log")), 0) << "the card was there when auto-open was switched on";

  temp.folder("media/SECOND_CARD/DCIM");
  EXPECT_EQ(runTool({run[1], run[2]}), 0);
  waitForDescendants();
  EXPECT_EQ(linesIn(temp.at("starts.log")), 1);
}

}  // namespace
}  // namespace tavrin::testing
