// Card auto-open through the bridge's commands, with a stand-in systemctl on PATH that records
// its calls (and fails the subcommand named in $SYSTEMCTL_FAILS) and a stand-in agent that
// records its priming runs.
#include "bridge/card_open_app.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "bridge/testing/fake_host.h"
#include "tests/support/run_tool.h"

namespace tavrin {
namespace {

using testing::contentsOf;

// Repeats the text that card_open_app.cc keeps in its unnamed namespace, so the two must be
// changed together.
const std::string kRefused = "无法更新插卡启动设置，请检查登录项权限";

// Sets an environment variable for the object's lifetime, then puts the earlier state back. The
// name is kept as a pointer, so it must outlive the object; a string literal does.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) {
    // The old value is copied before setenv, which may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedVariable() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  // Empty when the variable was not set at all, which is different from being set to an empty
  // text.
  std::optional<std::string> old_;
};

// Members are built in the order they are declared: the folder, then the environment, then the
// bridge that uses both. Destruction runs the other way, so the bridge is gone before the
// variables are restored and the folder last of all.
class CardOpenApp : public ::testing::Test {
 protected:
  CardOpenApp() {
    // The first argument is --user, so $2 is the subcommand. The call is logged before the script
    // decides to fail, so refused calls appear in the log too.
    temp.write("bin/systemctl",
               "#!/bin/sh\necho \"$*\" >> '" + temp.at("systemctl.log") +
                   "'\n[ -n \"$SYSTEMCTL_FAILS\" ] && [ \"$2\" = \"$SYSTEMCTL_FAILS\" ] && exit 1\nexit 0\n");
    ::chmod(temp.at("bin/systemctl").c_str(), 0755);
    temp.write(appFolder + "/tavrin-mount-helper", "#!/bin/sh\necho \"$*\" >> '" + temp.at("primes.log") + "'\n");
    ::chmod(agent().c_str(), 0755);
  }

  // Runs while the bridge member is being initialised, so it may use only members declared before
  // it.
  BridgeOptions options() {
    BridgeOptions made;
    made.store = temp.folder("data");
    made.settingsFolder = temp.at("config");
    made.uiFolder = temp.folder("ui");
    made.applicationPath = application();
    return made;
  }
  // No file is created at this path. The code under test only passes it on and derives the agent's
  // path from it.
  std::string application() const { return temp.at(appFolder + "/tavrin"); }
  std::string agent() const { return temp.at(appFolder + "/tavrin-mount-helper"); }
  std::string units() const { return temp.at("config-home/systemd/user"); }
  // The unit names are written out instead of taken from the constants, so a changed constant
  // makes these tests fail.
  std::string pathUnit() const { return units() + "/studio.tavrin.card-mount.path"; }
  std::string serviceUnit() const { return units() + "/studio.tavrin.card-mount.service"; }

  // Takes Json and not bool, so tests can send values that are not Booleans.
  Reply set(const Json& enabled) {
    return testing::call(bridge, host, {{"command", "set-card-open-app"}, {"enabled", enabled}});
  }
  Json setting() { return testing::call(bridge, host, {{"command", "card-open-app"}}).value(); }
  // Each systemctl call since the last look, one line each.
  std::vector<std::string> systemctlCalls() { return takeLines("systemctl.log"); }
  std::vector<std::string> primingRuns() { return takeLines("primes.log"); }

  // Reading a log also deletes it, so each look returns only what was added since the last one. A
  // log that does not exist means nothing ran and gives an empty list.
  std::vector<std::string> takeLines(const char* log) {
    if (!std::filesystem::exists(temp.at(log))) return {};
    std::istringstream text(contentsOf(temp.at(log)));
    std::filesystem::remove(temp.at(log));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
  }

  testing::TempFolder temp;
  // Spaces, a percent sign, a dollar sign and quotes: the unit files' quoting must hold them.
  std::string appFolder = "Tavrin 100% $HOME \"x\"";
  ScopedVariable path{"PATH", temp.at("bin") + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")};
  // Together with the data folder below, this keeps the tests away from the user's own units and
  // data.
  ScopedVariable configHome{"XDG_CONFIG_HOME", temp.at("config-home")};
  ScopedVariable dataHome{"XDG_DATA_HOME", temp.at("data-home")};
  testing::FakeHost host;
  Bridge bridge{host, options()};
};

// The order is part of the check: the manager has to reload the unit files before it can enable
// the new path unit.
const std::vector<std::string> kRegister = {"--user daemon-reload",
                                            "--user enable --now studio.tavrin.card-mount.path"};
const std::string kUnregister = "--user disable --now studio.tavrin.card-mount.path";

TEST_F(CardOpenApp, EnablingPrimesTheAgentWritesTheUnitsAndLoadsThem) {
  EXPECT_EQ(setting(), false) << "never set";
  ASSERT_EQ(set(true).value(), true);
  EXPECT_EQ(primingRuns(), std::vector<std::string>{application() + " --prime"});
  EXPECT_EQ(systemctlCalls(), kRegister);
  EXPECT_EQ(contentsOf(pathUnit()), cardMountPathUnitText());
  EXPECT_EQ(contentsOf(serviceUnit()), cardMountServiceUnitText(agent(), application(), temp.at("data-home")));
  EXPECT_EQ(setting(), true);

  // Again: the registration is removed first and written anew (a moved application).
  ASSERT_EQ(set(true).value(), true);
  // The path unit is now on disk, which is what makes cardOpenApp disable the old registration
  // before writing the new one.
  std::vector<std::string> again = {kUnregister};
  again.insert(again.end(), kRegister.begin(), kRegister.end());
  EXPECT_EQ(systemctlCalls(), again);
  EXPECT_EQ(primingRuns().size(), 1u);
  EXPECT_EQ(setting(), true);

  ASSERT_EQ(set(false).value(), true);
  EXPECT_EQ(systemctlCalls(), (std::vector<std::string>{kUnregister, "--user daemon-reload"}));
  EXPECT_FALSE(std::filesystem::exists(pathUnit()));
  EXPECT_FALSE(std::filesystem::exists(serviceUnit()));
  EXPECT_TRUE(primingRuns().empty());
  EXPECT_EQ(setting(), false);
}

// Without a path unit on disk there is nothing to unload, so systemctl is not called even once,
// yet false is still stored. A value that is not a Boolean is read as no flag, which also means
// false.
TEST_F(CardOpenApp, DisablingWhenNeverEnabledRunsNothing) {
  for (const Json& notTrue : {Json(false), Json("true"), Json(1), Json(nullptr)}) {
    SCOPED_TRACE(notTrue.dump());
    ASSERT_EQ(set(notTrue).value(), true);
    EXPECT_EQ(setting(), false);
  }
  ASSERT_EQ(testing::call(bridge, host, {{"command", "set-card-open-app"}}).value(), true) << "no flag at all";
  EXPECT_TRUE(systemctlCalls().empty());
  EXPECT_TRUE(primingRuns().empty());
  EXPECT_EQ(setting(), false);
}

TEST_F(CardOpenApp, AMissingAgentFailsBeforeAnythingIsWritten) {
  ::chmod(agent().c_str(), 0644);
  EXPECT_EQ(set(true).error(), "安装包缺少插卡启动组件");
  std::filesystem::remove(agent());
  EXPECT_EQ(set(true).error(), "安装包缺少插卡启动组件");
  // Called directly here, because the domain and code are checked on the Error itself, while the
  // replies above are compared by text.
  try {
    Settings settings(temp.at("config"));
    cardOpenApp(true, application(), settings);
    ADD_FAILURE() << "enabled without an agent";
  } catch (const Error& error) {
    EXPECT_EQ(error.domain(), "Tavrin");
    EXPECT_EQ(error.code(), 2);
  }
  EXPECT_TRUE(systemctlCalls().empty());
  EXPECT_TRUE(primingRuns().empty());
  // The agent is checked before the unit folder is created, so not even the folder may exist.
  EXPECT_FALSE(std::filesystem::exists(units()));
  EXPECT_EQ(setting(), false);
}

TEST_F(CardOpenApp, ARefusedRegistrationLeavesTheSettingAsItWas) {
  // The setenv and unsetenv calls below change the same variable; the destructor still puts back
  // the state from before the test.
  ScopedVariable fails("SYSTEMCTL_FAILS", "enable");
  // Enabling the path unit is the last step before the setting is stored. The unit files are
  // already written when it fails, but the exception skips the store.
  EXPECT_EQ(set(true).error(), kRefused);
  EXPECT_EQ(setting(), false);
  EXPECT_EQ(systemctlCalls(), kRegister);

  ::unsetenv("SYSTEMCTL_FAILS");
  ASSERT_EQ(set(true).value(), true);
  ::setenv("SYSTEMCTL_FAILS", "daemon-reload", 1);
  // The value true is left from the enabling just before, since this one throws before it reaches
  // the setting.
  EXPECT_EQ(set(true).error(), kRefused);
  EXPECT_EQ(setting(), true);

  // Unloading may fail (nothing loaded): disabling still succeeds.
  ::setenv("SYSTEMCTL_FAILS", "disable", 1);
  EXPECT_EQ(set(false).value(), true);
  EXPECT_EQ(setting(), false);
  EXPECT_FALSE(std::filesystem::exists(pathUnit()));
}

TEST_F(CardOpenApp, WithoutSystemctlTheSystemsMessageIsTheError) {
  // The agent is started by its full path and still runs; only systemctl is searched for on PATH.
  // Failing to start it is a POSIX error, not a refusal by the service manager.
  ScopedVariable noTools("PATH", temp.folder("empty-bin"));
  const Reply reply = set(true);
  ASSERT_FALSE(reply.ok());
  EXPECT_NE(reply.error(), kRefused);
  EXPECT_NE(reply.error(), "");
  EXPECT_EQ(setting(), false);
}

// systemd's own check of the written units, which also reads the command line back: it
// names the agent's path when that is missing.
TEST_F(CardOpenApp, TheUnitFilesPassSystemdsCheck) {
  if (!testing::haveTool("systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
  const std::string runtime = temp.folder("runtime");
  ::chmod(runtime.c_str(), 0700);
  // The check loads the units into a test manager of its own, which needs a runtime folder.
  const auto verify = [&] {
    // The paths go in as $0, $1 and $2, so the shell does not interpret the quotes and dollar
    // signs in them. The exit status is appended to the output, so comparing with "status=0\n"
    // also fails on a warning.
    const std::optional<std::string> output = testing::toolOutput(
        {"sh", "-c", "XDG_RUNTIME_DIR=\"$0\" systemd-analyze verify --user \"$1\" \"$2\" 2>&1; echo status=$?", runtime,
         pathUnit(), serviceUnit()});
    return output.value_or("systemd-analyze did not run");
  };
  struct Case {
    const char* folder;
    bool throughEnv;
  };
  // A percent or dollar sign can stay in the program's own path, but a quote or backslash makes
  // agentCommandLine run the agent through env.
  const Case cases[] = {{"Tavrin 100% $HOME", false}, {"Tavrin \"x\" \\ y", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string application = temp.at(std::string(c.folder) + "/tavrin");
    const std::string agent = cardMountAgentPath(application);
    temp.write(std::string(c.folder) + "/tavrin-mount-helper", "#!/bin/sh\n");
    ::chmod(agent.c_str(), 0755);
    Settings settings(temp.at("config"));
    cardOpenApp(true, application, settings);
    EXPECT_EQ(verify(), "status=0\n");
    const std::string service = contentsOf(serviceUnit());
    EXPECT_EQ(service.find("ExecStart=/usr/bin/env ") != std::string::npos, c.throughEnv) << service;
    // Through env the program systemd looks for is /usr/bin/env, so a missing agent would go
    // unnoticed. In the direct case the message must hold the unescaped path, which shows the
    // quoting was read back correctly.
    if (!c.throughEnv) {
      std::filesystem::remove(agent);
      const std::string missing = verify();
      EXPECT_NE(missing.find(agent + " is not executable"), std::string::npos) << missing;
    }
  }
}

}  // namespace
}  // namespace tavrin
