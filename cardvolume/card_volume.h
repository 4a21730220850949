// The facts a mounted volume is judged by before it counts as a camera card: whether it is a
// disk image (a file attached to a loop device) rather than a physical device, whether it is
// local, and whether its disk is removable. Reads /proc/self/mountinfo and sysfs only; no
// state, call from any thread. Used by the application's mount notices and by the card-mount
// agent, so both judge a volume alike.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace tavrin::CardVolume {

// True when the file system mounted exactly at `mountRoot` lies on a disk image: its device
// is a loop device with a backing file, a partition of one, or a device stacked on loop
// devices only (device-mapper). Every failure answers false, so a volume that cannot be
// examined counts as a real card: a path that is not a mount point, a volume already
// unmounted, a file system without a block device (tmpfs, FUSE, network).
bool isDiskImage(const std::string& mountRoot);

// The same test for a block device number (a mount's st_dev). False for a number without a
// block device behind it.
bool isDiskImage(dev_t device);

// Whether the file system holding the path (the mount point itself, or the folder's own file
// system when nothing is mounted there) is local, that is not a network file system (NFS,
// SMB, sshfs, ...), judged by its type in the mount table. Absent when the path does not exist
// or the mount table cannot be read.
std::optional<bool> isLocal(const std::string& path);

// Whether the disk of the file system mounted exactly at `mountRoot` says it holds removable
// media (sysfs "removable" of the whole disk, for a partition). False on any failure, and for
// a loop device.
bool isRemovable(const std::string& mountRoot);

}  // namespace tavrin::CardVolume
