/*
 * Builds small trees in temporary folders and checks which entries the walk delivers, with which
 * types and attributes, and how it ends when stopped or when a folder cannot be read. Most tests
 * collect deliveries in a map and compare it with an expected one, because the order of siblings
 * is up to the file system. Order is asserted only between a folder and its contents.
 */
#include "engine/base/folder_walk.h"

#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "engine/base/paths.h"
#include "tests/support/temp_folder.h"

namespace tavrin {
namespace {

using testing::removeTree;
using testing::TempFolder;

// Relative path of each delivered entry, in delivery order, with its directory flag.
std::vector<std::pair<std::string, bool>> walkAll(const std::string& root) {
  std::vector<std::pair<std::string, bool>> seen;
  // A walk that answers false or reports an unreadable folder fails the calling test, so callers
  // need only look at the returned list.
  EXPECT_TRUE(walkFolder(
      root,
      [&](const WalkEntry& entry) {
        EXPECT_EQ(entry.name, lastComponent(entry.path));
        // The extra 1 drops the slash after the root: with root "/tmp/t", "/tmp/t/sub/b.CR3" is
        // cut at 7 and leaves "sub/b.CR3". This relies on a root without a trailing slash.
        seen.emplace_back(entry.path.substr(root.size() + 1), entry.directory);
        return true;
      },
      [](const std::string& path, const Error& error) {
        ADD_FAILURE() << path << ": " << error.message();
        return true;
      }));
  return seen;
}

// A missing path fails the test and yields the list's size, an index past every real one, so the
// caller's comparison still has a value to work with.
std::size_t positionOf(const std::vector<std::pair<std::string, bool>>& seen, const std::string& path) {
  for (std::size_t i = 0; i < seen.size(); ++i)
    if (seen[i].first == path) return i;
  ADD_FAILURE() << path << " not delivered";
  return seen.size();
}

// The tree holds at least one case for each rule: hidden file and hidden folder, nested folders,
// packages, a near-package name, and links to a file and to a folder.
TEST(FolderWalk, SkipsHiddenAndPackageContentsAndNeverFollowsLinks) {
  TempFolder temp;
  temp.write("a.jpg", "x");
  temp.write(".hidden.jpg", "x");
  temp.write(".hidden/x.jpg", "x");
  temp.write("sub/b.CR3", "x");
  temp.write("sub/deeper/c.jpeg", "x");
  temp.write("Lib.photoslibrary/d.jpg", "x");
  // Package extensions are compared in lower case, so this counts as an app and e.jpg must not
  // appear.
  temp.write("Tool.APP/e.jpg", "x");
  // Only the last extension decides. Here it is "not", so the folder is an ordinary one and f.jpg
  // is expected.
  temp.write("Lib.photoslibrary.not/f.jpg", "x");
  ASSERT_EQ(::symlink(temp.at("a.jpg").c_str(), temp.at("link.jpg").c_str()), 0);
  // Expected with a false directory flag and with nothing below it, although its target is a
  // folder with contents.
  ASSERT_EQ(::symlink(temp.at("sub").c_str(), temp.at("linked").c_str()), 0);

  const auto seen = walkAll(temp.path());
  // A map forgets order and merges repeated paths, so the size of the list is compared as well: 11
  // deliveries for 11 expected paths.
  const std::map<std::string, bool> delivered(seen.begin(), seen.end());
  const std::map<std::string, bool> expected = {{"a.jpg", false},
                                                {"sub", true},
                                                {"sub/b.CR3", false},
                                                {"sub/deeper", true},
                                                {"sub/deeper/c.jpeg", false},
                                                {"Lib.photoslibrary", true},
                                                {"Tool.APP", true},
                                                {"Lib.photoslibrary.not", true},
                                                {"Lib.photoslibrary.not/f.jpg", false},
                                                {"link.jpg", false},
                                                {"linked", false}};
  EXPECT_EQ(delivered, expected);
  EXPECT_EQ(seen.size(), expected.size()) << "each entry once";
  // Depth first: a folder comes right before its contents.
  EXPECT_EQ(positionOf(seen, "sub/deeper") + 1, positionOf(seen, "sub/deeper/c.jpeg"));
  // Only "before" can be asked here: sub has two children, and deeper with its file may be
  // delivered ahead of b.CR3. The exact step of one above holds because deeper has a single child.
  EXPECT_LT(positionOf(seen, "sub"), positionOf(seen, "sub/b.CR3"));
}

TEST(FolderWalk, RootThatIsNotAFolderIsNotOpened) {
  TempFolder temp;
  temp.write("file.jpg", "x");
  temp.folder("folder");
  ASSERT_EQ(::symlink(temp.at("folder").c_str(), temp.at("link").c_str()), 0);
  // One root for each way to fail: nothing there, a regular file, and a link whose target is a
  // real folder but which is not followed as the final component.
  for (const char* root : {"missing", "file.jpg", "link"}) {
    SCOPED_TRACE(root);
    int visits = 0;
    // The comma expression counts the visit and then answers true.
    EXPECT_FALSE(walkFolder(
        temp.at(root), [&](const WalkEntry&) { return ++visits, true; },
        [](const std::string&, const Error&) { return true; }));
    EXPECT_EQ(visits, 0);
  }
  EXPECT_TRUE(walkFolder(
      temp.at("folder"), [](const WalkEntry&) { return true; }, [](const std::string&, const Error&) { return true; }))
      << "an empty folder is a walk that found nothing";
}

TEST(FolderWalk, StopsWhenAskedAndReportsUnreadableFolders) {
  TempFolder temp;
  temp.write("gone/a.jpg", "x");
  temp.write("kept/b.jpg", "x");
  int visits = 0;
  // A stopped walk still answers true, so the count of visits is what shows the stop.
  walkFolder(
      temp.path(), [&](const WalkEntry&) { return ++visits, false; },
      [](const std::string&, const Error&) { return true; });
  EXPECT_EQ(visits, 1);

  // A folder that vanishes between its listing and its descent is a folder the walk cannot read.
  for (const bool goOn : {true, false}) {
    SCOPED_TRACE(goOn ? "continue" : "stop");
    TempFolder tree;
    tree.write("gone/a.jpg", "x");
    tree.write("kept/b.jpg", "x");
    std::vector<std::string> failures;
    std::vector<std::string> files;
    walkFolder(
        tree.path(),
        [&](const WalkEntry& entry) {
          // Removing the folder here is early enough, because the walk opens it only after this
          // call returns. The open then fails with ENOENT, which is the error expected below.
          if (entry.name == "gone") removeTree(entry.path);
          if (!entry.directory) files.push_back(entry.name);
          return true;
        },
        [&](const std::string& path, const Error& error) {
          EXPECT_EQ(error.domain(), kPosixDomain);
          EXPECT_EQ(error.message(), strerror(ENOENT));
          failures.push_back(path);
          return goOn;
        });
    EXPECT_EQ(failures, std::vector<std::string>{tree.at("gone")});
    EXPECT_TRUE(std::find(files.begin(), files.end(), "a.jpg") == files.end());
    EXPECT_EQ(std::find(files.begin(), files.end(), "b.jpg") != files.end(), goOn);
  }
}

TEST(FolderWalk, ListingTellsEachEntrysType) {
  TempFolder temp;
  temp.write("a.jpg", "x");
  temp.folder("sub");
  ASSERT_EQ(::symlink(temp.at("a.jpg").c_str(), temp.at("link.jpg").c_str()), 0);
  // A named pipe is neither file, folder nor link, so it stands for the remaining type. The walk
  // can deliver it without opening it.
  ASSERT_EQ(::mkfifo(temp.at("pipe.jpg").c_str(), 0600), 0);
  std::map<std::string, std::optional<EntryType>> types;
  walkFolder(
      temp.path(),
      [&](const WalkEntry& entry) {
        // The bare name is enough as a key, since sub is empty and no name occurs twice.
        types[entry.name] = entry.type;
        return true;
      },
      [](const std::string&, const Error&) { return true; });
  const std::map<std::string, std::optional<EntryType>> expected = {{"a.jpg", EntryType::regular},
                                                                    {"sub", EntryType::directory},
                                                                    {"link.jpg", EntryType::symbolicLink},
                                                                    {"pipe.jpg", EntryType::other}};
  EXPECT_EQ(types, expected);
}

TEST(FolderWalk, AttributesOfAnEntry) {
  TempFolder temp;
  temp.write("a.jpg", "12345");
  ASSERT_EQ(::symlink(temp.at("a.jpg").c_str(), temp.at("link.jpg").c_str()), 0);
  const FileAttributes file = readAttributes(temp.at("a.jpg"));
  EXPECT_TRUE(file.regular && !file.directory && !file.symbolicLink);
  EXPECT_EQ(file.size, 5);
  // The attributes are those of the link, so `regular` stays false even though the target is a
  // regular file.
  const FileAttributes link = readAttributes(temp.at("link.jpg"));
  EXPECT_TRUE(link.symbolicLink && !link.regular);
  EXPECT_TRUE(readAttributes(temp.path()).directory);
  // Returning normally is the failure here; the missing entry has to arrive as an exception
  // carrying the system's message.
  try {
    readAttributes(temp.at("missing.jpg"));
    ADD_FAILURE() << "no error";
  } catch (const Error& error) {
    EXPECT_EQ(error.message(), strerror(ENOENT));
  }
}

TEST(FolderWalk, PrefetchReadsTheAskedEntriesAsTheyAre) {
  TempFolder temp;
  temp.write("card/a.jpg", "12345");
  temp.write("card/sub/b.jpg", "1");
  temp.write("card/notes.txt", "text");
  // Its name satisfies the prefetch test below, so only the walk's own check for folders keeps its
  // attributes absent.
  temp.folder("card/folder.jpg");
  ASSERT_EQ(::symlink(temp.at("card/a.jpg").c_str(), temp.at("card/link.jpg").c_str()), 0);
  std::map<std::string, WalkEntry> seen;
  EXPECT_TRUE(walkFolder(
      temp.at("card"),
      [&](const WalkEntry& entry) {
        // The entry is copied because the reference is to an object that lives only for one turn
        // of the walk.
        seen[entry.name] = entry;
        return true;
      },
      [](const std::string&, const Error&) { return true; },
      [](std::string_view name) { return name.ends_with(".jpg"); }));
  for (const char* name : {"a.jpg", "b.jpg", "link.jpg"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(seen[name].attributes.has_value());
    // A separate lstat of the full path serves as the reference: reading relative to the open
    // folder must give the same answer. b.jpg shows that this also holds one level down.
    const FileAttributes expected = readAttributes(seen[name].path);
    EXPECT_EQ(seen[name].attributes->regular, expected.regular);
    EXPECT_EQ(seen[name].attributes->symbolicLink, expected.symbolicLink);
    EXPECT_EQ(seen[name].attributes->size, expected.size);
    EXPECT_EQ(seen[name].attributesError, 0);
  }
  EXPECT_TRUE(seen["link.jpg"].attributes->symbolicLink) << "the link itself, not its target";
  EXPECT_EQ(seen["a.jpg"].attributes->size, 5);
  EXPECT_FALSE(seen["notes.txt"].attributes.has_value()) << "not asked for";
  EXPECT_FALSE(seen["folder.jpg"].attributes.has_value()) << "folders are never prefetched";
}

}  // namespace
}  // namespace tavrin
