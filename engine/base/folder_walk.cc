/*
 * Walks a folder tree with an explicit stack of listings instead of recursion. Listing a folder
 * drops hidden names, settles each entry's type and reads the requested attributes while the
 * folder is still open. The walk then hands entries out one by one and pushes a new level right
 * after delivering a folder it may enter. Either callback ends the walk by answering false.
 */
#include "engine/base/folder_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "engine/base/paths.h"

namespace tavrin {
namespace {

// What a listing learned about one entry, kept until the walk delivers it. A prefetch sets either
// the attributes or the error; without one both keep their defaults.
struct Listed {
  std::string name;
  std::optional<EntryType> type;
  std::optional<FileAttributes> attributes;
  int attributesError = 0;
};

FileAttributes attributesOf(const struct stat& status) {
  FileAttributes attributes;
  attributes.regular = S_ISREG(status.st_mode);
  attributes.directory = S_ISDIR(status.st_mode);
  attributes.symbolicLink = S_ISLNK(status.st_mode);
  attributes.size = static_cast<std::int64_t>(status.st_size);
  return attributes;
}

EntryType typeOfMode(mode_t mode) {
  if (S_ISREG(mode)) return EntryType::regular;
  if (S_ISDIR(mode)) return EntryType::directory;
  if (S_ISLNK(mode)) return EntryType::symbolicLink;
  return EntryType::other;
}

// The type a directory entry reports; lstat where the file system does not report one.
std::optional<EntryType> typeOfEntry(DIR* folder, const dirent& entry) {
  switch (entry.d_type) {
    case DT_REG:
      return EntryType::regular;
    case DT_DIR:
      return EntryType::directory;
    case DT_LNK:
      return EntryType::symbolicLink;
    case DT_UNKNOWN: {
      struct stat status {};
      // An entry that vanished since readdir gets no type; it is still listed, and later delivered
      // as not a folder.
      if (::fstatat(::dirfd(folder), entry.d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
      return typeOfMode(status.st_mode);
    }
    default:
      return EntryType::other;
  }
}

// One open level of the walk: a folder's entries read in full, so that no file descriptor
// stays open while the walk is deeper down.
struct Level {
  std::string path;
  std::vector<Listed> entries;
  // Index of the entry to deliver next; the level is finished when it equals the number of
  // entries.
  std::size_t next = 0;
};

// Reads the entries of a folder; answers 0 or the errno that stopped it, and whether the folder
// itself could be opened. The final component is never followed, so a folder swapped for a
// symbolic link after it was listed is not entered.
int listFolder(const std::string& path, std::vector<Listed>& entries, bool& opened, const WalkPrefetch& prefetch) {
  opened = false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  // On success the stream owns fd and closedir closes it; only when this fails must fd be closed
  // by hand.
  DIR* folder = ::fdopendir(fd);
  if (folder == nullptr) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  opened = true;
  int error = 0;
  while (true) {
    // readdir returns null both at the end and on an error, and only errno tells them apart. The
    // calls further down the loop can set it, so it is cleared each time round.
    errno = 0;
    const dirent* entry = ::readdir(folder);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || isHiddenName(name)) continue;
    Listed listed{std::string(name), typeOfEntry(folder, *entry), std::nullopt, 0};
    // An absent type also differs from directory, so an entry of unknown type can still be
    // prefetched.
    if (listed.type != EntryType::directory && prefetch && prefetch(name)) {
      struct stat status {};
      if (::fstatat(::dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0)
        listed.attributes = attributesOf(status);
      else
        listed.attributesError = errno;
    }
    entries.push_back(std::move(listed));
  }
  ::closedir(folder);
  return error;
}

}  // namespace

bool isHiddenName(std::string_view name) { return !name.empty() && name.front() == '.'; }

bool isPackageName(std::string_view name) {
  const std::string extension = lowercaseExtension(name);
  return extension == "app" || extension == "bundle" || extension == "framework" || extension == "photoslibrary";
}

bool walkFolder(const std::string& root, const WalkVisitor& visit, const WalkFailure& failed,
                const WalkPrefetch& prefetch) {
  std::vector<Level> stack(1);
  stack.back().path = root;
  bool opened = false;
  if (const int error = listFolder(root, stack.back().entries, opened, prefetch); error != 0) {
    if (!opened) return false;
    // The root opened but its listing broke off: if the caller goes on, the entries read so far
    // are walked.
    if (!failed(root, Error::posix(error))) return true;
  }
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.entries.size()) {
      stack.pop_back();
      continue;
    }
    // This reference and `level` point into the stack, which push_back may reallocate, so neither
    // may be used after the push at the end of the loop.
    const Listed& listed = level.entries[level.next++];
    WalkEntry entry{joinPath(level.path, listed.name),
                    listed.name,
                    listed.type == EntryType::directory,
                    listed.type,
                    listed.attributes,
                    listed.attributesError};
    // The visitor runs before the folder is listed, so whatever it changes inside that folder
    // shows in the walk.
    if (!visit(entry)) return true;
    if (!entry.directory || isPackageName(entry.name)) continue;
    Level child;
    child.path = std::move(entry.path);
    if (const int error = listFolder(child.path, child.entries, opened, prefetch); error != 0) {
      // When the caller goes on, the level is pushed with whatever was read; if that is nothing,
      // the next turn pops it.
      if (!failed(child.path, Error::posix(error))) return true;
    }
    stack.push_back(std::move(child));
  }
  return true;
}

FileAttributes readAttributes(const std::string& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) throw Error::posix(errno);
  return attributesOf(status);
}

}  // namespace tavrin
