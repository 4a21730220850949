/*
 * Runs `exportDirectory` against real files, folders and links in a temporary folder. The tests
 * follow the order of its checks: first the root, then the text of the name, then whatever already
 * stands under that name. Refusals are compared by message through `failureOf`, while system
 * errors are compared by domain and code.
 */
#include "engine/export/export_directory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/base/error.h"
#include "tests/support/temp_folder.h"

namespace tavrin {
namespace {

using testing::TempFolder;

// Spelled out again here, so a changed message in `exportDirectory` makes these tests fail.
constexpr const char* kBadRoot = "请选择有效的导出位置";
constexpr const char* kBadName = "请填写有效的导出文件夹名称";
constexpr const char* kTaken = "这个名称已被文件占用，请换一个文件夹名称";

// An unexpected success comes back as "returned " plus the path, which matches no expected message
// and shows the path in the test output.
std::string failureOf(const std::string& root, const std::optional<std::string>& name) {
  try {
    return "returned " + exportDirectory(root, name);
  } catch (const Error& error) {
    return error.message();
  }
}

std::string repeat(const std::string& unit, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += unit;
  return text;
}

TEST(ExportDirectory, RootMustBeAFolderAndIsReturnedAsGiven) {
  TempFolder temp;
  const std::string root = temp.folder("out");
  temp.write("file", "x");
  ASSERT_EQ(::symlink(root.c_str(), temp.at("link").c_str()), 0);
  EXPECT_EQ(exportDirectory(root, std::nullopt), root);
  EXPECT_EQ(exportDirectory(root + "/", std::nullopt), root + "/") << "not standardised";
  EXPECT_EQ(exportDirectory(temp.at("out/../out"), std::nullopt), temp.at("out/../out"));
  EXPECT_EQ(exportDirectory(temp.at("link"), std::nullopt), temp.at("link")) << "a link to a folder";
  // Four ways to the same message: the missing path and the empty one fail with ENOENT,
  // "file/below" fails with ENOTDIR, and "file" is examined successfully but is no folder.
  for (const std::string& bad : {temp.at("missing"), temp.at("file"), temp.at("file/below"), std::string()}) {
    EXPECT_EQ(failureOf(bad, std::nullopt), kBadRoot) << bad;
    EXPECT_EQ(failureOf(bad, "Picks"), kBadRoot) << "the root is checked first: " << bad;
  }
  try {
    // 5000 bytes exceed Linux's path limit of 4096, so `stat` fails with neither ENOENT nor
    // ENOTDIR and the error is passed on as it is.
    exportDirectory(std::string(5000, 'a'), std::nullopt);
    ADD_FAILURE() << "a path over the system's limit";
  } catch (const Error& error) {
    EXPECT_EQ(error.domain(), "POSIX") << "the system's own message";
    EXPECT_EQ(error.code(), ENAMETOOLONG);
  }
}

TEST(ExportDirectory, NamesAreTrimmedAndChecked) {
  TempFolder temp;
  const std::string root = temp.folder("out");
  struct Case {
    const char* what;
    std::string name;
    std::string folder;  // empty: refused
  };
  // Trimming comes before the other checks: " .. " is refused as "..", while " my picks " loses
  // only its outer blanks.
  const Case cases[] = {
      {"blanks and line breaks around", " \t Picks \r\n", "Picks"},
      {"ideographic and no-break spaces around", "\u3000\u6311\u7247\u00a0", "\u6311\u7247"},
      {"inner spaces stay", " my picks ", "my picks"},
      {"a leading dot", ".hidden", ".hidden"},
      {"dots inside", "a.b.c", "a.b.c"},
      {"100 characters", std::string(100, 'x'), std::string(100, 'x')},
      {"85 Chinese characters, 255 bytes", repeat("\u7247", 85), repeat("\u7247", 85)},
      {"101 characters", std::string(101, 'x'), ""},
      {"101 characters of combining marks", repeat("e\u0301", 101), ""},
      {"empty", "", ""},
      {"only blanks", " \u3000\n", ""},
      {"dot", ".", ""},
      {"dot dot", " .. ", ""},
      {"ends with a dot", "x.", ""},
      {"slash", "a/b", ""},
      {"backslash", "a\\b", ""},
      {"colon", "a:b", ""},
      {"asterisk", "a*", ""},
      {"question mark", "?", ""},
      {"double quote", "\"a\"", ""},
      {"less than", "<a", ""},
      {"greater than", "a>", ""},
      {"bar", "a|b", ""},
      {"a tab inside", "a\tb", ""},
      {"DEL", "a\x7f", ""},
      {"a zero-width space (format)", "a\u200bb", ""},
      {"a right-to-left override (format)", "a\u202egpj.exe", ""},
      {"not UTF-8", "a\xff", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.folder.empty()) {
      EXPECT_EQ(failureOf(root, c.name), kBadName);
    } else {
      EXPECT_EQ(exportDirectory(root, c.name), root + "/" + c.folder);
      EXPECT_NE(::access((root + "/" + c.folder).c_str(), F_OK), 0) << "nothing is created";
    }
  }
  // 100 characters pass the check even when their bytes exceed what a Linux file name holds;
  // the system then says so in its own words.
  for (const std::string& name : {repeat("\u7247", 100), repeat("e\u0301", 100)}) {
    try {
      // Both names are 300 bytes, over the 255 a file name may hold, so `lstat` fails with
      // ENAMETOOLONG. The second has 200 code points and still passes the name check, which shows
      // that an "e" with its combining accent counts as one character.
      exportDirectory(root, name);
      ADD_FAILURE() << "a name of " << name.size() << " bytes";
    } catch (const Error& error) {
      EXPECT_EQ(error.domain(), "POSIX");
      EXPECT_EQ(error.code(), ENAMETOOLONG);
    }
  }
}

TEST(ExportDirectory, ANameTakenByAFileIsRefusedAndAFolderAccepted) {
  TempFolder temp;
  const std::string root = temp.folder("out");
  temp.write("out/taken", "x");
  temp.folder("out/Picks");
  temp.folder("elsewhere");
  // `lstat` sees the link itself; the following `stat` replaces its mode with that of "elsewhere",
  // a folder, so "linked" is accepted.
  ASSERT_EQ(::symlink(temp.at("elsewhere").c_str(), temp.at("out/linked").c_str()), 0);
  // "gone" is never created, so `stat` on the link fails, the mode is set to 0 and the name counts
  // as taken.
  ASSERT_EQ(::symlink(temp.at("gone").c_str(), temp.at("out/dangling").c_str()), 0);
  EXPECT_EQ(failureOf(root, "taken"), kTaken);
  EXPECT_EQ(failureOf(root, " taken "), kTaken);
  EXPECT_EQ(failureOf(root, "dangling"), kTaken) << "a folder could not be made there";
  EXPECT_EQ(exportDirectory(root, "Picks"), root + "/Picks");
  EXPECT_EQ(exportDirectory(root, "linked"), root + "/linked");
  // With a name, the root's trailing slash is not doubled; without one, the root comes back with
  // its slash kept.
  EXPECT_EQ(exportDirectory(root + "/", "Picks"), root + "/Picks");
}

}  // namespace
}  // namespace tavrin
