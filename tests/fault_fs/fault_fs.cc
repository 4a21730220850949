// fault_fs: a passthrough FUSE file system for tests that injects the faults real cards, readers
// and disks show (EIO, early end of file, short reads, hangs, corrupted bytes, a full disk, failing
// fsync or rename, bytes stored wrongly behind the page cache). README.md beside this file has the
// rule language; tests drive it through fault_fs_control.h.
//
//   fault_fs [--writeback] [--direct-io] [--rule RULE]... BACKING MOUNTPOINT
//
// Runs in the foreground until unmounted or sent SIGTERM. Rules are added at run time by writing
// lines to MOUNTPOINT/.fault-control (never listed in the folder); reading it gives the state.
#define FUSE_USE_VERSION 312

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <fuse3/fuse.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kControlPath = "/.fault-control";
constexpr uint64_t kControlHandle = UINT64_MAX;

enum class Op { Read, Write, Fsync, Fsyncdir, Rename, Open, Create, Unlink, Mkdir, Stat, Readdir, Link, Any };
enum class Action { Error, Eof, Short, Hang, Corrupt, Flip };

struct Rule {
  Op op = Op::Any;
  Action action = Action::Error;
  int error = 0;
  std::string pattern;  // glob over the path from the mount root, "/" first; empty: every path
  std::optional<uint64_t> after;
  std::optional<uint64_t> count;  // fires at most this often
  uint64_t hits = 0;
  uint64_t written = 0;  // bytes written through the rule's files since it was added
  std::string text;
};

struct NameValue {
  const char* name;
  int value;
};
constexpr NameValue kErrors[] = {
    {"eio", EIO},     {"enospc", ENOSPC}, {"enoent", ENOENT}, {"eacces", EACCES},       {"eperm", EPERM},
    {"erofs", EROFS}, {"enodev", ENODEV}, {"enxio", ENXIO},   {"enotconn", ENOTCONN},   {"edquot", EDQUOT},
    {"ebusy", EBUSY}, {"eintr", EINTR},   {"exdev", EXDEV},   {"etimedout", ETIMEDOUT},
};

struct OpName {
  const char* name;
  Op op;
};
constexpr OpName kOps[] = {
    {"read", Op::Read},     {"write", Op::Write}, {"fsync", Op::Fsync},     {"fsyncdir", Op::Fsyncdir},
    {"rename", Op::Rename}, {"open", Op::Open},   {"create", Op::Create},   {"unlink", Op::Unlink},
    {"mkdir", Op::Mkdir},   {"stat", Op::Stat},   {"readdir", Op::Readdir}, {"link", Op::Link},
    {"any", Op::Any},
};

struct State {
  int backing = -1;  // the backing folder
  bool directIo = false;
  bool writeback = false;
  std::mutex lock;
  std::condition_variable released;
  std::vector<Rule> rules;  // guarded by lock
  uint64_t generation = 0;  // guarded by lock; a release wakes every hang of an older one
  int hung = 0;             // guarded by lock
  uint64_t hangsEver = 0;   // guarded by lock
  bool exiting = false;     // guarded by lock
};
State state;

// "/a/b" -> "a/b", "/" -> ".", for the *at calls on the backing folder.
std::string rel(const char* path) {
  if (path[0] == '/' && path[1] == '\0') return ".";
  return std::string(path[0] == '/' ? path + 1 : path);
}

bool isControl(const char* path) { return std::strcmp(path, kControlPath) == 0; }

std::optional<uint64_t> parseNumber(std::string_view text) {
  uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// One rule line: OP ACTION [path=GLOB] [after=N] [count=N]. Empty string on success, else why not.
std::string parseRule(const std::string& line, Rule& rule) {
  std::istringstream words(line);
  std::string opName, actionName, word;
  words >> opName >> actionName;
  auto op = std::find_if(std::begin(kOps), std::end(kOps), [&](const OpName& o) { return opName == o.name; });
  if (op == std::end(kOps)) return "unknown operation: " + opName;
  rule.op = op->op;
  if (actionName == "eof" || actionName == "short" || actionName == "corrupt") {
    if (rule.op != Op::Read) return actionName + " applies to read only";
    rule.action = actionName == "eof" ? Action::Eof : actionName == "short" ? Action::Short : Action::Corrupt;
  } else if (actionName == "flip") {
    if (rule.op != Op::Write) return "flip applies to write only";
    rule.action = Action::Flip;
  } else if (actionName == "hang") {
    rule.action = Action::Hang;
  } else {
    auto error =
        std::find_if(std::begin(kErrors), std::end(kErrors), [&](const NameValue& e) { return actionName == e.name; });
    if (error == std::end(kErrors)) return "unknown action: " + actionName;
    rule.action = Action::Error;
    rule.error = error->value;
  }
  while (words >> word) {
    auto equals = word.find('=');
    if (equals == std::string::npos) return "expected key=value: " + word;
    std::string key = word.substr(0, equals), value = word.substr(equals + 1);
    if (key == "path") {
      rule.pattern = value.empty() || value[0] == '/' ? value : "/" + value;
    } else if (key == "after" || key == "count") {
      auto number = parseNumber(value);
      if (!number) return "not a number: " + word;
      (key == "after" ? rule.after : rule.count) = *number;
    } else {
      return "unknown key: " + key;
    }
  }
  rule.text = line;
  return {};
}

// Applies one control line; empty string on success, else why it was refused.
std::string control(const std::string& line) {
  if (line.empty() || line[0] == '#') return {};
  if (line == "clear" || line == "release") {
    std::lock_guard guard(state.lock);
    if (line == "clear") state.rules.clear();
    state.generation++;
    state.released.notify_all();
    return {};
  }
  Rule rule;
  if (auto why = parseRule(line, rule); !why.empty()) return why;
  std::lock_guard guard(state.lock);
  state.rules.push_back(std::move(rule));
  return {};
}

std::string status() {
  std::lock_guard guard(state.lock);
  std::ostringstream out;
  out << "hung " << state.hung << "\nhangs " << state.hangsEver << "\n";
  for (const Rule& rule : state.rules) out << "rule " << rule.text << " hits=" << rule.hits << "\n";
  return out.str();
}

bool matches(const Rule& rule, Op op, const char* path, const char* other = nullptr) {
  if (rule.op != Op::Any && rule.op != op) return false;
  if (rule.count && rule.hits >= *rule.count) return false;
  if (rule.pattern.empty()) return true;
  if (path && fnmatch(rule.pattern.c_str(), path, 0) == 0) return true;
  return other && fnmatch(rule.pattern.c_str(), other, 0) == 0;
}

// Blocks the calling request until a release, a clear or the end of the file system. The caller
// holds the lock.
void hang(std::unique_lock<std::mutex>& held) {
  const uint64_t generation = state.generation;
  state.hung++;
  state.hangsEver++;
  state.released.wait(held, [&] { return state.generation != generation || state.exiting; });
  state.hung--;
}

// The error or hang an operation without data meets: 0 to go on, else a negative errno.
int faultFor(Op op, const char* path, const char* other = nullptr) {
  std::unique_lock held(state.lock);
  for (Rule& rule : state.rules) {
    if (!matches(rule, op, path, other)) continue;
    if (rule.action == Action::Hang) {
      rule.hits++;
      hang(held);
      return 0;
    }
    if (rule.action == Action::Error) {
      rule.hits++;
      return -rule.error;
    }
  }
  return 0;
}

// ---- operations ----

void* init(fuse_conn_info* conn, fuse_config* config) {
  config->use_ino = 1;
  // The page cache behaves as over a real disk: kept across opens, dropped only when asked
  // (posix_fadvise, drop_caches, O_DIRECT), and never because the file system's times moved.
  config->kernel_cache = 1;
  config->auto_cache = 0;
  config->attr_timeout = 0;
  config->entry_timeout = 0;
  config->negative_timeout = 0;
  config->direct_io = state.directIo;
  conn->want &= ~FUSE_CAP_AUTO_INVAL_DATA;
  if (state.writeback && (conn->capable & FUSE_CAP_WRITEBACK_CACHE)) conn->want |= FUSE_CAP_WRITEBACK_CACHE;
  return nullptr;
}

void destroy(void*) {
  std::lock_guard guard(state.lock);
  state.exiting = true;
  state.released.notify_all();
}

int getattr(const char* path, struct stat* st, fuse_file_info* fi) {
  if (isControl(path)) {
    std::memset(st, 0, sizeof *st);
    st->st_mode = S_IFREG | 0666;
    st->st_nlink = 1;
    return 0;
  }
  if (int fault = faultFor(Op::Stat, path)) return fault;
  int result = fi && fi->fh != kControlHandle ? fstat(static_cast<int>(fi->fh), st)
                                              : fstatat(state.backing, rel(path).c_str(), st, AT_SYMLINK_NOFOLLOW);
  return result == 0 ? 0 : -errno;
}

int readlink(const char* path, char* buffer, size_t size) {
  ssize_t length = readlinkat(state.backing, rel(path).c_str(), buffer, size - 1);
  if (length < 0) return -errno;
  buffer[length] = '\0';
  return 0;
}

int mkdir(const char* path, mode_t mode) {
  if (int fault = faultFor(Op::Mkdir, path)) return fault;
  return mkdirat(state.backing, rel(path).c_str(), mode) == 0 ? 0 : -errno;
}

int unlink(const char* path) {
  if (int fault = faultFor(Op::Unlink, path)) return fault;
  return unlinkat(state.backing, rel(path).c_str(), 0) == 0 ? 0 : -errno;
}

int rmdir(const char* path) {
  if (int fault = faultFor(Op::Unlink, path)) return fault;
  return unlinkat(state.backing, rel(path).c_str(), AT_REMOVEDIR) == 0 ? 0 : -errno;
}

int symlink(const char* target, const char* path) {
  return symlinkat(target, state.backing, rel(path).c_str()) == 0 ? 0 : -errno;
}

int rename(const char* from, const char* to, unsigned int flags) {
  if (int fault = faultFor(Op::Rename, from, to)) return fault;
  long result = syscall(SYS_renameat2, state.backing, rel(from).c_str(), state.backing, rel(to).c_str(), flags);
  return result == 0 ? 0 : -errno;
}

int link(const char* from, const char* to) {
  if (int fault = faultFor(Op::Link, from, to)) return fault;
  return linkat(state.backing, rel(from).c_str(), state.backing, rel(to).c_str(), 0) == 0 ? 0 : -errno;
}

int chmod(const char* path, mode_t mode, fuse_file_info*) {
  return fchmodat(state.backing, rel(path).c_str(), mode, 0) == 0 ? 0 : -errno;
}

int chown(const char* path, uid_t uid, gid_t gid, fuse_file_info*) {
  return fchownat(state.backing, rel(path).c_str(), uid, gid, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

int truncate(const char* path, off_t size, fuse_file_info* fi) {
  if (isControl(path)) return 0;
  if (fi) return ftruncate(static_cast<int>(fi->fh), size) == 0 ? 0 : -errno;
  int fd = openat(state.backing, rel(path).c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return -errno;
  int result = ftruncate(fd, size) == 0 ? 0 : -errno;
  close(fd);
  return result;
}

int utimens(const char* path, const struct timespec times[2], fuse_file_info* fi) {
  if (isControl(path)) return 0;
  if (fi) return futimens(static_cast<int>(fi->fh), times) == 0 ? 0 : -errno;
  return utimensat(state.backing, rel(path).c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

int open(const char* path, fuse_file_info* fi) {
  if (isControl(path)) {
    fi->fh = kControlHandle;
    fi->direct_io = 1;
    return 0;
  }
  if (int fault = faultFor(Op::Open, path)) return fault;
  // O_DIRECT stays with the kernel: it bypasses its page cache, while the backing folder's own
  // cache stands for the device (whose alignment rules our buffers do not meet).
  int fd = openat(state.backing, rel(path).c_str(), (fi->flags & ~(O_NOFOLLOW | O_DIRECT)) | O_CLOEXEC);
  if (fd < 0) return -errno;
  fi->fh = static_cast<uint64_t>(fd);
  return 0;
}

int create(const char* path, mode_t mode, fuse_file_info* fi) {
  if (int fault = faultFor(Op::Create, path)) return fault;
  int fd = openat(state.backing, rel(path).c_str(), (fi->flags & ~O_DIRECT) | O_CREAT | O_CLOEXEC, mode);
  if (fd < 0) return -errno;
  fi->fh = static_cast<uint64_t>(fd);
  return 0;
}

int read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  if (fi->fh == kControlHandle) {
    std::string text = status();
    if (static_cast<size_t>(offset) >= text.size()) return 0;
    size = std::min(size, text.size() - static_cast<size_t>(offset));
    std::memcpy(buffer, text.data() + offset, size);
    return static_cast<int>(size);
  }
  const uint64_t start = static_cast<uint64_t>(offset);
  std::optional<uint64_t> corruptAt;
  {
    std::unique_lock held(state.lock);
    for (Rule& rule : state.rules) {
      if (!matches(rule, Op::Read, path)) continue;
      const uint64_t after = rule.after.value_or(0);
      if (start + size <= after) continue;  // the request ends before the fault
      switch (rule.action) {
        case Action::Error:
          rule.hits++;
          return -rule.error;
        case Action::Hang:
          rule.hits++;
          hang(held);
          break;
        case Action::Eof:
          rule.hits++;
          size = start >= after ? 0 : after - start;
          break;
        case Action::Short:
          rule.hits++;
          size = std::max<size_t>(1, size / 2);
          break;
        case Action::Corrupt:
          if (after >= start) {
            rule.hits++;
            corruptAt = after;
          }
          break;
        case Action::Flip:
          break;
      }
    }
  }
  ssize_t got = pread(static_cast<int>(fi->fh), buffer, size, offset);
  if (got < 0) return -errno;
  if (corruptAt && *corruptAt < start + static_cast<uint64_t>(got)) buffer[*corruptAt - start] ^= 0xFF;
  return static_cast<int>(got);
}

int write(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  if (fi->fh == kControlHandle) {
    std::string text(buffer, size);
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      if (auto why = control(line); !why.empty()) {
        std::fprintf(stderr, "fault_fs: refused rule \"%s\": %s\n", line.c_str(), why.c_str());
        return -EINVAL;
      }
    }
    return static_cast<int>(size);
  }
  std::optional<size_t> flipAt;
  {
    std::unique_lock held(state.lock);
    for (Rule& rule : state.rules) {
      if (!matches(rule, Op::Write, path)) continue;
      const uint64_t after = rule.after.value_or(0);
      const uint64_t room = rule.written >= after ? 0 : after - rule.written;
      if (rule.action == Action::Hang && room < size) {
        rule.hits++;
        hang(held);
        continue;
      }
      if (rule.action == Action::Flip) {
        if (room < size) {
          rule.hits++;
          flipAt = static_cast<size_t>(room);
        }
        rule.written += size;
        continue;
      }
      if (rule.action != Action::Error) continue;
      if (room == 0) {
        rule.hits++;
        return -rule.error;
      }
      // As a filling disk does: the bytes that still fit are written, the next write fails.
      if (room < size) size = static_cast<size_t>(room);
      rule.written += size;
    }
  }
  ssize_t done;
  if (flipAt) {
    std::string changed(buffer, size);
    changed[*flipAt] = static_cast<char>(changed[*flipAt] ^ 0xFF);
    done = pwrite(static_cast<int>(fi->fh), changed.data(), size, offset);
  } else {
    done = pwrite(static_cast<int>(fi->fh), buffer, size, offset);
  }
  return done < 0 ? -errno : static_cast<int>(done);
}

int statfs(const char*, struct statvfs* st) {
  if (fstatvfs(state.backing, st) != 0) return -errno;
  // A full-disk rule shows as free space, so a check before writing sees what writing will.
  std::lock_guard guard(state.lock);
  for (const Rule& rule : state.rules) {
    if (rule.op != Op::Write || rule.action != Action::Error || rule.error != ENOSPC) continue;
    const uint64_t room = rule.written >= rule.after.value_or(0) ? 0 : rule.after.value_or(0) - rule.written;
    const fsblkcnt_t blocks = static_cast<fsblkcnt_t>(room / std::max<unsigned long>(1, st->f_frsize));
    st->f_bavail = std::min(st->f_bavail, blocks);
    st->f_bfree = std::min(st->f_bfree, blocks);
  }
  return 0;
}

int flush(const char*, fuse_file_info*) { return 0; }

int release(const char*, fuse_file_info* fi) {
  if (fi->fh != kControlHandle) close(static_cast<int>(fi->fh));
  return 0;
}

int fsync(const char* path, int dataOnly, fuse_file_info* fi) {
  if (fi->fh == kControlHandle) return 0;
  if (int fault = faultFor(Op::Fsync, path)) return fault;
  int fd = static_cast<int>(fi->fh);
  return (dataOnly ? fdatasync(fd) : ::fsync(fd)) == 0 ? 0 : -errno;
}

int opendir(const char* path, fuse_file_info* fi) {
  if (int fault = faultFor(Op::Readdir, path)) return fault;
  int fd = openat(state.backing, rel(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -errno;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    int error = errno;
    close(fd);
    return -error;
  }
  fi->fh = reinterpret_cast<uint64_t>(dir);
  return 0;
}

int readdir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset, fuse_file_info* fi,
            fuse_readdir_flags) {
  if (int fault = faultFor(Op::Readdir, path)) return fault;
  DIR* dir = reinterpret_cast<DIR*>(fi->fh);
  if (offset == 0)
    rewinddir(dir);
  else
    seekdir(dir, offset);
  while (true) {
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (!entry) return errno ? -errno : 0;
    struct stat st {};
    st.st_ino = entry->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
    if (fill(buffer, entry->d_name, &st, telldir(dir), static_cast<fuse_fill_dir_flags>(0))) return 0;
  }
}

int releasedir(const char*, fuse_file_info* fi) {
  closedir(reinterpret_cast<DIR*>(fi->fh));
  return 0;
}

int fsyncdir(const char* path, int dataOnly, fuse_file_info* fi) {
  if (int fault = faultFor(Op::Fsyncdir, path)) return fault;
  int fd = dirfd(reinterpret_cast<DIR*>(fi->fh));
  return (dataOnly ? fdatasync(fd) : ::fsync(fd)) == 0 ? 0 : -errno;
}

int access(const char* path, int mask) {
  if (isControl(path)) return 0;
  return faccessat(state.backing, rel(path).c_str(), mask, 0) == 0 ? 0 : -errno;
}

int fallocate(const char* path, int mode, off_t offset, off_t length, fuse_file_info* fi) {
  if (int fault = faultFor(Op::Write, path)) return fault;
  return ::fallocate(static_cast<int>(fi->fh), mode, offset, length) == 0 ? 0 : -errno;
}

fuse_operations operations() {
  fuse_operations ops{};
  ops.init = init;
  ops.destroy = destroy;
  ops.getattr = getattr;
  ops.readlink = readlink;
  ops.mkdir = mkdir;
  ops.unlink = unlink;
  ops.rmdir = rmdir;
  ops.symlink = symlink;
  ops.rename = rename;
  ops.link = link;
  ops.chmod = chmod;
  ops.chown = chown;
  ops.truncate = truncate;
  ops.utimens = utimens;
  ops.open = open;
  ops.create = create;
  ops.read = read;
  ops.write = write;
  ops.statfs = statfs;
  ops.flush = flush;
  ops.release = release;
  ops.fsync = fsync;
  ops.opendir = opendir;
  ops.readdir = readdir;
  ops.releasedir = releasedir;
  ops.fsyncdir = fsyncdir;
  ops.access = access;
  ops.fallocate = fallocate;
  return ops;
}

int usage() {
  std::fprintf(stderr, "usage: fault_fs [--writeback] [--direct-io] [--rule RULE]... BACKING MOUNTPOINT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg == "--writeback") {
      state.writeback = true;
    } else if (arg == "--direct-io") {
      state.directIo = true;
    } else if (arg == "--rule" && i + 1 < argc) {
      if (auto why = control(argv[++i]); !why.empty()) {
        std::fprintf(stderr, "fault_fs: %s\n", why.c_str());
        return 2;
      }
    } else if (arg.starts_with("-")) {
      return usage();
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) return usage();
  state.backing = ::open(positional[0].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (state.backing < 0) {
    std::perror(positional[0].c_str());
    return 1;
  }

  fuse_args args = FUSE_ARGS_INIT(0, nullptr);
  fuse_opt_add_arg(&args, argv[0]);
  fuse_opt_add_arg(&args, "-o");
  fuse_opt_add_arg(&args, "allow_other,default_permissions,fsname=fault_fs,subtype=fault_fs");
  const fuse_operations ops = operations();
  fuse* fs = fuse_new(&args, &ops, sizeof ops, nullptr);
  if (!fs) return 1;
  if (fuse_mount(fs, positional[1].c_str()) != 0) {
    fuse_destroy(fs);
    return 1;
  }
  fuse_session* session = fuse_get_session(fs);
  fuse_set_signal_handlers(session);
  // Enough threads that hung requests never starve the control file or a release.
  fuse_loop_config* config = fuse_loop_cfg_create();
  fuse_loop_cfg_set_max_threads(config, 64);
  fuse_loop_cfg_set_idle_threads(config, 8);
  int result = fuse_loop_mt(fs, config);
  fuse_loop_cfg_destroy(config);
  {
    std::lock_guard guard(state.lock);
    state.exiting = true;
    state.released.notify_all();
  }
  fuse_remove_signal_handlers(session);
  fuse_unmount(fs);
  fuse_destroy(fs);
  fuse_opt_free_args(&args);
  return result == 0 ? 0 : 1;
}
