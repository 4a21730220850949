/*
 * Drives the file commands through the bridge fixture against a fake host and a temporary folder.
 * Each test sends a JSON message and checks the reply, then the calls the fake host recorded.
 * Canned host answers stand in for the user's choice or the desktop's refusal, and errorOf gives
 * an empty string when a command succeeds.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "bridge/testing/fake_host.h"

namespace tavrin {
namespace {

using FileCommands = testing::BridgeFixture;

TEST_F(FileCommands, PickSettingsFollowTheFlags) {
  host.window = true;
  // Deliberately out of alphabetical order, so a pick that sorted the paths would fail.
  host.openAnswer = {"/b", "/a"};
  const struct {
    const char* name;
    Json arguments;
    bool folders, files, multiple;
    std::string title;
  } cases[] = {
      {"defaults", Json::object(), true, false, true, "选择文件夹"},
      {"files only", {{"directories", false}}, false, true, true, "选择文件夹"},
      {"files false still allows files", {{"directories", false}, {"files", false}}, false, true, true, "选择文件夹"},
      {"both", {{"files", true}, {"multiple", false}, {"title", "选择名单"}}, true, true, false, "选择名单"},
      {"wrong types count as absent",
       {{"directories", 0}, {"files", "yes"}, {"title", 3}},
       true,
       false,
       true,
       "选择文件夹"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json body = c.arguments;
    body["command"] = "pick";
    const Reply reply = call(body);
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply.value(), Json({"/b", "/a"})) << "in the panel's order";
    // The fake host keeps each panel it was shown, so the last one belongs to this case.
    const OpenPanelOptions& shown = host.openPanels.back();
    EXPECT_EQ(shown.chooseFolders, c.folders);
    EXPECT_EQ(shown.chooseFiles, c.files);
    EXPECT_EQ(shown.multiple, c.multiple);
    EXPECT_EQ(shown.createFolders, c.folders);
    EXPECT_EQ(shown.title, c.title);
  }
  host.openAnswer.clear();
  EXPECT_EQ(call({{"command", "pick"}}).value(), Json::array()) << "cancelled";
}

// The window is not switched on here, so pick must answer with an empty list before it reaches the
// host.
TEST_F(FileCommands, PickWithoutAWindowAnswersNothingChosen) {
  EXPECT_EQ(call({{"command", "pick"}}).value(), Json::array());
  EXPECT_TRUE(host.openPanels.empty());
}

TEST_F(FileCommands, RevealOpensOnlyExistingFolders) {
  const std::string file = temp.write("f.txt", "x");
  EXPECT_EQ(errorOf({{"command", "reveal"}, {"path", temp.path()}}), "");
  EXPECT_EQ(host.openedFolders, std::vector<std::string>{temp.path()});
  EXPECT_EQ(errorOf({{"command", "reveal"}, {"path", file}}), "文件夹不存在或硬盘未连接，请连接硬盘后重试");
  EXPECT_EQ(errorOf({{"command", "reveal"}, {"path", temp.at("missing")}}),
            "文件夹不存在或硬盘未连接，请连接硬盘后重试");
  // A number is not a text, so the path counts as absent and the command is answered like an
  // unknown one.
  EXPECT_EQ(errorOf({{"command", "reveal"}, {"path", 5}}), "未知操作");
  // The folder exists, so the folder check passes and the error can only come from the host's
  // refusal.
  host.openFolderResult = false;
  EXPECT_EQ(errorOf({{"command", "reveal"}, {"path", temp.path()}}), "无法打开文件夹，请检查权限或硬盘连接");
}

TEST_F(FileCommands, FolderEntriesListsNamesOnly) {
  const std::string folder = temp.folder("card");
  temp.write("card/.hidden", "");
  temp.write("card/IMG_1.JPG", "");
  temp.folder("card/DCIM/100");
  Json names = call({{"command", "folder-entries"}, {"path", folder}}).value();
  // The listing has no promised order, so it is sorted before comparing. The nested folder "100"
  // must not appear, since only direct entries are listed.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, Json({".hidden", "DCIM", "IMG_1.JPG"}));
  EXPECT_EQ(call({{"command", "folder-entries"}, {"path", temp.folder("empty")}}).value(), Json::array());
  EXPECT_NE(errorOf({{"command", "folder-entries"}, {"path", temp.at("missing")}}), "");
  EXPECT_NE(errorOf({{"command", "folder-entries"}, {"path", temp.at("card/IMG_1.JPG")}}), "");
  EXPECT_NE(errorOf({{"command", "folder-entries"}}), "") << "absent means the empty path";
}

TEST_F(FileCommands, OpenReportOpensOnlyAnImportReport) {
  const std::string report = temp.write("disk/Tavrin导入报告-20270104-051233.html", "<html></html>");
  EXPECT_EQ(errorOf({{"command", "open-report"}, {"path", report}}), "");
  EXPECT_EQ(host.openedDocuments, std::vector<std::string>{report});
  const std::string other = temp.write("disk/page.html", "<html></html>");
  // In turn: a name without the report prefix, a report that does not exist, a folder, and a
  // relative path.
  for (const std::string& refused :
       {other, temp.at("disk/Tavrin导入报告-1.html"), temp.at("disk"), std::string("Tavrin导入报告-1.html")}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(errorOf({{"command", "open-report"}, {"path", refused}}), "导入报告不存在或已被移走");
  }
  // Still the one from the accepted report: no refused path got as far as the host.
  EXPECT_EQ(host.openedDocuments.size(), 1u);
}

TEST_F(FileCommands, EjectCardAsksTheHostAndSaysWhyNot) {
  const std::string card = temp.folder("card");
  EXPECT_EQ(errorOf({{"command", "eject-card"}, {"path", card}}), "");
  host.ejectAnswer = "存储卡正被其他程序使用，暂时无法弹出";
  EXPECT_EQ(errorOf({{"command", "eject-card"}, {"path", card}}), "存储卡正被其他程序使用，暂时无法弹出");
  EXPECT_EQ(errorOf({{"command", "eject-card"}, {"path", temp.at("pulled")}}), "存储卡已拔出或无法读取");
  // The refused eject is recorded too, because the host was asked. The missing folder is not, as
  // it fails the folder check first.
  EXPECT_EQ(host.ejected, (std::vector<std::string>{card, card}));
}

}  // namespace
}  // namespace tavrin
