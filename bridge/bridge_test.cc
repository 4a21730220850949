/*
 * Sends JSON messages to a Bridge and checks what is answered, when, and on which thread. The
 * test's own thread plays the main thread, so what the bridge posts to the host runs when the test
 * lets the fake host work through its queue. That makes "not answered yet" a stable state to
 * assert before runUntil or drain. The fixture supplies bridge, host and temporary folder; the
 * update guard test builds its own, because it needs a framework in the options.
 */
#include "bridge/bridge.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "bridge/testing/fake_host.h"
#include "tests/support/temp_folder.h"

namespace tavrin {
namespace {

using testing::FakeHost;
using testing::TempFolder;

// Every command name the page may send.
const char* const kMainThreadCommands[] = {"card-open-app",
                                           "set-card-open-app",
                                           "install-update",
                                           "app-info",
                                           "submit-feedback",
                                           "check-update",
                                           "pick",
                                           "feedback-diagnostics",
                                           "support-content",
                                           "export-locations",
                                           "save-export-location",
                                           "import-recent",
                                           "import-folder-names",
                                           "save-import-folder-name",
                                           "import-root",
                                           "save-import-root",
                                           "preferences",
                                           "save-preferences",
                                           "export-diagnostics",
                                           "compare-export",
                                           "sound-setting",
                                           "set-sound-setting",
                                           "find-completed",
                                           "reveal"};
// A name belongs in this table or the one above according to the thread its command runs on, since
// the two are held to opposite expectations about when the reply arrives.
const char* const kBackgroundCommands[] = {"folder-entries",
                                           "volumes",
                                           "scan",
                                           "scan-status",
                                           "cancel-scan",
                                           "preview-info",
                                           "compare-scan",
                                           "compare-copy-preflight",
                                           "compare-trash",
                                           "compare-quicklook",
                                           "compare-thumbnail",
                                           "number-history",
                                           "save-number-list",
                                           "remove-number-list",
                                           "text",
                                           "archives",
                                           "remove-archive",
                                           "link",
                                           "start",
                                           "export",
                                           "status",
                                           "tasks",
                                           "stop"};

using BridgeTest = testing::BridgeFixture;

TEST_F(BridgeTest, MalformedMessagesAreInvalidRequests) {
  const struct {
    const char* name;
    Json body;
    // The inner-frame case has an otherwise valid body, so only this value can be what refuses it.
    bool mainFrame;
  } cases[] = {
      {"inner frame", {{"command", "app-info"}}, false},
      {"body is a string", "app-info", true},
      {"body is an array", Json::array({"app-info"}), true},
      {"body is null", nullptr, true},
      {"no command", {{"path", "/"}}, true},
      {"numeric command", {{"command", 7}}, true},
      {"null command", {{"command", nullptr}}, true},
      {"command in an array", {{"command", Json::array({"app-info"})}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Reply reply = call(c.body, c.mainFrame);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "无效请求");
  }
}

// The depth check has to come before receive copies the body for a background thread. Accepted and
// refused depths are both pinned, so moving the limit by one level fails here.
TEST_F(BridgeTest, DeeplyNestedMessagesAreInvalidRequests) {
  // Built and handed over by moves only: a copy of such a value would itself recurse.
  const auto receive = [&](const char* command, const char* key, int depth) {
    Json body = Json::object();
    body["command"] = command;
    Json* inner = &body[key];
    // Each turn makes the current null an array and steps into its new null element: depth 2 gives
    // [[null]]. With the body object around it, depth 255 makes 256 levels and depth 256 makes
    // 257.
    for (int i = 0; i < depth; ++i) inner = &(*inner = Json::array()).emplace_back();
    std::optional<Reply> reply;
    bridge.receive(ScriptMessage{true, std::move(body)}, [&](Reply r) { reply = std::move(r); });
    // EXPECT rather than ASSERT, which cannot leave a lambda that returns a value. If no reply
    // came, the fallback text below matches none of the expected errors, so the caller's checks
    // fail too.
    EXPECT_TRUE(host.runUntil([&] { return reply.has_value(); }));
    return reply.value_or(Reply::failure("(no reply)"));
  };
  // "start" is a background command, so without the early refusal these bodies would be copied on
  // their way to the thread.
  for (const char* key : {"files", "importDestinations", "options", "paths"}) {
    SCOPED_TRACE(key);
    const Reply reply = receive("start", key, 48000);
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "无效请求");
  }
  EXPECT_TRUE(receive("app-info", "x", 255).ok()) << "a body of 256 levels is read";
  EXPECT_EQ(receive("app-info", "x", 256).error(), "无效请求");
}

TEST_F(BridgeTest, UnknownAndWronglyCasedCommandsAreUnknown) {
  // Names match exactly, including case and trailing space. The empty name is still a string, so
  // it passes the shape checks and ends as unknown, not as an invalid request.
  for (const char* name : {"App-Info", "SCAN", "scan ", "", "nonsense"}) {
    SCOPED_TRACE(name);
    const Reply reply = call({{"command", name}});
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "未知操作");
  }
}

// Commands are sent with no arguments, so many may well fail. Any error is accepted except the
// unknown-command one, which would mean that the name is not in the command table.
TEST_F(BridgeTest, EveryIndexedCommandExistsAndRepliesOnItsThread) {
  // A main-thread command replies inside receive(); a background one only through the queue.
  for (const char* name : kMainThreadCommands) {
    SCOPED_TRACE(name);
    std::optional<Reply> reply;
    bridge.receive({true, {{"command", name}}}, [&](Reply r) { reply = std::move(r); });
    // Without a path "reveal" is answered through answerUnknown, which posts its reply. It is
    // therefore the one main-thread name here whose answer must wait for the queue.
    if (std::string(name) != "reveal") {
      ASSERT_TRUE(reply.has_value()) << "main-thread commands answer at once";
      EXPECT_NE(reply->ok() ? "" : reply->error(), "未知操作");
    } else {
      EXPECT_FALSE(reply.has_value()) << "reveal without a path goes the unknown-command way";
      ASSERT_TRUE(host.runUntil([&] { return reply.has_value(); }));
      EXPECT_EQ(reply->error(), "未知操作");
    }
  }
  for (const char* name : kBackgroundCommands) {
    SCOPED_TRACE(name);
    std::optional<Reply> reply;
    std::thread::id replyThread;
    bridge.receive({true, {{"command", name}}}, [&](Reply r) {
      replyThread = std::this_thread::get_id();
      reply = std::move(r);
    });
    // Not a race, however fast the command is: its thread only posts the reply, and the callback
    // runs once this thread works through the queue in runUntil. For the same reason reply and
    // replyThread need no lock.
    EXPECT_FALSE(reply.has_value());
    ASSERT_TRUE(host.runUntil([&] { return reply.has_value(); }));
    EXPECT_EQ(replyThread, std::this_thread::get_id()) << "replies are delivered on the main thread";
    EXPECT_NE(reply->ok() ? "" : reply->error(), "未知操作");
  }
}

// With "list" the scan answers a count and a handle instead of the photos; the handle then serves
// list-rows until list-close. The files hold no image data and are listed all the same.
TEST_F(BridgeTest, AScanKeptByHandleIsReadInPagesAndClosed) {
  for (int n = 0; n < 5; ++n) temp.write("card/DCIM/100CANON/IMG_000" + std::to_string(n) + ".JPG", "not a photo");
  const Reply kept = call({{"command", "scan"}, {"paths", {temp.at("card")}}, {"list", true}});
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(kept.value()["count"], 5);
  const std::string list = kept.value()["list"];

  // Offsets count from 0. Offset 3 of 5 photos leaves two rows, IMG_0003 and IMG_0004, so the
  // limit of 10 is not reached.
  const Reply page = call({{"command", "list-rows"}, {"list", list}, {"offset", 3}, {"limit", 10}});
  ASSERT_TRUE(page.ok());
  ASSERT_TRUE(page.value().is_string()) << "a page is one JSON text for the page to parse";
  const Json rows = Json::parse(page.value().get<std::string>());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]["name"], "IMG_0003.JPG");
  // An offset past the end is an empty page, not a failure, so a reader can page on until nothing
  // comes back.
  EXPECT_EQ(Json::parse(call({{"command", "list-rows"}, {"list", list}, {"offset", 9}}).value().get<std::string>()),
            Json::array());

  // The same scan without "list" answers the photos as before.
  const Reply whole = call({{"command", "scan"}, {"paths", {temp.at("card")}}});
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole.value().size(), 5u);

  // Any background reply comes as its JSON text when asked.
  const Reply text = call({{"command", "scan"}, {"paths", {temp.at("card")}}, {"replyAsText", true}});
  ASSERT_TRUE(text.ok());
  // Compares two separate scans of the same folder, so it also relies on a scan giving the same
  // records in the same order each time.
  EXPECT_EQ(Json::parse(text.value().get<std::string>()), whole.value());

  // Closing twice is harmless and the answer tells whether the handle was still open. Reading a
  // closed list fails with its own message, which keeps it distinct from the empty page past the
  // end.
  EXPECT_EQ(call({{"command", "list-close"}, {"list", list}}).value(), true);
  EXPECT_EQ(call({{"command", "list-close"}, {"list", list}}).value(), false);
  EXPECT_EQ(call({{"command", "list-rows"}, {"list", list}}).error(), "照片列表已关闭，请重新扫描");
}

TEST_F(BridgeTest, ScanStatusRunsBesideALongCommand) {
  // "scan-status" must not queue behind a command that holds its thread.
  const std::string fifo = temp.at("pipe");
  // Opening a FIFO for reading blocks until someone opens it for writing, which holds the "text"
  // command on its thread for as long as the test wants.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::optional<Reply> slow;
  bridge.receive({true, {{"command", "text"}, {"path", fifo}}}, [&](Reply r) { slow = std::move(r); });
  // call runs the host's queue until this reply is there, so a reply from the slow command would
  // have had its chance to be delivered too.
  const Reply status = call({{"command", "scan-status"}});
  EXPECT_FALSE(slow.has_value()) << "the reading command still waits on the pipe";
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status.value()["running"], false);
  const int fd = ::open(fifo.c_str(), O_WRONLY);  // lets the reader's open return
  ASSERT_GE(fd, 0);
  // Closing the write end afterwards gives the reader its end of file; while it stayed open, a
  // read to the end would go on waiting.
  ASSERT_EQ(::write(fd, "12 34", 5), 5);
  ::close(fd);
  ASSERT_TRUE(host.runUntil([&] { return slow.has_value(); }));
  ASSERT_TRUE(slow->ok());
  EXPECT_EQ(slow->value(), "12 34");
}

TEST_F(BridgeTest, SupportServiceAndUpdatesAreNotConfigured) {
  // Feedback and update check share one message, while installing has another. Text is supplied,
  // so missing input cannot be the cause of the refusal.
  EXPECT_EQ(call({{"command", "submit-feedback"}, {"values", {{"text", "hi"}}}}).error(), "支持服务尚未配置");
  EXPECT_EQ(call({{"command", "check-update"}}).error(), "支持服务尚未配置");
  EXPECT_EQ(call({{"command", "install-update"}}).error(), "更新服务尚未配置");
  const Reply info = call({{"command", "app-info"}});
  ASSERT_TRUE(info.ok());
  EXPECT_EQ(info.value()["updatesAvailable"], false);
  // Tied to the program's version: raising that means changing this line as well.
  EXPECT_EQ(info.value()["version"], "0.1.0");
}

// Counts the update checks it is asked for.
class RecordingFramework : public UpdateFramework {
 public:
  explicit RecordingFramework(int& checks) : checks_(checks) {}
  void checkForUpdates() override { ++checks_; }

 private:
  // The bridge takes ownership of the framework, so the count lives in the test, which can still
  // read it. It must outlive the bridge.
  int& checks_;
};

// Walks through an update in order: available, asked for, then installing. Asking for the update
// does not yet refuse work; only the relaunch question does, so the steps cannot be swapped.
TEST(BridgeUpdateGuard, WorkIsRefusedOnceAnUpdateIsBeingInstalled) {
  TempFolder temp;
  FakeHost host;
  int checks = 0;
  BridgeOptions options;
  // Both folders are set because absent ones fall back to the user's own data and settings
  // folders.
  options.store = temp.folder("data");
  options.settingsFolder = temp.at("config");
  options.updateFramework = std::make_unique<RecordingFramework>(checks);
  Bridge bridge(host, std::move(options));
  EXPECT_EQ(testing::call(bridge, host, {{"command", "app-info"}}).value()["updatesAvailable"], true);
  EXPECT_TRUE(testing::call(bridge, host, {{"command", "install-update"}}).ok());
  EXPECT_EQ(checks, 1);

  // Before the relaunch is allowed, the four commands go through to their own checks.
  EXPECT_EQ(testing::call(bridge, host, {{"command", "link"}}).error(), "请选择照片库");

  bool relaunched = false;
  // With no job or scan running the relaunch need not wait, and this same call turns installing()
  // on, the state receive checks before it looks a command up.
  EXPECT_FALSE(bridge.updates().shouldPostponeRelaunch([&] { relaunched = true; })) << "nothing runs";
  ASSERT_TRUE(bridge.updates().installing());

  // The refusal goes by command name alone, before any argument is read, so valid, missing and
  // malformed arguments get the same answer.
  const Json refused[] = {
      {{"command", "start"}, {"destination", temp.path()}},
      {{"command", "export"}},
      {{"command", "scan"}, {"paths", 5}},  // refused even with invalid arguments
      {{"command", "link"}, {"path", temp.path()}},
  };
  for (const Json& body : refused) {
    SCOPED_TRACE(body.dump());
    std::optional<Reply> reply;
    // Calls receive directly, without running the queue: these are background commands, yet their
    // refusal must arrive before receive returns.
    bridge.receive({true, body}, [&](Reply r) { reply = std::move(r); });
    ASSERT_TRUE(reply.has_value()) << "refused at once, on the main thread";
    EXPECT_EQ(reply->error(), "正在安装更新，请重开后使用");
  }
  // Commands outside the refused four keep working during an install, background and main-thread
  // ones alike.
  const Reply status = testing::call(bridge, host, {{"command", "scan-status"}});
  EXPECT_NE(status.ok() ? "" : status.error(), "正在安装更新，请重开后使用") << "status is still answered";
  EXPECT_TRUE(testing::call(bridge, host, {{"command", "sound-setting"}}).ok());
  EXPECT_FALSE(relaunched) << "an unpostponed relaunch is the framework's own business";
}

// The handler only posts to the host, which is why a job's thread may call it. Two final reports
// with the same job id must give one sound.
TEST_F(BridgeTest, JobCompletionSoundsOnceOnTheMainThread) {
  const auto handler = bridge.jobCompletionHandler();
  Progress done;
  done.id = "JOB";
  // All 3 of 3 are done, which is what makes the expected sound "complete".
  done.done = done.total = 3;
  std::thread worker([&] {
    handler(done);
    handler(done);
  });
  worker.join();
  host.drain();  // both reports were posted before the worker ended
  ASSERT_EQ(host.sounds.size(), 1u);
  EXPECT_EQ(host.sounds[0], std::make_pair(std::string("JOB"), std::string("complete")));
}

}  // namespace
}  // namespace tavrin
