#include "engine/engine.h"

#include "engine/base/atomic_file.h"
#include "engine/base/error.h"
#include "engine/base/paths.h"
#include "engine/base/user_folders.h"

namespace tavrin {

std::string defaultStore() { return joinPath(xdgFolder("XDG_DATA_HOME", ".local/share"), "Tavrin"); }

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
