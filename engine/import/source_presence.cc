/*
 * Tells a pulled card from a single bad file by looking at the source root instead of the photo.
 * The constructor notes each root's device once; goneRoot later opens the root afresh and
 * compares. Both get their key from sourceRootOf, so a photo finds the entry made for it at the
 * start.
 */
#include "engine/import/source_presence.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/base/paths.h"
#include "engine/import/import_plan.h"

namespace tavrin {
namespace {

std::optional<dev_t> deviceOf(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;
  return status.st_dev;
}

// True when the folder opens, is on `device` and lists at least one entry. An unmounted card
// leaves its mount folder behind, empty and on the parent's device.
bool answers(const std::string& root, std::optional<dev_t> device) {
  // The checks and the listing share this descriptor, so they concern one folder even if the path
  // is mounted over meanwhile.
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || (device && status.st_dev != *device)) {
    ::close(fd);
    return false;
  }
  // On success the stream owns fd and closedir closes it; on failure fd is still ours to close.
  DIR* folder = ::fdopendir(fd);
  if (!folder) {
    ::close(fd);
    return false;
  }
  bool listed = false;
  errno = 0;
  while (const dirent* entry = ::readdir(folder)) {
    // An empty folder lists these two as well, so they prove nothing.
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    listed = true;
    break;
  }
  const bool failed = !listed && errno != 0;
  ::closedir(folder);
  return listed && !failed;
}

}  // namespace

SourcePresence::SourcePresence(const std::vector<Photo>& photos) {
  for (const Photo& photo : photos) {
    const std::string root = sourceRootOf(photo);
    if (devices_.contains(root)) continue;
    // A root that cannot be examined now gets no entry; goneRoot then judges it only by opening
    // and listing it.
    if (const auto device = deviceOf(root)) devices_.emplace(root, *device);
  }
}

std::optional<std::string> SourcePresence::goneRoot(const Photo& photo) const {
  const std::string root = sourceRootOf(photo);
  const auto known = devices_.find(root);
  const std::optional<dev_t> device = known == devices_.end() ? std::nullopt : std::optional<dev_t>(known->second);
  if (answers(root, device)) return std::nullopt;
  return root;
}

std::string sourceGoneMessage(const std::string& root, std::int64_t done, std::int64_t total) {
  // The unfinished count is derived, so done must not exceed total.
  return "存储卡已移除：" + lastComponent(root) + "（" + root + "）。已完成 " + std::to_string(done) + " 张，未完成 " +
         std::to_string(total - done) + " 张；重新插入后再次导入，已校验的照片会快速跳过";
}

}  // namespace tavrin
