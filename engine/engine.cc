#include "engine/engine.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "engine/atomic_file.h"
#include "engine/error.h"
#include "engine/paths.h"

namespace tavrin {
namespace {

std::string homeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
    return entry->pw_dir;
  return "/";
}

}  // namespace

std::string defaultStore() {
  // The base directory specification says a relative XDG_DATA_HOME is invalid and ignored.
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/')
    return joinPath(data, "Tavrin");
  return joinPath(joinPath(homeFolder(), ".local/share"), "Tavrin");
}

Engine::Engine(std::optional<std::string> store, std::optional<std::string> cacheStore)
    : store_(store ? std::move(*store) : defaultStore()),
      cacheStore_(cacheStore ? std::move(*cacheStore) : joinPath(store_, "verified-cache-v1")) {
  try {
    createFolders(store_);
  } catch (const Error&) {
    // A store that cannot be made shows up as a failure of the first write into it.
  }
}

}  // namespace tavrin
