// A file-system image attached to a loop device and mounted, for tests of disk-image and card
// detection on real devices. Needs root, loop devices and the usual tools (losetup, mkfs.ext4,
// mkfs.xfs, sfdisk, partx); tests skip, saying why, where they are missing.
#pragma once

#include <memory>
#include <string>

namespace tavrin::testing {

class LoopMount {
 public:
  struct Options {
    std::string fileSystem = "ext4";  // or "xfs"
    bool partitioned = false;         // the file system on partition 1 of a partition table
  };

  // Makes a new sparse image file at `image`, attaches it, makes the file system and mounts it
  // on `mountPoint` (created when missing). Absent, with a test failure naming the step, when a
  // step fails.
  static std::unique_ptr<LoopMount> create(const std::string& image, const std::string& mountPoint,
                                           const Options& options);
  // An ext4 image of `size` (as truncate takes it, "512M").
  static std::unique_ptr<LoopMount> createSized(const std::string& image, const std::string& mountPoint,
                                                const std::string& size);
  static std::unique_ptr<LoopMount> create(const std::string& image, const std::string& mountPoint) {
    return create(image, mountPoint, Options());
  }
  ~LoopMount();
  LoopMount(const LoopMount&) = delete;
  LoopMount& operator=(const LoopMount&) = delete;

  // Unmounts and detaches (an ejected card); the destructor then does nothing more.
  void eject();
  // The disk goes away under its mounted file system, as a disk pulled from its port: the
  // device shrinks to nothing, so every read and write that reaches it fails with EIO while
  // the mount point and the cached pages stay.
  void pull();
  // The device the file system is on: /dev/loopN, or /dev/loopNp1 for a partitioned image.
  const std::string& fileSystemDevice() const { return fileSystemDevice_; }
  const std::string& mountPoint() const { return mountPoint_; }

 private:
  LoopMount() = default;
  static std::unique_ptr<LoopMount> make(const std::string& image, const std::string& mountPoint,
                                         const Options& options, const std::string& imageSize);
  std::string image_;
  std::string loopDevice_;
  std::string fileSystemDevice_;
  std::string mountPoint_;
  bool mounted_ = false;
};

// Why loop-mounted images cannot be made here (not root, no loop devices, a tool missing), or
// "" when they can.
std::string loopMountsUnavailable();

#define TAVRIN_REQUIRE_LOOP_MOUNTS()                                                    \
  if (const std::string why = ::tavrin::testing::loopMountsUnavailable(); !why.empty()) \
  GTEST_SKIP() << "loop-mounted images unavailable: " << why

}  // namespace tavrin::testing
