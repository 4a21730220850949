// The disk-image test on the block layer of sysfs, with its root as a parameter so that
// stacked devices this machine cannot create (device-mapper) can be tried on a copy of the
// layout. Thread-safe.
#pragma once

#include <string>

namespace tavrin::CardVolume {

// Whether the block device MAJOR:MINOR under `sysfsRoot` (normally "/sys") is backed by a disk
// image: (1) it is a loop device with a backing file; (2) it is a partition whose whole disk
// is; (3) its device path runs through such a loop device, or all devices it is stacked on
// (its "slaves") are disk images. False on any failure.
bool blockDeviceIsDiskImage(const std::string& sysfsRoot, unsigned major, unsigned minor);

// Whether the whole disk of block device MAJOR:MINOR reports removable media. False on any
// failure.
bool blockDeviceIsRemovable(const std::string& sysfsRoot, unsigned major, unsigned minor);

}  // namespace tavrin::CardVolume
