// Descriptors of the folders a task keeps coming back to, photo after photo: a file looked up
// relative to its open folder costs the kernel a walk of its name alone, where its whole path
// (a card's, the cache's) costs a walk of every component. A folder's descriptor is kept for a
// second at most, so a folder renamed or replaced meanwhile is seen again soon after, as a
// lookup by the whole path would see it. One object per task, on one thread.
#pragma once

#include <fcntl.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tavrin {

class FolderHandles {
 public:
  FolderHandles() = default;
  ~FolderHandles();
  FolderHandles(const FolderHandles&) = delete;
  FolderHandles& operator=(const FolderHandles&) = delete;

  // Where to look `path` up: its folder's descriptor and its last component. AT_FDCWD and the
  // whole path where the path has no folder and name to split into or its folder cannot be
  // opened, so that the lookup fails (or succeeds) exactly as one by the whole path. `name`
  // points into `path`, which must outlive its use.
  struct Location {
    int folder;
    const char* name;
  };
  Location locate(const std::string& path);

 private:
  struct Held {
    int fd;
    std::chrono::steady_clock::time_point opened;
  };
  void closeAll();

  struct FolderHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view folder) const { return std::hash<std::string_view>{}(folder); }
  };

  std::unordered_map<std::string, Held, FolderHash, std::equal_to<>> held_;
};

// Without handles (a null pointer) the whole path is looked up.
inline FolderHandles::Location locate(FolderHandles* handles, const std::string& path) {
  return handles ? handles->locate(path) : FolderHandles::Location{AT_FDCWD, path.c_str()};
}

}  // namespace tavrin
