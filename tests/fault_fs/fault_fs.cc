// fault_fs: a passthrough FUSE file system for tests that injects the faults real cards, readers
// and disks show (EIO, early end of file, short reads, hangs, corrupted bytes, a full disk, failing
// fsync or rename, bytes stored wrongly behind the page cache). README.md beside this file has the
// rule language; tests drive it through fault_fs_control.h.
//
//   fault_fs [--writeback] [--direct-io] [--volatile FOLDER] [--rule RULE]... BACKING MOUNTPOINT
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
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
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
    {"ebusy", EBUSY}, {"eintr", EINTR},   {"exdev", EXDEV},   {"etimedout", ETIMEDOUT}, {"einval", EINVAL},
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

// ---- volatile mode: a disk's write cache, and the power cut that loses it ----
//
// Every change reaches the backing folder at once (so the mount reads as usual), while fault_fs
// keeps what the device would still hold after a power cut: a file's bytes, size, times and mode
// as of its last fsync/fdatasync (a copy is taken before its first change after one), and a
// folder's entries as of its last fsync (taken before its first change after one). "cut" makes
// every request fail with EIO from then on; "reboot SEED" puts the backing folder back to what
// the device holds and powers on again. With SEED 0 every unflushed change is lost; with
// another seed each unflushed file and folder is lost or kept at random, as a cache that wrote
// back part of its contents on its own. Files keep their inode numbers wherever they stay in
// place, so stamps taken before the cut compare as they would on the device.

struct Node {
  ino_t ino = 0;
  char kind = 'o';  // 'f' regular file, 'd' folder, 'o' anything else (kept as it is)
  bool operator==(const Node&) const = default;
};
using Entries = std::map<std::string, Node>;

struct FlushedFile {
  bool known = false;  // false: created and never flushed, so the device holds it empty
  std::string copy;    // the flushed bytes, in the shadow folder
  struct timespec modified {};
  mode_t mode = 0600;
};

struct Volatile {
  bool enabled = false;
  std::string shadow;  // where flushed copies are kept, outside the mount
  std::mutex lock;     // held by every request for its bookkeeping and its change together
  bool cut = false;
  std::map<ino_t, FlushedFile> files;  // files changed since their last flush
  std::map<ino_t, Entries> folders;    // folders changed since their last flush: flushed entries
  std::map<ino_t, int> removed;        // open files that keep removed inodes from being reused
  uint64_t copies = 0;
  uint64_t cuts = 0;
};
Volatile vol;

// A request's hold on the volatile state; `error` is set once the power is off.
struct Step {
  std::unique_lock<std::mutex> held;
  int error = 0;
};

Step beginStep() {
  Step step;
  if (!vol.enabled) return step;
  step.held = std::unique_lock(vol.lock);
  if (vol.cut) step.error = -EIO;
  return step;
}

std::string parentOf(const std::string& relative) {
  const auto slash = relative.rfind('/');
  return slash == std::string::npos ? "." : relative.substr(0, slash);
}

std::string childOf(const std::string& folder, const std::string& name) {
  return folder == "." ? name : folder + "/" + name;
}

std::optional<Node> nodeAt(int at, const std::string& relative) {
  struct stat st {};
  if (fstatat(at, relative.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return Node{st.st_ino, S_ISREG(st.st_mode) ? 'f' : S_ISDIR(st.st_mode) ? 'd' : 'o'};
}

Entries entriesOf(const std::string& folder) {
  Entries entries;
  int fd = openat(state.backing, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return entries;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return entries;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (auto node = nodeAt(dirfd(dir), name)) entries[name] = *node;
  }
  closedir(dir);
  return entries;
}

bool copyBytes(int from, int to) {
  char buffer[1 << 16];
  for (off_t offset = 0;;) {
    const ssize_t got = pread(from, buffer, sizeof buffer, offset);
    if (got < 0) return false;
    if (got == 0) return true;
    if (pwrite(to, buffer, static_cast<size_t>(got), offset) != got) return false;
    offset += got;
  }
}

// The folder holding `relative` is about to change: keep its flushed entries.
void folderChanging(const std::string& relative) {
  if (!vol.enabled) return;
  const std::string folder = parentOf(relative);
  const auto node = nodeAt(state.backing, folder);
  if (node && !vol.folders.count(node->ino)) vol.folders[node->ino] = entriesOf(folder);
}

// The open file is about to change: keep its flushed bytes and attributes.
void fileChanging(int fd) {
  struct stat st {};
  if (!vol.enabled || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || vol.files.count(st.st_ino)) return;
  FlushedFile flushed{true, vol.shadow + "/" + std::to_string(++vol.copies), st.st_mtim, st.st_mode & 07777};
  // The request's descriptor may be write-only.
  const int reader = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
  const int copy = ::open(flushed.copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (reader < 0 || copy < 0 || !copyBytes(reader, copy))
    std::fprintf(stderr, "fault_fs: cannot keep the flushed bytes of inode %llu\n",
                 static_cast<unsigned long long>(st.st_ino));
  if (reader >= 0) close(reader);
  if (copy >= 0) close(copy);
  vol.files[st.st_ino] = flushed;
}

void fileChanging(const std::string& relative) {
  if (!vol.enabled) return;
  int fd = openat(state.backing, relative.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  fileChanging(fd);
  close(fd);
}

// A file just created: the device holds it empty until it is flushed.
void fileCreated(int fd) {
  struct stat st {};
  if (!vol.enabled || fstat(fd, &st) != 0) return;
  vol.files[st.st_ino] = FlushedFile{false, {}, st.st_mtim, st.st_mode & 07777};
}

// A folder just created: the device holds it empty until it is flushed.
void folderCreated(const std::string& relative) {
  if (!vol.enabled) return;
  if (auto node = nodeAt(state.backing, relative)) vol.folders[node->ino] = {};
}

// The name is about to go: an inode it leaves without a name stays open, so its number is not
// given to a new file while the device may still list the old one.
void nameGoing(const std::string& relative) {
  if (!vol.enabled) return;
  struct stat st {};
  if (fstatat(state.backing, relative.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || vol.removed.count(st.st_ino)) return;
  if (S_ISDIR(st.st_mode) || st.st_nlink <= 1) {
    const int fd =
        openat(state.backing, relative.c_str(), (S_ISREG(st.st_mode) ? O_RDONLY : O_PATH) | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) vol.removed[st.st_ino] = fd;
  }
}

void flushed(int fd, bool folder) {
  struct stat st {};
  if (!vol.enabled || fstat(fd, &st) != 0) return;
  if (folder) {
    vol.folders.erase(st.st_ino);
  } else if (auto file = vol.files.find(st.st_ino); file != vol.files.end()) {
    if (!file->second.copy.empty()) ::unlink(file->second.copy.c_str());
    vol.files.erase(file);
  }
}

void removeTreeAt(const std::string& relative) {
  const auto node = nodeAt(state.backing, relative);
  if (!node) return;
  if (node->kind == 'd') {
    for (const auto& [name, child] : entriesOf(relative)) removeTreeAt(childOf(relative, name));
    unlinkat(state.backing, relative.c_str(), AT_REMOVEDIR);
  } else {
    unlinkat(state.backing, relative.c_str(), 0);
  }
}

struct Placed {
  std::string path;
  Node node;
};

// Puts the backing folder back to what the device holds. The caller holds vol.lock.
std::string reboot(uint64_t seed) {
  if (!vol.cut) return "reboot without a cut";
  std::mt19937_64 random(seed);
  auto lost = [&] { return seed == 0 || random() % 2 == 0; };
  std::map<ino_t, bool> fileLost, folderLost;
  for (const auto& [ino, file] : vol.files) fileLost[ino] = lost();
  for (const auto& [ino, entries] : vol.folders) folderLost[ino] = lost();

  // Where every inode is now.
  std::map<ino_t, std::string> liveFile, liveFolder;
  std::vector<std::string> pending = {"."};
  while (!pending.empty()) {
    const std::string folder = pending.back();
    pending.pop_back();
    if (auto node = nodeAt(state.backing, folder)) liveFolder.emplace(node->ino, folder);
    for (const auto& [name, node] : entriesOf(folder)) {
      if (node.kind == 'd') pending.push_back(childOf(folder, name));
      if (node.kind == 'f') liveFile.emplace(node.ino, childOf(folder, name));
    }
  }

  // The tree the device holds, folders before what they hold; `inPlace` when the folder and
  // every folder above it is still where it was.
  std::vector<std::pair<Placed, bool>> tree;
  std::vector<std::pair<Placed, bool>> folders = {{{".", *nodeAt(state.backing, ".")}, true}};
  std::map<std::string, Entries> held;
  while (!folders.empty()) {
    auto [folder, inPlace] = folders.back();
    folders.pop_back();
    const ino_t ino = folder.node.ino;
    Entries entries;
    if (folderLost.count(ino) && folderLost[ino])
      entries = vol.folders[ino];
    else if (liveFolder.count(ino))
      entries = entriesOf(liveFolder[ino]);
    held[folder.path] = entries;
    tree.push_back({folder, inPlace});
    for (const auto& [name, node] : entries) {
      const std::string path = childOf(folder.path, name);
      const bool there = inPlace && nodeAt(state.backing, path) == node;
      if (node.kind == 'd')
        folders.push_back({{path, node}, there});
      else
        tree.push_back({{path, node}, there});
    }
  }

  // Files that move or come back are staged under their inode number first.
  const std::string staging = ".fault-fs-reboot";
  mkdirat(state.backing, staging.c_str(), 0700);
  std::map<ino_t, std::string> staged;
  for (const auto& [placed, there] : tree) {
    if (placed.node.kind != 'f' || there || staged.count(placed.node.ino)) continue;
    const std::string at = staging + "/" + std::to_string(placed.node.ino);
    if (auto live = liveFile.find(placed.node.ino); live != liveFile.end()) {
      linkat(state.backing, live->second.c_str(), state.backing, at.c_str(), 0);
    } else {
      // Removed since: it comes back (with a new inode number) with its last bytes.
      const int fd = openat(state.backing, at.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (auto open = vol.removed.find(placed.node.ino); fd >= 0 && open != vol.removed.end())
        copyBytes(open->second, fd);
      if (fd >= 0) close(fd);
    }
    staged[placed.node.ino] = at;
  }

  // Files whose unflushed changes are lost get their flushed bytes, size, time and mode back.
  std::set<ino_t> restored;
  for (const auto& [placed, there] : tree) {
    const ino_t ino = placed.node.ino;
    if (placed.node.kind != 'f' || !fileLost.count(ino) || !fileLost[ino] || !restored.insert(ino).second) continue;
    const std::string& path = there ? placed.path : staged[ino];
    const FlushedFile& file = vol.files[ino];
    const int fd = openat(state.backing, path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    if (file.known) {
      const int copy = ::open(file.copy.c_str(), O_RDONLY | O_CLOEXEC);
      if (copy >= 0) copyBytes(copy, fd);
      if (copy >= 0) close(copy);
    }
    fchmod(fd, file.mode);
    const struct timespec times[2] = {{0, UTIME_OMIT}, file.modified};
    futimens(fd, times);
    close(fd);
  }

  // Each folder gets the entries the device holds, from the top down.
  for (const auto& [placed, there] : tree) {
    if (placed.node.kind != 'd') continue;
    const auto current = nodeAt(state.backing, placed.path);
    if (!current) mkdirat(state.backing, placed.path.c_str(), 0755);
    const Entries& wanted = held[placed.path];
    for (const auto& [name, node] : entriesOf(placed.path)) {
      if (placed.path == "." && name == staging) continue;
      auto want = wanted.find(name);
      if (want == wanted.end() || (want->second.kind != 'o' && !(want->second == node)))
        removeTreeAt(childOf(placed.path, name));
    }
    for (const auto& [name, node] : wanted) {
      const std::string path = childOf(placed.path, name);
      if (nodeAt(state.backing, path)) continue;
      if (node.kind == 'd') mkdirat(state.backing, path.c_str(), 0755);
      if (node.kind == 'f') linkat(state.backing, staged[node.ino].c_str(), state.backing, path.c_str(), 0);
    }
  }
  removeTreeAt(staging);

  for (const auto& [ino, file] : vol.files)
    if (!file.copy.empty()) ::unlink(file.copy.c_str());
  for (const auto& [ino, fd] : vol.removed) close(fd);
  vol.files.clear();
  vol.folders.clear();
  vol.removed.clear();
  vol.cut = false;
  return {};
}

// "cut" or "reboot SEED"; empty string on success, else why not. nullopt: not such a line.
std::optional<std::string> powerControl(const std::string& line) {
  if (line != "cut" && !line.starts_with("reboot")) return std::nullopt;
  if (!vol.enabled) return "cut and reboot need --volatile";
  std::lock_guard guard(vol.lock);
  if (line == "cut") {
    vol.cut = true;
    vol.cuts++;
    return std::string();
  }
  const auto seed = parseNumber(line.size() > 7 ? std::string_view(line).substr(7) : std::string_view("0"));
  if (!seed) return "not a number: " + line;
  return reboot(*seed);
}

// Applies one control line; empty string on success, else why it was refused.
std::string control(const std::string& line) {
  if (line.empty() || line[0] == '#') return {};
  if (auto power = powerControl(line)) return *power;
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
  if (vol.enabled) {
    std::lock_guard power(vol.lock);
    out << "power " << (vol.cut ? "off" : "on") << "\ncuts " << vol.cuts << "\nunflushed files " << vol.files.size()
        << " folders " << vol.folders.size() << "\n";
  }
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
  Step step = beginStep();
  // The root still answers while the power is off: the control file is reached through it.
  if (step.error && std::strcmp(path, "/") != 0) return step.error;
  int result = fi && fi->fh != kControlHandle ? fstat(static_cast<int>(fi->fh), st)
                                              : fstatat(state.backing, rel(path).c_str(), st, AT_SYMLINK_NOFOLLOW);
  return result == 0 ? 0 : -errno;
}

int readlink(const char* path, char* buffer, size_t size) {
  Step step = beginStep();
  if (step.error) return step.error;
  ssize_t length = readlinkat(state.backing, rel(path).c_str(), buffer, size - 1);
  if (length < 0) return -errno;
  buffer[length] = '\0';
  return 0;
}

int mkdir(const char* path, mode_t mode) {
  if (int fault = faultFor(Op::Mkdir, path)) return fault;
  Step step = beginStep();
  if (step.error) return step.error;
  folderChanging(rel(path));
  if (mkdirat(state.backing, rel(path).c_str(), mode) != 0) return -errno;
  folderCreated(rel(path));
  return 0;
}

int unlink(const char* path) {
  if (int fault = faultFor(Op::Unlink, path)) return fault;
  Step step = beginStep();
  if (step.error) return step.error;
  folderChanging(rel(path));
  nameGoing(rel(path));
  return unlinkat(state.backing, rel(path).c_str(), 0) == 0 ? 0 : -errno;
}

int rmdir(const char* path) {
  if (int fault = faultFor(Op::Unlink, path)) return fault;
  Step step = beginStep();
  if (step.error) return step.error;
  folderChanging(rel(path));
  nameGoing(rel(path));
  return unlinkat(state.backing, rel(path).c_str(), AT_REMOVEDIR) == 0 ? 0 : -errno;
}

int symlink(const char* target, const char* path) {
  Step step = beginStep();
  if (step.error) return step.error;
  folderChanging(rel(path));
  return symlinkat(target, state.backing, rel(path).c_str()) == 0 ? 0 : -errno;
}

int rename(const char* from, const char* to, unsigned int flags) {
  if (int fault = faultFor(Op::Rename, from, to)) return fault;
  Step step = beginStep();
  if (step.error) return step.error;
  folderChanging(rel(from));
  folderChanging(rel(to));
  if (!(flags & RENAME_NOREPLACE)) nameGoing(rel(to));
  long result = syscall(SYS_renameat2, state.backing, rel(from).c_str(), state.backing, rel(to).c_str(), flags);
  return result == 0 ? 0 : -errno;
}

int link(const char* from, const char* to) {
  if (int fault = faultFor(Op::Link, from, to)) return fault;
  Step step = beginStep();
  if (step.error) return step.error;
  folderChanging(rel(to));
  return linkat(state.backing, rel(from).c_str(), state.backing, rel(to).c_str(), 0) == 0 ? 0 : -errno;
}

int chmod(const char* path, mode_t mode, fuse_file_info*) {
  Step step = beginStep();
  if (step.error) return step.error;
  fileChanging(rel(path));
  return fchmodat(state.backing, rel(path).c_str(), mode, 0) == 0 ? 0 : -errno;
}

int chown(const char* path, uid_t uid, gid_t gid, fuse_file_info*) {
  Step step = beginStep();
  if (step.error) return step.error;
  fileChanging(rel(path));
  return fchownat(state.backing, rel(path).c_str(), uid, gid, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

int truncate(const char* path, off_t size, fuse_file_info* fi) {
  if (isControl(path)) return 0;
  Step step = beginStep();
  if (step.error) return step.error;
  if (fi)
    fileChanging(static_cast<int>(fi->fh));
  else
    fileChanging(rel(path));
  if (fi) return ftruncate(static_cast<int>(fi->fh), size) == 0 ? 0 : -errno;
  int fd = openat(state.backing, rel(path).c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return -errno;
  int result = ftruncate(fd, size) == 0 ? 0 : -errno;
  close(fd);
  return result;
}

int utimens(const char* path, const struct timespec times[2], fuse_file_info* fi) {
  if (isControl(path)) return 0;
  Step step = beginStep();
  if (step.error) return step.error;
  if (fi)
    fileChanging(static_cast<int>(fi->fh));
  else
    fileChanging(rel(path));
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
  Step step = beginStep();
  if (step.error) return step.error;
  if (fi->flags & O_TRUNC) fileChanging(rel(path));
  // O_DIRECT stays with the kernel: it bypasses its page cache, while the backing folder's own
  // cache stands for the device (whose alignment rules our buffers do not meet).
  int fd = openat(state.backing, rel(path).c_str(), (fi->flags & ~(O_NOFOLLOW | O_DIRECT)) | O_CLOEXEC);
  if (fd < 0) return -errno;
  fi->fh = static_cast<uint64_t>(fd);
  return 0;
}

int create(const char* path, mode_t mode, fuse_file_info* fi) {
  if (int fault = faultFor(Op::Create, path)) return fault;
  Step step = beginStep();
  if (step.error) return step.error;
  const bool existed = nodeAt(state.backing, rel(path)).has_value();
  if (existed && (fi->flags & O_TRUNC)) fileChanging(rel(path));
  if (!existed) folderChanging(rel(path));
  int fd = openat(state.backing, rel(path).c_str(), (fi->flags & ~O_DIRECT) | O_CREAT | O_CLOEXEC, mode);
  if (fd < 0) return -errno;
  if (!existed) fileCreated(fd);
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
  Step step = beginStep();
  if (step.error) return step.error;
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
  Step step = beginStep();
  if (step.error) return step.error;
  fileChanging(static_cast<int>(fi->fh));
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
  if (Step step = beginStep(); step.error) return step.error;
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
  // The volatile device has nothing to wait for: what is flushed is kept at the next cut.
  // fdatasync counts as fsync.
  if (vol.enabled) {
    Step step = beginStep();
    if (step.error) return step.error;
    flushed(fd, false);
    return 0;
  }
  return (dataOnly ? fdatasync(fd) : ::fsync(fd)) == 0 ? 0 : -errno;
}

int opendir(const char* path, fuse_file_info* fi) {
  if (int fault = faultFor(Op::Readdir, path)) return fault;
  Step step = beginStep();
  if (step.error) return step.error;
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
  Step step = beginStep();
  if (step.error) return step.error;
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
  if (vol.enabled) {
    Step step = beginStep();
    if (step.error) return step.error;
    flushed(fd, true);
    return 0;
  }
  return (dataOnly ? fdatasync(fd) : ::fsync(fd)) == 0 ? 0 : -errno;
}

int access(const char* path, int mask) {
  if (isControl(path)) return 0;
  Step step = beginStep();
  if (step.error) return step.error;
  return faccessat(state.backing, rel(path).c_str(), mask, 0) == 0 ? 0 : -errno;
}

int fallocate(const char* path, int mode, off_t offset, off_t length, fuse_file_info* fi) {
  if (int fault = faultFor(Op::Write, path)) return fault;
  Step step = beginStep();
  if (step.error) return step.error;
  fileChanging(static_cast<int>(fi->fh));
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
  std::fprintf(stderr,
               "usage: fault_fs [--writeback] [--direct-io] [--volatile FOLDER] [--rule RULE]... BACKING MOUNTPOINT\n");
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
    } else if (arg == "--volatile" && i + 1 < argc) {
      vol.enabled = true;
      vol.shadow = argv[++i];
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
