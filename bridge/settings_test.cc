/*
 * Checks Settings and rememberImport against real files in a temporary folder. Several tests write
 * or block defaults.json without going through Settings and then look at both sides: what a read
 * returns, and whether the next write replaces the file or refuses. Results are read back through
 * Settings, which goes to the disk again, so a value that was not written would be noticed.
 */
#include "bridge/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "bridge/import_defaults.h"
#include "engine/base/error.h"
#include "tests/support/temp_folder.h"

namespace tavrin {
namespace {

using testing::TempFolder;

TEST(Settings, EveryReadSeesTheFileAsItIsNow) {
  TempFolder temp;
  Settings settings(temp.at("config"));
  EXPECT_EQ(settings.value("TavrinImportRoot"), std::nullopt);
  settings.set("TavrinImportRoot", "/a");
  // Changes the file without the object knowing; a cached value would still be /a.
  temp.write("config/defaults.json", R"({"TavrinImportRoot": "/edited", "completionSoundEnabled": "yes"})");
  EXPECT_EQ(settings.text("TavrinImportRoot"), "/edited");
  EXPECT_EQ(settings.flag("completionSoundEnabled"), std::nullopt) << "a text is not a flag";
}

TEST(Settings, AWriteKeepsTheOtherKeys) {
  TempFolder temp;
  Settings settings(temp.at("config"));
  settings.set("a", 1);
  settings.set("b", Json::object({{"x", "y"}}));
  // A second object shares no members with the first, so the values must come from the file.
  Settings other(temp.at("config"));
  EXPECT_EQ(other.value("a"), Json(1));
  EXPECT_EQ(other.textMap("b"), (std::map<std::string, std::string>{{"x", "y"}}));
}

TEST(Settings, BrokenFilesReadAsEmpty) {
  TempFolder temp;
  Settings settings(temp.folder("config"));
  // Empty, cut short, three valid JSON texts that are not objects, and a trailing comma: both the
  // parser's failure and the object check in load() are reached.
  const std::string broken[] = {"", "{", "[1]", "\"text\"", "null", "{\"a\":1,}"};
  for (const std::string& bytes : broken) {
    SCOPED_TRACE(bytes);
    temp.write("config/defaults.json", bytes);
    EXPECT_EQ(settings.value("a"), std::nullopt);
    settings.set("a", 2);
    EXPECT_EQ(settings.value("a"), Json(2)) << "a broken file is replaced by the next write";
  }
}

TEST(Settings, AFileThatCannotBeReadIsNotReplaced) {
  TempFolder temp;
  Settings settings(temp.at("config"));
  // A folder in its place fails the read with EISDIR, also for root.
  temp.folder("config/defaults.json/keep");
  EXPECT_EQ(settings.value("a"), std::nullopt);
  // The strict load throws before the write starts, while the read above takes the same failure
  // for an empty file.
  EXPECT_THROW(settings.set("a", 1), Error);
  EXPECT_TRUE(std::filesystem::exists(temp.at("config/defaults.json/keep")));
}

TEST(Settings, ConcurrentWritersLoseNoKey) {
  TempFolder temp;
  const std::string folder = temp.at("config");
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w)
    writers.emplace_back([&, w] {
      // An object per thread leaves only the process-wide mutex to protect the file. Without it
      // two writers could load the same object and the later write would drop the other's key; all
      // 4 x 10 keys must survive.
      Settings settings(folder);
      for (int i = 0; i < 10; ++i) settings.set("k" + std::to_string(w) + "-" + std::to_string(i), i);
    });
  for (std::thread& writer : writers) writer.join();
  Settings settings(folder);
  for (int w = 0; w < 4; ++w)
    for (int i = 0; i < 10; ++i) EXPECT_EQ(settings.value("k" + std::to_string(w) + "-" + std::to_string(i)), Json(i));
}

TEST(ImportDefaults, RootOnlyForRelativePathsAndRecentMerges) {
  TempFolder temp;
  Settings settings(temp.at("config"));
  rememberImport(settings, "/photos/x/../2024", false, {{"/card|RAW", {"/photos/raw", true}}});
  EXPECT_EQ(settings.value("TavrinImportRoot"), std::nullopt);
  // The RAW key is stored again, so /photos/raw2 replaces /photos/raw; the flag beside a path does
  // not show in the stored text.
  rememberImport(settings, "/photos/x/../2024", true,
                 {{"/card|RAW", {"/photos/raw2", false}}, {"/card|JPG", {"/photos/jpg", true}}});
  EXPECT_EQ(settings.text("TavrinImportRoot"), "/photos/2024");
  EXPECT_EQ(settings.textMap("TavrinImportRecent"),
            (std::map<std::string, std::string>{{"/card|RAW", "/photos/raw2"}, {"/card|JPG", "/photos/jpg"}}));
  rememberImport(settings, "/other", false, {{"/card2|JPG", {"/o", false}}});
  EXPECT_EQ(settings.text("TavrinImportRoot"), "/photos/2024") << "unchanged without relativePaths";
  EXPECT_EQ(settings.textMap("TavrinImportRecent")->size(), 3u) << "keys of earlier starts stay";

  // The number makes the entry no map of texts, so it is dropped as a whole and only k remains.
  settings.set("TavrinImportRecent", Json::object({{"a", 1}}));
  rememberImport(settings, "/x", false, {{"k", {"/p", false}}});
  EXPECT_EQ(settings.textMap("TavrinImportRecent"), (std::map<std::string, std::string>{{"k", "/p"}}))
      << "a stored value of another shape starts empty";
}

}  // namespace
}  // namespace tavrin
