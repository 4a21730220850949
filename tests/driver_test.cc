// The real tavrin-bridge process, spoken to over its line protocol.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <thread>

#include "engine/base/atomic_file.h"
#include "tests/driver_process.h"
#include "tests/support/temp_folder.h"

namespace tavrin::testing {
namespace {

// Gives each test its own temporary home, data, configuration and ui folders. A test can use
// start() for a conversation line by line, or pass arguments() to callDriver for a single message.
class Driver : public ::testing::Test {
 protected:
  std::vector<std::string> arguments() const {
    return {"--data", temp.at("data"), "--config", temp.at("config"), "--ui", temp.folder("ui")};
  }
  DriverProcess start() { return DriverProcess(home, arguments()); }

  TempFolder temp;
  std::string home = temp.folder("home");
};

// The error text of a reply line; "" for a value.
std::string errorOf(const Json& reply) { return reply.contains("error") ? reply["error"].get<std::string>() : ""; }

TEST_F(Driver, EnvelopeAndMessageEdgeCases) {
  DriverProcess driver = start();
  // Maps a sent line to its error text, with "" for success. A broken message still gets its own
  // seq back, since the envelope around it was readable. A command that is missing or not a text
  // makes an invalid request, while a text that matches no command is an unknown operation; the
  // match is exact, so a capital letter or a trailing space is enough to miss. `reveal` without a
  // path also answers as unknown, and its text seq comes back as text.
  const std::map<std::string, std::string> expected = {
      {R"({"seq":1,"message":{"command":"app-info"},"frame":"inner"})", "无效请求"},
      {R"({"seq":2,"message":"app-info"})", "无效请求"},
      {R"({"seq":3,"message":["app-info"]})", "无效请求"},
      {R"({"seq":4,"message":{"path":"/"}})", "无效请求"},
      {R"({"seq":5,"message":{"command":5}})", "无效请求"},
      {R"({"seq":6,"message":{"command":"App-Info"}})", "未知操作"},
      {R"({"seq":7,"message":{"command":"app-info "}})", "未知操作"},
      {R"({"seq":8,"message":{"command":"app-info"}})", ""},
      {R"({"seq":9,"message":null})", "无效请求"},
      {R"({"seq":"ten","message":{"command":"reveal"}})", "未知操作"},
  };
  // These are answered with a null seq. The one with seq 11 is refused as an envelope because of
  // its `frame`: "inner" above keeps its seq, "top" does not.
  const std::vector<std::string> notEnvelopes = {"not json", R"({"message":{"command":"app-info"}})", "[1]", "",
                                                 R"({"seq":11,"message":{},"frame":"top"})"};
  for (const auto& [line, error] : expected) driver.send(line);
  for (const std::string& line : notEnvelopes) driver.send(line);
  driver.closeInput();
  const std::vector<std::string> lines = driver.readAll();
  EXPECT_EQ(driver.wait(), 0);

  std::map<std::string, int> seen;
  int nullSeq = 0;
  for (const std::string& line : lines) {
    const Json reply = Json::parse(line);
    if (reply["seq"].is_null()) {
      ++nullSeq;
      EXPECT_EQ(errorOf(reply), "无效请求");
      continue;
    }
    // dump() keeps the type visible: the number 1 becomes 1, while the text ten keeps its quotes,
    // so the two kinds cannot collide.
    const std::string seq = reply["seq"].dump();
    ++seen[seq];
    for (const auto& [sent, error] : expected)
      if (Json::parse(sent)["seq"].dump() == seq) {
        EXPECT_EQ(errorOf(reply), error) << sent;
      }
  }
  EXPECT_EQ(nullSeq, static_cast<int>(notEnvelopes.size()));
  EXPECT_EQ(seen.size(), expected.size());
  for (const auto& [seq, count] : seen) EXPECT_EQ(count, 1) << seq;
}

TEST_F(Driver, PreferencesValidationTable) {
  // `photos` is the valid folder of the table, the bare text "photos" a relative path to be
  // refused, and `file` something that exists but is no folder.
  const std::string photos = temp.folder("photos");
  const std::string file = temp.write("photos/IMG_1.JPG", "x");
  // The longest accepted folder name: 100 characters pass and 101 are refused. Each takes three
  // bytes in UTF-8, so a limit of 100 bytes would fail here.
  const std::string hundred = [] {
    std::string name;
    for (int i = 0; i < 100; ++i) name += "片";
    return name;
  }();
  // The steps share one driver and run in order, so a reading step checks what the saves before it
  // left behind; moving one can change what others expect. Saving preferences replaces the whole
  // set: `cardReminder` is gone after the second save. A bad field refuses the whole save, and the
  // old set is still read back. In Json braces, a list made of pairs that start with a text
  // becomes an object and other lists become arrays, so {"values", {"format"}} sends the array
  // ["format"].
  const struct {
    Json message;
    Json value;  // expected value, or null when `error` is expected
    std::string error;
  } steps[] = {
      {{{"command", "import-root"}}, "", ""},
      {{{"command", "sound-setting"}}, true, ""},
      {{{"command", "preferences"}}, Json::object(), ""},
      {{{"command", "import-folder-names"}}, Json::object(), ""},
      {{{"command", "import-recent"}}, Json::object(), ""},
      {{{"command", "export-locations"}}, Json::object(), ""},

      {{{"command", "save-preferences"}, {"values", {{"format", "jpg"}, {"cardReminder", true}}}}, true, ""},
      {{{"command", "preferences"}}, {{"format", "jpg"}, {"cardReminder", true}}, ""},
      {{{"command", "save-preferences"}, {"values", {{"format", "original"}}}}, true, ""},
      {{{"command", "preferences"}}, {{"format", "original"}}, ""},
      {{{"command", "save-preferences"}, {"values", {{"format", "x"}, {"theme", "dark"}}}}, nullptr, "无效设置字段"},
      {{{"command", "save-preferences"}, {"values", {"format"}}}, nullptr, "无效设置"},
      {{{"command", "save-preferences"}, {"values", "format"}}, nullptr, "无效设置"},
      {{{"command", "save-preferences"}}, nullptr, "无效设置"},
      {{{"command", "preferences"}}, {{"format", "original"}}, ""},

      {{{"command", "save-import-root"}, {"path", file}}, nullptr, "请选择可用的导入总文件夹"},
      {{{"command", "save-import-root"}, {"path", "photos"}}, nullptr, "请选择可用的导入总文件夹"},
      {{{"command", "save-import-root"}, {"path", temp.at("missing")}}, nullptr, "请选择可用的导入总文件夹"},
      {{{"command", "save-import-root"}, {"path", 5}}, nullptr, "请选择可用的导入总文件夹"},
      {{{"command", "save-import-root"}, {"path", photos + "/../photos/"}}, photos + "/../photos/", ""},
      {{{"command", "import-root"}}, photos, ""},

      {{{"command", "save-import-folder-name"}, {"kind", "RAW"}, {"name", hundred}}, true, ""},
      {{{"command", "save-import-folder-name"}, {"kind", "RAW"}, {"name", hundred + "片"}},
       nullptr,
       "请输入有效文件夹名称"},
      {{{"command", "save-import-folder-name"}, {"kind", "raw"}, {"name", "RAW"}}, nullptr, "请输入有效文件夹名称"},
      {{{"command", "save-import-folder-name"}, {"kind", "JPG"}, {"name", "a/b"}}, nullptr, "请输入有效文件夹名称"},
      {{{"command", "save-import-folder-name"}, {"kind", "JPG"}, {"name", "照片."}}, nullptr, "请输入有效文件夹名称"},
      {{{"command", "save-import-folder-name"}, {"kind", "JPG"}, {"name", "照片 "}}, nullptr, "请输入有效文件夹名称"},
      {{{"command", "save-import-folder-name"}, {"kind", "JPG"}, {"name", ".."}}, nullptr, "请输入有效文件夹名称"},
      {{{"command", "save-import-folder-name"}, {"kind", "JPG"}, {"name", ""}}, nullptr, "请输入有效文件夹名称"},
      {{{"command", "save-import-folder-name"}, {"kind", "JPG"}, {"name", "a:b"}}, nullptr, "请输入有效文件夹名称"},
      {{{"command", "save-import-folder-name"}, {"kind", "JPG"}, {"name", "a\nb"}}, nullptr, "请输入有效文件夹名称"},
      {{{"command", "save-import-folder-name"}, {"kind", "JPG"}, {"name", 3}}, nullptr, "请输入有效文件夹名称"},
      {{{"command", "save-import-folder-name"}, {"kind", "JPG"}, {"name", "精选 JPG"}}, true, ""},
      {{{"command", "import-folder-names"}}, {{"RAW", hundred}, {"JPG", "精选 JPG"}}, ""},

      {{{"command", "save-export-location"}, {"root", photos}, {"paths", Json::array()}},
       nullptr,
       "请选择有效的本场文件夹"},
      {{{"command", "save-export-location"}, {"root", photos}}, nullptr, "请选择有效的本场文件夹"},
      {{{"command", "save-export-location"}, {"root", "photos"}, {"paths", {"/a"}}}, nullptr, "请选择有效的本场文件夹"},
      {{{"command", "save-export-location"}, {"root", photos}, {"paths", {"/a", "b"}}},
       nullptr,
       "请选择有效的本场文件夹"},
      {{{"command", "save-export-location"}, {"root", photos}, {"paths", {"/a", 1}}},
       nullptr,
       "请选择有效的本场文件夹"},
      {{{"command", "save-export-location"}, {"root", temp.at("missing")}, {"paths", {"/a"}}},
       nullptr,
       "请选择有效的导出位置"},
      {{{"command", "save-export-location"}, {"root", file}, {"paths", {"/a"}}}, nullptr, "请选择有效的导出位置"},
      {{{"command", "save-export-location"}, {"root", photos}, {"paths", {"/shoot/x/../day1", "/shoot/day1/"}}},
       {{photos, photos}, {"/shoot/day1", photos}},
       ""},
      {{{"command", "export-locations"}}, {{photos, photos}, {"/shoot/day1", photos}}, ""},

      {{{"command", "set-sound-setting"}, {"enabled", "no"}}, nullptr, "无效设置"},
      {{{"command", "set-sound-setting"}, {"enabled", 0}}, nullptr, "无效设置"},
      {{{"command", "set-sound-setting"}}, nullptr, "无效设置"},
      {{{"command", "sound-setting"}}, true, ""},
      {{{"command", "set-sound-setting"}, {"enabled", false}}, false, ""},
      {{{"command", "sound-setting"}}, false, ""},
      {{{"command", "find-completed"}, {"id", "7"}}, true, ""},
      {{{"command", "set-sound-setting"}, {"enabled", true}}, true, ""},
      {{{"command", "find-completed"}, {"id", "7"}}, true, ""},

      {{{"command", "support-content"}, {"kind", "guide"}}, nullptr, "说明文件尚未随此候选版打包"},
      {{{"command", "app-info"}}, {{"version", "0.1.0"}, {"updatesAvailable", false}}, ""},
      {{{"command", "install-update"}}, nullptr, "更新服务尚未配置"},
      {{{"command", "submit-feedback"}, {"values", {{"message", "你好"}}}}, nullptr, "支持服务尚未配置"},
      {{{"command", "check-update"}}, nullptr, "支持服务尚未配置"},
      {{{"command", "export-diagnostics"}}, false, ""},
      {{{"command", "compare-export"}, {"csv", "a,b\n"}}, false, ""},
      {{{"command", "compare-export"}}, nullptr, "清单为空或超过 20 MB"},
      {{{"command", "pick"}, {"directories", false}}, Json::array(), ""},
  };
  DriverProcess driver = start();
  int step = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE(std::to_string(step) + ": " + s.message.dump());
    // The step number serves as seq, so a doubled reply would not pass for the next step's; it
    // would end up in `others`, which must be empty at the end.
    const Json reply = driver.request(s.message, step++);
    // Null marks a step that must fail. Steps expecting an empty text or an empty object do have a
    // value and take the other branch.
    if (s.value.is_null()) {
      EXPECT_EQ(errorOf(reply), s.error);
    } else {
      ASSERT_TRUE(reply.contains("value")) << reply.dump();
      // For the export locations this compares the outcome of path clean-up: /shoot/x/../day1 and
      // /shoot/day1/ become the one key /shoot/day1, next to an entry for the root itself.
      EXPECT_EQ(reply["value"], s.value);
    }
  }
  driver.closeInput();
  const std::vector<std::string> rest = driver.readAll();
  EXPECT_EQ(driver.wait(), 0);
  EXPECT_TRUE(rest.empty());
  // Sound off: the first "find-completed" was silent, and the second is for the same id.
  EXPECT_TRUE(driver.others.empty()) << driver.others.front().dump();

  const Json stored = Json::parse(contentsOf(temp.at("config/defaults.json")));
  // The save was answered with the path as sent, `/../photos/` included, but the stored one is
  // cleaned.
  EXPECT_EQ(stored["TavrinImportRoot"], photos);
  EXPECT_EQ(stored["TavrinPreferences"], Json({{"format", "original"}}));
  EXPECT_EQ(stored["completionSoundEnabled"], true);
  EXPECT_FALSE(std::filesystem::exists(home + "/.config/Tavrin")) << "--config is used, not the default";
}

TEST_F(Driver, FeedbackDiagnosticsAndSounds) {
  DriverProcess driver = start();
  const Json diagnostics = driver.request({{"command", "feedback-diagnostics"}})["value"];
  for (const char* key : {"total", "copied", "skipped", "failed"}) EXPECT_EQ(diagnostics[key], 0) << key;
  EXPECT_TRUE(diagnostics["system"].is_string());
  EXPECT_EQ(driver.request({{"command", "find-completed"}, {"id", "42"}})["value"], true);
  // The event is already here when the reply has been returned, so it was printed first. Its id is
  // the sent one with `find-` in front: 42 becomes find-42.
  ASSERT_EQ(driver.others.size(), 1u);
  EXPECT_EQ(driver.others[0], Json({{"event", "sound"}, {"id", "find-42"}, {"name", "complete"}}));
  // The number 42 is refused where the text "42" was accepted.
  EXPECT_EQ(errorOf(driver.request({{"command", "find-completed"}, {"id", 42}})), "无效任务");
}

TEST_F(Driver, TextFilesOfNumberLists) {
  std::string limit(1'999'999, '1');
  // Puts a newline at the indexes 4, 9, 14 and so on, giving lines of four digits. 1,999,999 is 5
  // * 399,999 + 4, so the text ends with a full line but no newline.
  for (std::size_t i = 4; i < limit.size(); i += 5) limit[i] = '\n';
  const std::string atLimit = temp.write("limit.txt", limit);
  // One byte more makes 2,000,000 and is refused, so the limit is decimal and not 2 MiB, and that
  // size itself is already outside it.
  const std::string tooBig = temp.write("big.txt", limit + "1");
  // The length has to be given, because the text holds zero bytes that would end it early: 2 bytes
  // of BOM, 4 characters of 2 bytes and the 2 bytes A2 5B for 客 make 12. The pieces are separate
  // literals, as "\0" followed directly by the digit 1 would be read as one octal escape.
  const std::string utf16 = temp.write("utf16.txt", std::string("\xFF\xFE"
                                                                "0\0"
                                                                "1\0"
                                                                "2\0"
                                                                "\n\0"
                                                                "\xA2\x5B",
                                                                12));
  // 0x80 cannot start a UTF-8 character, and three bytes are no whole number of UTF-16 units.
  const std::string invalid = temp.write("invalid.txt", "\x80\x81\x82");
  const std::string empty = temp.write("empty.txt", "");
  // A null value marks a case that must fail. The empty file is no such case: it succeeds with an
  // empty text.
  const struct {
    const char* name;
    Json message;
    Json value;
    std::string error;
  } cases[] = {
      {"1,999,999 bytes", {{"command", "text"}, {"path", atLimit}}, limit, ""},
      {"2,000,000 bytes", {{"command", "text"}, {"path", tooBig}}, nullptr, "名单过大，请选择小于 2MB 的 TXT"},
      {"UTF-16 with BOM", {{"command", "text"}, {"path", utf16}}, "012\n客", ""},
      {"neither UTF-8 nor UTF-16", {{"command", "text"}, {"path", invalid}}, nullptr, "请把名单另存为 UTF-8 文本"},
      {"empty file", {{"command", "text"}, {"path", empty}}, "", ""},
      {"no path", {{"command", "text"}}, nullptr, "请选择名单"},
      {"path not a text", {{"command", "text"}, {"path", {"/a"}}}, nullptr, "请选择名单"},
  };
  DriverProcess driver = start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json reply = driver.request(c.message);
    if (c.value.is_null())
      EXPECT_EQ(errorOf(reply), c.error);
    else
      EXPECT_EQ(reply["value"], c.value);
  }
  // Kept outside the table because the wording comes from the system; it must merely differ from
  // the text for a missing path argument.
  const Json missing = driver.request({{"command", "text"}, {"path", temp.at("missing.txt")}});
  EXPECT_FALSE(errorOf(missing).empty()) << "the file system's own text";
  EXPECT_NE(errorOf(missing), "请选择名单");
}

TEST_F(Driver, EndOfInputWaitsForPendingReplies) {
  // Opening a FIFO for reading blocks until a writer opens it, so the first request stays pending
  // for as long as the test wants.
  const std::string fifo = temp.at("list.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  DriverProcess driver = start();
  driver.send(Json{{"seq", 1}, {"message", {{"command", "text"}, {"path", fifo}}}}.dump());
  driver.send(Json{{"seq", 2}, {"message", {{"command", "scan-status"}}}}.dump());
  driver.closeInput();
  // The status is answered while the list file is still being waited for.
  const std::optional<std::string> first = driver.readLine();
  ASSERT_TRUE(first);
  EXPECT_EQ(Json::parse(*first)["seq"], 2);
  // Blocks in turn until the driver has the FIFO open for reading.
  const int fd = ::open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  // Nine bytes; the close after them gives the reader its end of file and lets the reply go out.
  ASSERT_EQ(::write(fd, "0012 0013", 9), 9);
  ::close(fd);
  const std::vector<std::string> rest = driver.readAll();
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(Json::parse(rest[0]), Json({{"seq", 1}, {"value", "0012 0013"}}));
  EXPECT_EQ(driver.wait(), 0);
}

// In call mode the message comes without an envelope, so the seq in the reply is null. The exit
// status tells the outcome: 0 for a value, 1 for an error reply, 2 for arguments that are not
// understood.
TEST_F(Driver, CallModePrintsOneReplyAndExitsByItsKind) {
  CallResult info = callDriver(home, arguments(), R"({"command":"app-info"})");
  EXPECT_EQ(info.status, 0);
  ASSERT_EQ(info.lines.size(), 1u);
  EXPECT_EQ(Json::parse(info.lines[0]),
            Json({{"seq", nullptr}, {"value", {{"version", "0.1.0"}, {"updatesAvailable", false}}}}));

  CallResult failed = callDriver(home, arguments(), R"({"command":"install-update"})");
  EXPECT_EQ(failed.status, 1);
  ASSERT_EQ(failed.lines.size(), 1u);
  EXPECT_EQ(Json::parse(failed.lines[0])["error"], "更新服务尚未配置");

  CallResult unknown = callDriver(home, arguments(), R"({"command":"nope"})");
  EXPECT_EQ(unknown.status, 1);
  // Compared as raw text, which also fixes the key order, the spacing and the unescaped Chinese.
  EXPECT_EQ(unknown.lines, std::vector<std::string>{R"({"seq":null,"error":"未知操作"})"});

  CallResult garbage = callDriver(home, arguments(), "{not json");
  EXPECT_EQ(garbage.status, 1);
  EXPECT_EQ(garbage.lines, std::vector<std::string>{R"({"seq":null,"error":"无效请求"})"});

  CallResult sound = callDriver(home, arguments(), R"({"command":"find-completed","id":"a"})");
  EXPECT_EQ(sound.status, 0);
  EXPECT_EQ(sound.lines, (std::vector<std::string>{R"({"event":"sound","id":"find-a","name":"complete"})",
                                                   R"({"seq":null,"value":true})"}));

  CallResult reveal = callDriver(home, arguments(), Json{{"command", "reveal"}, {"path", temp.path()}}.dump());
  EXPECT_EQ(reveal.status, 0);
  ASSERT_EQ(reveal.lines.size(), 2u);
  EXPECT_EQ(Json::parse(reveal.lines[0]), Json({{"event", "open-folder"}, {"path", temp.path()}}));

  CallResult usage = callDriver(home, {"--bogus"}, "{}");
  EXPECT_EQ(usage.status, 2);
  EXPECT_TRUE(usage.lines.empty()) << "usage goes to standard error";
}

TEST_F(Driver, DefaultsFollowTheXdgFolders) {
  // With no arguments the driver falls back on the XDG folders, which DriverProcess points into
  // `home`, so even the defaults stay inside the temporary folder.
  CallResult saved = callDriver(home, {}, R"({"command":"set-sound-setting","enabled":false})");
  EXPECT_EQ(saved.status, 0);
  EXPECT_EQ(Json::parse(contentsOf(home + "/.config/Tavrin/defaults.json"))["completionSoundEnabled"], false);
  EXPECT_TRUE(std::filesystem::is_directory(home + "/.local/share/Tavrin")) << "the engine's default store";
}

TEST_F(Driver, ShippedSupportDocumentsAreServed) {
  const std::vector<std::string> shipped = {"--ui", TAVRIN_SOURCE_DIR "/ui"};
  for (const char* kind : {"privacy", "guide", "data-safety"}) {
    SCOPED_TRACE(kind);
    CallResult result = callDriver(home, shipped, Json{{"command", "support-content"}, {"kind", kind}}.dump());
    ASSERT_EQ(result.status, 0);
    const std::string text = Json::parse(result.lines.at(0))["value"];
    EXPECT_EQ(text, contentsOf(std::string(TAVRIN_SOURCE_DIR "/ui/") + kind + ".txt"));
    // Keeps an empty document from passing on the comparison above alone.
    EXPECT_NE(text.find("Tavrin"), std::string::npos);
  }
}

}  // namespace
}  // namespace tavrin::testing
