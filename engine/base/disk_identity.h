// Which disk a file lies on, so that two copies meant for two disks can be told apart from two
// folders (or two partitions) of one disk. From stat and sysfs only. Call from any thread.
#pragma once

#include <optional>
#include <string>

namespace tavrin {

// The whole disk holding `path`: its sysfs device folder, a partition's parent disk in place of
// the partition. A file system without a block device of its own (tmpfs, FUSE, a btrfs
// subvolume's anonymous device) is named by its device number alone. Absent when `path`
// cannot be examined.
std::optional<std::string> diskIdentity(const std::string& path);

}  // namespace tavrin
