// Which newly mounted volumes are announced to the page as cards: local volumes that are
// removable or ejectable, or that hold "DCIM" at their root, and that are not disk images.
// Main thread (GIO objects); the file-system probes are thread-safe.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

namespace tavrin {

// The mount's root path when it should be announced, else nothing. `declaredCards` (a test
// setting) lists mount paths that count as removable and as no disk image.
std::optional<std::string> cardVolumePath(GMount* mount, const std::vector<std::string>& declaredCards);

// Whether the file system mounted at `path` is a network one (NFS, SMB, sshfs, ...), by its
// type in /proc/self/mountinfo. Unknown mounts count as local.
bool isNetworkMount(const std::string& path);

// Whether the block device under the mount at `path` (its whole disk, for a partition) says
// removable in sysfs. False when there is no block device.
bool isRemovableBlockDevice(const std::string& path);

}  // namespace tavrin
