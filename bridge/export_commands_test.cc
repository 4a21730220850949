/*
 * Drives the "export" command through the bridge fixture with real temporary folders. The first
 * test sends requests that must be refused and compares error texts; the second starts a job with
 * default options, polls "status" until it stops running and then reads the copied file.
 */
#include <gtest/gtest.h>

#include "bridge/testing/fake_host.h"
#include "engine/base/paths.h"
#include "tests/support/wait.h"

namespace tavrin {
namespace {

using ExportCommand = testing::BridgeFixture;

// Builds a complete photo record for a request. The size of 5 matches the content "bytes" that the
// tests write.
Json photoJson(const std::string& path, const std::string& root) {
  return {{"path", path}, {"name", lastComponent(path)}, {"kind", "JPG"}, {"date", ""}, {"camera", ""},
          {"bytes", 5},   {"sourceRoot", root}};
}

// Each body is valid up to the check it aims at, so the expected message shows which check refused
// it. The file "disk/taken" serves twice: as a destination that is not a folder, and as a
// subfolder name already in use.
TEST_F(ExportCommand, RefusalsInTheirOrder) {
  const std::string card = temp.folder("card");
  const Json photo = photoJson(temp.write("card/IMG_1.JPG", "bytes"), card);
  const std::string disk = temp.folder("disk");
  temp.write("disk/taken", "a file");
  const struct {
    const char* name;
    Json body;
    std::string message;
  } cases[] = {
      {"no destination", {{"files", {photo}}}, "请选择目标文件夹"},
      {"relative destination", {{"files", {photo}}, {"destination", "disk"}}, "请选择目标文件夹"},
      {"no photos", {{"destination", disk}}, "没有已确认的照片"},
      {"destination is a file", {{"files", {photo}}, {"destination", temp.at("disk/taken")}}, "请选择有效的导出位置"},
      {"bad folder name",
       {{"files", {photo}}, {"destination", disk}, {"folderName", "a/b"}},
       "请填写有效的导出文件夹名称"},
      {"folder name taken by a file",
       {{"files", {photo}}, {"destination", disk}, {"folderName", "taken"}},
       "这个名称已被文件占用，请换一个文件夹名称"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json body = c.body;
    body["command"] = "export";
    EXPECT_EQ(errorOf(body), c.message);
  }
  // Everything but the options is valid, so the failure must come from decoding a number where
  // "format" is a text.
  Json badOptions = {{"command", "export"}, {"files", {photo}}, {"destination", disk}, {"options", {{"format", 1}}}};
  EXPECT_NE(errorOf(badOptions).find("未能读取数据"), std::string::npos) << "the decoding error's text";
  // A photo record with nothing but a path cannot be decoded either.
  Json badFiles = {{"command", "export"}, {"files", {{{"path", "/x"}}}}, {"destination", disk}};
  EXPECT_NE(errorOf(badFiles).find("未能读取数据"), std::string::npos);
}

TEST_F(ExportCommand, DefaultsCopyUnchangedIntoThePicksFolder) {
  const std::string card = temp.folder("card");
  const std::string source = temp.write("card/IMG_1.JPG", "bytes");
  const std::string disk = temp.folder("disk");
  const Reply started = call({{"command", "export"}, {"files", {photoJson(source, card)}}, {"destination", disk}});
  ASSERT_TRUE(started.ok()) << started.error();
  EXPECT_EQ(started.value()["destination"], disk + "/挑片");
  const std::string id = started.value()["id"];
  Json last;
  // The start reply arrives while the job may still be running, so the result is polled for.
  // `last` keeps the latest successful status for the checks after the wait.
  testing::waitUntil(
      [&] {
        const Reply status = call({{"command", "status"}, {"id", id}});
        if (status.ok()) last = status.value();
        return status.ok() && last["running"] == false;
      },
      "the export job to end");
  EXPECT_EQ(last["copied"], 1);
  EXPECT_EQ(testing::contentsOf(disk + "/挑片/IMG_1.JPG"), "bytes") << "unchanged, directly in the folder";
}

}  // namespace
}  // namespace tavrin
