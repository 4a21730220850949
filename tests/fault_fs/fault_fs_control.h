// Mounts fault_fs, the fault-injecting passthrough file system beside this file, over a folder for
// a test, and sets its rules (README.md beside this file has the rule language). Use one object
// from one thread; the mount itself serves every thread and process.
//
//   TAVRIN_SKIP_WITHOUT_FUSE();
//   TempFolder dir;
//   FaultFs card(dir.folder("backing"), dir.folder("card"));
//   card.add("read eio after=1048576 path=DCIM/*.JPG");
//   ... import from card.mountPoint() ...
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace tavrin::testing {

struct FaultFsOptions {
  // The kernel keeps written pages dirty and sends them later, as over a real disk: write errors
  // then surface at fsync (or sync_file_range) instead of at write().
  bool writebackCache = false;
  // Every read and write reaches fault_fs, bypassing the page cache; short reads reach the
  // reader as such (through the page cache the kernel takes a short read as end of file).
  bool directIo = false;
  // A disk with a volatile write cache: what was not flushed (fsync of a file for its bytes and
  // attributes, of a folder for its entries) is lost at cut() and reboot(). The flushed copies
  // are kept in the folder beside the backing one, named after it with ".flushed".
  bool volatileCache = false;
};

class FaultFs {
 public:
  // Why no fault_fs can be mounted here (no /dev/fuse, no permission), or empty when it can.
  static std::string unavailableReason();

  // Mounts over `mountPoint` (an existing, empty folder), passing through to `backing`. A test
  // failure when it cannot; mounted() then says false.
  FaultFs(const std::string& backing, const std::string& mountPoint, FaultFsOptions options = {});
  // Releases every hung request and unmounts.
  ~FaultFs();
  FaultFs(const FaultFs&) = delete;
  FaultFs& operator=(const FaultFs&) = delete;

  bool mounted() const { return pid_ > 0; }
  const std::string& mountPoint() const { return mountPoint_; }
  const std::string& backing() const { return backing_; }
  // mountPoint()/relative
  std::string at(std::string_view relative) const;

  // Adds rules, one a line. False when fault_fs refuses one (it says why on its standard error);
  // the rules before the refused one stay.
  bool add(std::string_view rules);
  // Drops every rule and releases every hung request.
  void clear();
  // Lets every request hung so far go on (the rules stay).
  void release();
  // How many requests hang now; how many ever hung.
  int hung() const;
  int hangsEver() const;
  // True once `count` requests hang now; false with a test failure after `seconds`.
  bool waitHung(int count = 1, double seconds = 30) const;
  // The control file's text: "hung N", "hangs N", then "rule TEXT hits=N" for each rule.
  std::string status() const;
  // Drops the kernel's cached pages of every file under the mount, so the next reads reach
  // fault_fs (pages of files that were read or written through the mount stay cached, as over
  // a real disk, until dropped).
  void dropCaches() const;

  // The power goes off: every request fails with EIO until reboot(). Needs volatileCache.
  bool cut();
  // The power comes back: the backing folder holds only what was flushed before the cut (seed
  // 0), or that and, at random by `seed`, some of the unflushed files and folders as they were.
  bool reboot(unsigned long long seed = 0);

  // The card pulled: fault_fs dies at once, every request in flight or on an open file fails
  // (ENOTCONN), and the mount point is detached, leaving the empty folder under it.
  void pull();
  // Releases every hang and unmounts; idempotent.
  void unmount();

 private:
  std::string backing_;
  std::string mountPoint_;
  pid_t pid_ = -1;
};

}  // namespace tavrin::testing

// Skips the current test, saying why, when FUSE cannot be mounted on this machine.
#define TAVRIN_SKIP_WITHOUT_FUSE()                                                               \
  do {                                                                                           \
    if (const std::string why = ::tavrin::testing::FaultFs::unavailableReason(); !why.empty()) { \
      GTEST_SKIP() << "fault_fs cannot be mounted here: " << why;                                \
    }                                                                                            \
  } while (false)
