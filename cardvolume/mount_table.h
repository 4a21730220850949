// The kernel's mount table of this process (/proc/self/mountinfo), read afresh on every call.
// Thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::CardVolume {

struct MountEntry {
  unsigned deviceMajor = 0;
  unsigned deviceMinor = 0;
  std::string mountPoint;  // unescaped ("\040" is a space)
  std::string type;        // "ext4", "fuse.sshfs", ...
  std::string source;      // "/dev/loop0p1", "server:/export", ...
};

// The entries of mountinfo text in its order (the later of two mounts on one point is the one
// seen). Lines that are not well formed are left out.
std::vector<MountEntry> parseMountInfo(std::string_view text);

// The whole table; empty when it cannot be read.
std::vector<MountEntry> readMountTable();

// The visible mount on exactly this point (a canonical absolute path); absent when nothing is
// mounted there.
std::optional<MountEntry> mountAt(const std::vector<MountEntry>& table, const std::string& mountPoint);

// The visible mount holding this canonical absolute path: the longest mount point that is the
// path or a folder above it.
std::optional<MountEntry> mountHolding(const std::vector<MountEntry>& table, const std::string& path);

}  // namespace tavrin::CardVolume
