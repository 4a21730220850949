/*
 * Checks that looking a path up through a held folder descriptor gives the same outcome as looking
 * up the whole path. Paired helpers do each lookup both ways, by stat and by open, and reduce it
 * to an inode or an errno, so failures must match as well as successes. The test runs them over
 * links, odd spellings and restricted folders, then renames files inside a folder that was already
 * looked up.
 */
#include "engine/base/folder_handles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/as_ordinary_user.h"
#include "tests/support/temp_folder.h"

namespace tavrin {
namespace {

// What a lookup found: the inode, or the errno it failed with.
struct Found {
  ino_t inode = 0;
  int error = 0;
  bool operator==(const Found&) const = default;
};

// Does not follow a final link, matching AT_SYMLINK_NOFOLLOW in statAt: a dangling link yields its
// own inode here, but ENOENT from openWhole.
Found statWhole(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return {0, errno};
  return {status.st_ino, 0};
}

// The returned name points into path, which the caller's string keeps alive through the call.
Found statAt(FolderHandles& handles, const std::string& path) {
  const FolderHandles::Location at = handles.locate(path);
  struct stat status {};
  if (::fstatat(at.folder, at.name, &status, AT_SYMLINK_NOFOLLOW) != 0) return {0, errno};
  return {status.st_ino, 0};
}

Found openWhole(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {0, errno};
  struct stat status {};
  ::fstat(fd, &status);
  ::close(fd);
  return {status.st_ino, 0};
}

Found openAt(FolderHandles& handles, const std::string& path) {
  const FolderHandles::Location at = handles.locate(path);
  const int fd = ::openat(at.folder, at.name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {0, errno};
  struct stat status {};
  ::fstat(fd, &status);
  ::close(fd);
  return {status.st_ino, 0};
}

TEST(FolderHandles, LookupsFindWhatTheWholePathFinds) {
  testing::TempFolder temp;
  temp.write("card/DCIM/IMG_1.JPG", "x");
  temp.write("card/DCIM/IMG_2.JPG", "x");
  temp.write("searchable/IMG_3.JPG", "x");
  temp.write("listable/IMG_4.JPG", "x");
  ASSERT_EQ(::symlink(temp.at("card").c_str(), temp.at("linked-card").c_str()), 0);
  ASSERT_EQ(::symlink(temp.at("card/DCIM/IMG_1.JPG").c_str(), temp.at("card/DCIM/link.JPG").c_str()), 0);
  ASSERT_EQ(::symlink("missing", temp.at("card/DCIM/dangling.JPG").c_str()), 0);
  for (const char* folder : {"", "card", "card/DCIM"}) ASSERT_EQ(::chmod(temp.at(folder).c_str(), 0755), 0);
  // Search without read: the folder cannot be opened, so locate falls back to the whole path,
  // which still reaches the file.
  ASSERT_EQ(::chmod(temp.at("searchable").c_str(), 0111), 0);
  // Read without search: the folder opens, but looking up a name in it is refused, as it is by the
  // whole path.
  ASSERT_EQ(::chmod(temp.at("listable").c_str(), 0444), 0);

  const char* paths[] = {"card/DCIM/IMG_1.JPG",  "card/DCIM/IMG_2.JPG",           "linked-card/DCIM/IMG_1.JPG",
                         "card/DCIM/link.JPG",   "card/DCIM/dangling.JPG",        "card/DCIM/missing.JPG",
                         "card/missing/IMG.JPG", "card/DCIM/../DCIM/./IMG_2.JPG", "card/DCIM",
                         "linked-card/",         "searchable/IMG_3.JPG",          "listable/IMG_4.JPG",
                         "card/DCIM/IMG_1.JPG/x"};
  // Shared by all the lookups, so paths in the same folder can reuse its descriptor.
  FolderHandles handles;
  {
    // Root would bypass the permission bits set above. The block limits this to the comparisons.
    testing::AsOrdinaryUser nobody;
    for (const char* relative : paths) {
      SCOPED_TRACE(relative);
      const std::string path = temp.at(relative);
      EXPECT_EQ(statAt(handles, path), statWhole(path));
      EXPECT_EQ(openAt(handles, path), openWhole(path));
    }
  }
  // Ends in a slash, so it is looked up whole.
  EXPECT_EQ(statAt(handles, "/"), statWhole("/"));

  // A name removed or replaced in a held folder is looked up afresh.
  const std::string photo = temp.at("card/DCIM/IMG_1.JPG");
  // The first photo lives on as "moved", so its inode cannot be reused and the final inequality is
  // reliable.
  const Found before = statAt(handles, photo);
  const std::string other = temp.write("card/DCIM/other", "y");
  ASSERT_EQ(::rename(photo.c_str(), temp.at("card/DCIM/moved").c_str()), 0);
  // A held descriptor fixes the folder, not its entries, so the rename shows at once.
  EXPECT_EQ(statAt(handles, photo).error, ENOENT);
  ASSERT_EQ(::rename(other.c_str(), photo.c_str()), 0);
  EXPECT_EQ(statAt(handles, photo), statWhole(photo));
  EXPECT_NE(statAt(handles, photo), before);

  // Restores list, search and write permission, without which an ordinary user could not empty
  // these folders.
  for (const char* folder : {"searchable", "listable"}) ::chmod(temp.at(folder).c_str(), 0755);
}

}  // namespace
}  // namespace tavrin
