/*
 * Finds mounted camera cards, compares them with a JSON list on disk and launches a program when
 * one is new. cardMountAgentSetup works out the folders and the state file from the environment
 * and the user database; runCardMountAgent then lists, loads, saves and decides, in that order.
 * The old list has to be read before the new one replaces it, since the comparison needs both.
 * File errors are absorbed on the way: a list that cannot be loaded counts as empty, and one that
 * cannot be saved does not prevent the launch.
 */
#include "agent/card_mount_agent.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>

#include "cardvolume/card_volume.h"

extern char** environ;

namespace tavrin {
namespace {

using Json = nlohmann::json;

std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  // Reached when HOME is unset or relative; a relative one would make the state file depend on the
  // working directory.
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) return entry->pw_dir;
  return "/";
}

std::string dataFolder() {
  // A relative XDG_DATA_HOME is invalid by the base directory rules and ignored.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') return data;
  return homeFolder() + "/.local/share";
}

std::string userName() {
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_name != nullptr)
    return entry->pw_name;
  if (const char* user = std::getenv("USER"); user != nullptr) return user;
  return "";
}

// Something is there, a dangling symbolic link included.
bool entryExists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

bool exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// Entry names of a folder without hidden ones, in listing order; empty when it cannot be read.
std::vector<std::string> visibleEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir))
    if (entry->d_name[0] != '.') names.push_back(entry->d_name);
  ::closedir(dir);
  return names;
}

// The text as JSON can hold it: bytes that are not UTF-8 become U+FFFD.
std::string representable(const std::string& text) {
  // By default dump throws on bytes that are not UTF-8; the replace handler substitutes them. The
  // round trip yields the very string savedCards reads back next time, so such a name does not
  // look new on each run.
  const std::string encoded = Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
  return Json::parse(encoded).get<std::string>();
}

// The saved list; empty when the file is missing, unreadable or not an array of strings.
std::vector<std::string> savedCards(const std::string& stateFile) {
  const int fd = ::open(stateFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      ::close(fd);
      return {};
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  // With exceptions off, malformed or empty text gives a discarded value, which is no array and so
  // ends as an empty list.
  const Json saved = Json::parse(text, nullptr, false);
  if (!saved.is_array()) return {};
  std::vector<std::string> cards;
  for (const Json& card : saved) {
    if (!card.is_string()) return {};
    cards.push_back(card.get<std::string>());
  }
  return cards;
}

void createFolders(const std::string& path) {
  // The search starts at 1 to pass the leading slash: "/a/b/c" makes "/a" and "/a/b" here and the
  // full path after the loop. Results are ignored because existing folders are the usual case; a
  // real failure shows when the temporary file cannot be created.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    ::mkdir(path.substr(0, slash).c_str(), 0755);
  ::mkdir(path.c_str(), 0755);
}

bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure, or the loop could spin for ever.
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

// Temporary file in the same folder, flushed, renamed over the state file: a run never reads
// half a file, and a failed write leaves the previous one.
void replaceAtomically(const std::string& path, const std::string& bytes) {
  const std::string folder = path.substr(0, path.rfind('/'));
  std::string temporary = folder + "/.card-mounts-XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return;
  // mkostemp creates the file with mode 0600, hence the fchmod. The data is flushed before the
  // rename, so the final name does not come to point at unwritten contents after a crash.
  const bool written = writeAll(fd, bytes) && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return;
  }
  // Flushing the folder makes the rename itself last through a power loss.
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

// In a session of its own, with no terminal and nothing to write to, and not waited for: it
// outlives the agent. A single-instance application that already runs comes to the front.
void startApplication(const std::string& application) {
  char* argv[] = {const_cast<char*>(application.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t child = 0;
  ::posix_spawn(&child, argv[0], &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
}

}  // namespace

CardMountAgentSetup cardMountAgentSetup() {
  CardMountAgentSetup setup;
  setup.stateFile = dataFolder() + "/Tavrin/card-mounts.json";
  if (const char* test = std::getenv("TAVRIN_TEST_MOUNT_ROOTS"); test != nullptr) {
    const std::string roots = test;
    std::size_t start = 0;
    while (start <= roots.size()) {
      // With no colon left, find gives npos and the end is clamped to the length. "/a::/b" yields
      // "/a", skips the empty piece at 3, yields "/b" from 4 to 6, and start becomes 7, which ends
      // the loop.
      const std::size_t end = std::min(roots.find(':', start), roots.size());
      if (end > start) setup.mountRoots.push_back(roots.substr(start, end - start));
      start = end + 1;
    }
    return setup;
  }
  const std::string user = userName();
  // Without a name the roots would be the parent folders themselves, so none are set and no card
  // is found.
  if (!user.empty()) setup.mountRoots = {"/run/media/" + user, "/media/" + user};
  return setup;
}

std::vector<std::string> currentCards(const std::vector<std::string>& mountRoots) {
  std::vector<std::string> cards;
  for (const std::string& root : mountRoots) {
    for (const std::string& name : visibleEntries(root)) {
      const std::string volume = root + "/" + name;
      const std::optional<bool> local = CardVolume::isLocal(volume);
      // An unknown answer counts as not local, so the checks below touch only volumes known to be
      // local.
      if (!local || !*local) continue;
      if (!entryExists(volume + "/DCIM")) continue;
      if (CardVolume::isDiskImage(volume)) continue;
      cards.push_back(representable(volume));
    }
  }
  std::sort(cards.begin(), cards.end());
  return cards;
}

void runCardMountAgent(const std::vector<std::string>& arguments, const CardMountAgentSetup& setup) {
  const std::vector<std::string> current = currentCards(setup.mountRoots);
  const std::vector<std::string> saved = savedCards(setup.stateFile);
  createFolders(setup.stateFile.substr(0, setup.stateFile.rfind('/')));
  // Saved before any decision to start, so a card counts as new once, even with --prime or when
  // the application is missing.
  replaceAtomically(setup.stateFile, Json(current).dump());

  if (std::find(arguments.begin(), arguments.end(), "--prime") != arguments.end()) return;
  const bool anyNew = std::any_of(current.begin(), current.end(), [&](const std::string& card) {
    return std::find(saved.begin(), saved.end(), card) == saved.end();
  });
  if (!anyNew || arguments.empty()) return;
  const std::string& application = arguments.front();
  if (!exists(application)) return;
  startApplication(application);
}

}  // namespace tavrin
