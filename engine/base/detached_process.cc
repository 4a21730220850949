/*
 * Starts a program with posix_spawnp and returns at once, leaving its end to a detached thread
 * that waits for it.
 */
#include "engine/base/detached_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <thread>

#include "engine/base/error.h"

extern char** environ;

namespace tavrin {

void startDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) throw Error::posix(EINVAL);
  std::vector<char*> arguments;
  // The pointers borrow argv's strings, which is enough because they are needed only until
  // posix_spawnp returns; a null pointer marks the end of the list.
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Its own session: closing the window or the terminal Tavrin came from does not end it.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t child = 0;
  const int status = posix_spawnp(&child, arguments[0], &actions, &attributes, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawnp returns its error number instead of setting errno.
  if (status != 0) throw Error::posix(status);
  // The process number is copied in, as this function's locals are gone while the thread waits.
  std::thread([child] {
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace tavrin
