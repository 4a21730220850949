#include "engine/base/folder_handles.h"

#include <unistd.h>

namespace tavrin {
namespace {

constexpr auto kHeldFor = std::chrono::seconds(1);
// A job reads from a few folders at a time (the card's, the cache's, the destination's).
constexpr std::size_t kMostHeld = 16;

}  // namespace

FolderHandles::~FolderHandles() { closeAll(); }

void FolderHandles::closeAll() {
  for (const auto& [folder, held] : held_) ::close(held.fd);
  held_.clear();
}

FolderHandles::Location FolderHandles::locate(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // "name" and "folder/" are looked up whole: the latter follows a final link, which a lookup
  // of an empty name in the folder would not.
  if (slash == std::string::npos || slash + 1 == path.size()) return {AT_FDCWD, path.c_str()};
  const char* name = path.c_str() + slash + 1;
  const std::string_view folder = slash == 0 ? std::string_view("/") : std::string_view(path).substr(0, slash);
  const auto now = std::chrono::steady_clock::now();
  if (const auto found = held_.find(folder); found != held_.end()) {
    if (now - found->second.opened < kHeldFor) return {found->second.fd, name};
    ::close(found->second.fd);
    held_.erase(found);
  }
  // A folder that can be searched but not listed cannot be opened; the whole path still works.
  const int fd = ::open(std::string(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {AT_FDCWD, path.c_str()};
  if (held_.size() >= kMostHeld) closeAll();
  held_.emplace(std::string(folder), Held{fd, now});
  return {fd, name};
}

}  // namespace tavrin
