#include "cardvolume/block_device.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <vector>

namespace tavrin::CardVolume {
namespace {

// Device-mapper stacks are a few levels deep; the bound only guards against a looping layout.
constexpr int kMaxStackDepth = 16;

std::optional<std::string> canonical(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return std::nullopt;
  return std::string(resolved);
}

std::optional<std::string> firstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// A loop device is attached to a file while "loop/backing_file" names one.
bool isAttachedLoop(const std::string& device) {
  const std::optional<std::string> backing = firstLine(device + "/loop/backing_file");
  return backing && !backing->empty();
}

std::optional<std::string> deviceFolder(const std::string& sysfsRoot, unsigned major, unsigned minor) {
  return canonical(sysfsRoot + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor));
}

std::vector<std::string> entryNames(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  return names;
}

bool isDiskImageDevice(const std::string& devicesRoot, const std::string& device, int depth) {
  if (depth > kMaxStackDepth) return false;
  // The device itself, the whole disk of a partition, and anything further up its device path.
  for (std::string at = device; at.size() > devicesRoot.size() && at.compare(0, devicesRoot.size(), devicesRoot) == 0;
       at = at.substr(0, at.rfind('/'))) {
    if (isAttachedLoop(at)) return true;
  }
  // A device-mapper device (or md) stacked on other block devices: an image only when every
  // one of them is, so a volume partly on a real disk still counts as real.
  const std::vector<std::string> slaves = entryNames(device + "/slaves");
  if (slaves.empty()) return false;
  for (const std::string& name : slaves) {
    const std::optional<std::string> slave = canonical(device + "/slaves/" + name);
    if (!slave || !isDiskImageDevice(devicesRoot, *slave, depth + 1)) return false;
  }
  return true;
}

}  // namespace

bool blockDeviceIsDiskImage(const std::string& sysfsRoot, unsigned major, unsigned minor) {
  const std::optional<std::string> devicesRoot = canonical(sysfsRoot + "/devices");
  const std::optional<std::string> device = deviceFolder(sysfsRoot, major, minor);
  if (!devicesRoot || !device) return false;
  return isDiskImageDevice(*devicesRoot + "/", *device, 0);
}

bool blockDeviceIsRemovable(const std::string& sysfsRoot, unsigned major, unsigned minor) {
  std::optional<std::string> device = deviceFolder(sysfsRoot, major, minor);
  if (!device) return false;
  if (exists(*device + "/partition")) device = device->substr(0, device->rfind('/'));
  const std::optional<std::string> removable = firstLine(*device + "/removable");
  return removable && *removable == "1";
}

}  // namespace tavrin::CardVolume
