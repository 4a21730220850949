#include "engine/export/export_directory.h"

#include <sys/stat.h>

#include <cerrno>
#include <string_view>

#include "engine/base/error.h"
#include "engine/base/folder_name.h"
#include "engine/base/paths.h"

namespace tavrin {

std::string exportDirectory(const std::string& root, const std::optional<std::string>& name) {
  struct stat status {};
  if (::stat(root.c_str(), &status) != 0) {
    // Nothing there is the user's choice gone stale, not a fault of the system.
    if (errno != ENOENT && errno != ENOTDIR) throw Error::posix(errno);
    throw Error::tavrin("请选择有效的导出位置");
  }
  if (!S_ISDIR(status.st_mode)) throw Error::tavrin("请选择有效的导出位置");
  if (!name) return root;

  const std::optional<std::string> folderName = validFolderName(*name);
  if (!folderName) throw Error::tavrin("请填写有效的导出文件夹名称");

  const std::string folder = joinPath(root, *folderName);
  if (::lstat(folder.c_str(), &status) != 0) {
    if (errno == ENOENT) return folder;
    throw Error::posix(errno);
  }
  // A link to a folder serves as the folder; any other entry, a dangling link included, is
  // in the way of the folder the first export would create.
  if (S_ISLNK(status.st_mode) && ::stat(folder.c_str(), &status) != 0) status.st_mode = 0;
  if (!S_ISDIR(status.st_mode)) throw Error::tavrin("这个名称已被文件占用，请换一个文件夹名称");
  return folder;
}

}  // namespace tavrin
