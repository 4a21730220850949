#include "engine/base/disk_identity.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "engine/base/paths.h"

namespace tavrin {

std::optional<std::string> diskIdentity(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  const std::string number = std::to_string(major(status.st_dev)) + ":" + std::to_string(minor(status.st_dev));
  char device[PATH_MAX];
  if (!::realpath(("/sys/dev/block/" + number).c_str(), device)) return "dev:" + number;
  const std::string folder = device;
  // Two partitions of one disk are one disk: pulling it takes both copies.
  if (::access(joinPath(folder, "partition").c_str(), F_OK) == 0) return parentPath(folder);
  return folder;
}

}  // namespace tavrin
