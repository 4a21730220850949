/*
 * Runs a FUSE fault-injection program as a child process for tests and steers it through a control
 * file inside its own mount. The constructor spawns the program and waits until the mount answers.
 * From then on, commands are written as text lines to the control file, and counters are read back
 * by parsing the text it returns. The stored pid is the shared state: it is set only after a
 * successful mount and reset to -1 by both teardown paths, one abrupt and one orderly. Problems
 * are mostly reported as gtest failures rather than exceptions, so a test continues after a failed
 * mount.
 */
#include "tests/fault_fs/fault_fs_control.h"

#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace tavrin::testing {
namespace {

constexpr const char* kControl = "/.fault-control";

// The environment variable wins over the path compiled in, so a different binary can be used
// without rebuilding.
std::string program() {
  if (const char* override = std::getenv("TAVRIN_FAULT_FS")) return override;
  return TAVRIN_FAULT_FS_PROGRAM;
}

// True while `pid` runs; reaps it when it has ended.
bool running(pid_t pid) {
  int status = 0;
  // Zero means the child exists and has not changed state. A pid that was already reaped gives -1,
  // which also counts as not running.
  return ::waitpid(pid, &status, WNOHANG) == 0;
}

// Polls because waitpid has no timeout of its own. A true result means the child has been reaped,
// so its pid must not be signalled afterwards.
bool waitForExit(pid_t pid, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!running(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// With key "hung" and text "hung 3", the match is at 0 and parsing starts at offset 0 + 4 + 1,
// giving 3. A missing key gives -1, distinct from a real count of 0.
int numberAfter(const std::string& text, const std::string& key) {
  auto at = text.find(key + " ");
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + key.size() + 1);
}

}  // namespace

// An empty result means the checks passed; otherwise the text can serve as a skip message.
std::string FaultFs::unavailableReason() {
  int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) return std::string("/dev/fuse: ") + std::strerror(errno);
  ::close(fd);
  if (::geteuid() != 0 && ::access("/usr/bin/fusermount3", X_OK) != 0) return "not root and no fusermount3";
  if (::access(program().c_str(), X_OK) != 0) return program() + ": " + std::strerror(errno);
  return {};
}

FaultFs::FaultFs(const std::string& backing, const std::string& mountPoint, FaultFsOptions options)
    : backing_(backing), mountPoint_(mountPoint) {
  // The device number is taken before the spawn, as the baseline that later shows the mount has
  // appeared.
  struct stat before {};
  if (::stat(mountPoint.c_str(), &before) != 0) {
    ADD_FAILURE() << "fault_fs: no mount point " << mountPoint;
    return;
  }
  std::vector<std::string> args = {program()};
  if (options.writebackCache) args.push_back("--writeback");
  if (options.directIo) args.push_back("--direct-io");
  if (options.volatileCache) {
    const std::string flushed = backing + ".flushed";
    // An existing directory is accepted, so one left by an earlier mount of the same backing
    // folder is reused.
    if (::mkdir(flushed.c_str(), 0700) != 0 && errno != EEXIST) {
      ADD_FAILURE() << "fault_fs: cannot create " << flushed << ": " << std::strerror(errno);
      return;
    }
    args.push_back("--volatile");
    args.push_back(flushed);
  }
  args.push_back(backing);
  args.push_back(mountPoint);
  // Built only once args is complete, because these pointers refer into its strings and a later
  // push_back could invalidate them.
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns the error number directly, so errno is not consulted.
  if (int error = ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ); error != 0) {
    ADD_FAILURE() << "fault_fs: cannot start " << argv[0] << ": " << std::strerror(error);
    return;
  }
  // Mounted once the control file answers on a device other than the folder's own.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  const std::string control = mountPoint + kControl;
  while (true) {
    struct stat root {
    }, file{};
    if (::stat(mountPoint.c_str(), &root) == 0 && root.st_dev != before.st_dev && ::stat(control.c_str(), &file) == 0) {
      pid_ = pid;
      return;
    }
    // This check also reaps a child that ended early, so no kill is needed on this path.
    if (!running(pid)) {
      ADD_FAILURE() << "fault_fs ended before it mounted " << mountPoint;
      return;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      waitForExit(pid, 5);
      ADD_FAILURE() << "timed out waiting for fault_fs to mount " << mountPoint;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

FaultFs::~FaultFs() { unmount(); }

std::string FaultFs::at(std::string_view relative) const { return mountPoint_ + "/" + std::string(relative); }

bool FaultFs::add(std::string_view rules) {
  if (!mounted()) {
    ADD_FAILURE() << "fault_fs is not mounted";
    return false;
  }
  std::string text(rules);
  // Commands are newline-terminated: "clear" is sent as 6 bytes.
  if (text.empty() || text.back() != '\n') text += '\n';
  int fd = ::open((mountPoint_ + kControl).c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    ADD_FAILURE() << "fault_fs control: " << std::strerror(errno);
    return false;
  }
  // The text goes out in a single write; an error or a short count makes add() return false.
  const ssize_t written = ::write(fd, text.data(), text.size());
  ::close(fd);
  // fault_fs says on its standard error why it refused a rule.
  return written == static_cast<ssize_t>(text.size());
}

void FaultFs::clear() { EXPECT_TRUE(add("clear")); }

void FaultFs::release() { EXPECT_TRUE(add("release")); }

bool FaultFs::cut() { return add("cut"); }

bool FaultFs::reboot(unsigned long long seed) { return add("reboot " + std::to_string(seed)); }

std::string FaultFs::status() const {
  if (!mounted()) return {};
  std::ifstream in(mountPoint_ + kControl);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int FaultFs::hung() const { return numberAfter(status(), "hung"); }

int FaultFs::hangsEver() const { return numberAfter(status(), "hangs"); }

bool FaultFs::waitHung(int count, double seconds) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // An empty status parses as -1, so with a count of 0 or more it keeps waiting until the
  // deadline.
  while (hung() < count) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "timed out waiting for " << count << " hung request(s) in fault_fs; status:\n" << status();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void FaultFs::dropCaches() const {
  ::nftw(
      mountPoint_.c_str(),
      [](const char* path, const struct stat* st, int type, FTW*) {
        if (type == FTW_F && S_ISREG(st->st_mode)) {
          int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
          if (fd >= 0) {
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
          }
        }
        return 0;
      },
      16, FTW_PHYS | FTW_MOUNT);
}

// Simulates an abrupt loss: SIGKILL gives the process no chance to clean up, so the mount it
// leaves behind is detached here.
void FaultFs::pull() {
  if (!mounted()) return;
  ::kill(pid_, SIGKILL);
  waitForExit(pid_, 10);
  pid_ = -1;
  // Without root, umount2 normally fails, so the setuid helper does the lazy unmount instead.
  if (::umount2(mountPoint_.c_str(), MNT_DETACH) != 0 && ::geteuid() != 0) {
    const std::string command = "fusermount3 -u -z '" + mountPoint_ + "' 2>/dev/null";
    (void)std::system(command.c_str());
  }
}

void FaultFs::unmount() {
  if (!mounted()) return;
  // Has to precede the signal, since the control file answers only while the process is running.
  clear();
  ::kill(pid_, SIGTERM);
  if (!waitForExit(pid_, 10)) {
    ADD_FAILURE() << "fault_fs did not end on SIGTERM; killed";
    ::kill(pid_, SIGKILL);
    waitForExit(pid_, 10);
  }
  pid_ = -1;
  // fault_fs detaches its mount on the way out; this covers a fault_fs that was killed.
  ::umount2(mountPoint_.c_str(), MNT_DETACH);
}

}  // namespace tavrin::testing
