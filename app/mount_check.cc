#include "app/mount_check.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

namespace tavrin {
namespace {

struct GFree {
  void operator()(void* p) const { g_free(p); }
};
using GText = std::unique_ptr<char, GFree>;

// mountinfo escapes space, tab, newline and backslash as octal.
std::string unescapeMountField(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (digits.size() == 3 &&
          std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        out += static_cast<char>(std::stoi(digits, nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

// The file-system type of the last mount at `path` (the one visible there).
std::optional<std::string> mountType(const std::string& path) {
  std::ifstream mountinfo("/proc/self/mountinfo");
  std::optional<std::string> type;
  for (std::string line; std::getline(mountinfo, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, mountPoint;
    fields >> id >> parent >> device >> root >> mountPoint;
    if (unescapeMountField(mountPoint) != path) continue;
    std::string field;
    while (fields >> field && field != "-") {
    }
    if (fields >> field) type = field;
  }
  return type;
}

// Stand-in for the shared disk-image test until it lands: a loop device, or a partition of
// one, is backed by an image file.
bool isDiskImage(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return false;
  const std::string device =
      "/sys/dev/block/" + std::to_string(major(status.st_dev)) + ":" + std::to_string(minor(status.st_dev));
  char resolved[PATH_MAX];
  if (realpath(device.c_str(), resolved) == nullptr) return false;
  const std::string disk = resolved;
  return access((disk + "/loop/backing_file").c_str(), F_OK) == 0 ||
         access((disk.substr(0, disk.rfind('/')) + "/loop/backing_file").c_str(), F_OK) == 0;
}

bool readsOne(const std::string& file) {
  std::ifstream in(file);
  int value = 0;
  return static_cast<bool>(in >> value) && value == 1;
}

}  // namespace

bool isNetworkMount(const std::string& path) {
  static const std::set<std::string> kNetworkTypes = {
      "nfs",         "nfs4",   "cifs",      "smb3",  "smbfs",      "ncpfs",       "afs",
      "9p",          "ceph",   "glusterfs", "davfs", "fuse.sshfs", "fuse.davfs2", "fuse.gvfsd-fuse",
      "fuse.rclone", "lustre", "coda",      "ocfs2", "gfs2",       "fuse.s3fs",   "fuse.glusterfs"};
  const auto type = mountType(path);
  return type && kNetworkTypes.count(*type) > 0;
}

bool isRemovableBlockDevice(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return false;
  const std::string device =
      "/sys/dev/block/" + std::to_string(major(status.st_dev)) + ":" + std::to_string(minor(status.st_dev));
  char resolved[PATH_MAX];
  if (realpath(device.c_str(), resolved) == nullptr) return false;
  std::string disk = resolved;
  if (access((disk + "/partition").c_str(), F_OK) == 0) disk = disk.substr(0, disk.rfind('/'));
  return readsOne(disk + "/removable");
}

std::optional<std::string> cardVolumePath(GMount* mount, const std::vector<std::string>& declaredCards) {
  GFile* root = g_mount_get_root(mount);
  const GText rootPath(root != nullptr ? g_file_get_path(root) : nullptr);
  if (root != nullptr) g_object_unref(root);
  if (rootPath == nullptr) return std::nullopt;
  const GText standard(g_canonicalize_filename(rootPath.get(), "/"));
  const std::string path = standard.get();
  if (isNetworkMount(path)) return std::nullopt;

  const bool declared = std::find(declaredCards.begin(), declaredCards.end(), path) != declaredCards.end();
  bool removable = declared || g_mount_can_eject(mount);
  if (!removable) {
    if (GDrive* drive = g_mount_get_drive(mount)) {
      removable = g_drive_is_removable(drive) || g_drive_can_eject(drive);
      g_object_unref(drive);
    } else {
      removable = isRemovableBlockDevice(path);
    }
  }
  if (!removable && access((path + "/DCIM").c_str(), F_OK) != 0) return std::nullopt;
  if (!declared && isDiskImage(path)) return std::nullopt;
  return path;
}

}  // namespace tavrin
