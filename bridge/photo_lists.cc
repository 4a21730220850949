#include "bridge/photo_lists.h"

#include <malloc.h>

#include "engine/base/uuid.h"

namespace tavrin {

std::string PhotoLists::keep(std::vector<Photo> photos) {
  auto list = std::make_shared<const std::vector<Photo>>(std::move(photos));
  List dropped;
  std::lock_guard guard(lock_);
  // A handle of the run's own making, never a guessable count alone.
  std::string handle = "list-" + std::to_string(next_) + "-" + randomUUID().substr(0, 8);
  lists_.emplace(next_++, std::make_pair(handle, std::move(list)));
  if (lists_.size() > kKeptLists) {
    dropped = std::move(lists_.begin()->second.second);
    lists_.erase(lists_.begin());
  }
  return handle;
}

PhotoLists::List PhotoLists::find(const std::string& handle) const {
  std::lock_guard guard(lock_);
  for (const auto& [age, entry] : lists_)
    if (entry.first == handle) return entry.second;
  return nullptr;
}

bool PhotoLists::close(const std::string& handle) {
  List closed;
  {
    std::lock_guard guard(lock_);
    for (auto it = lists_.begin(); it != lists_.end(); ++it) {
      if (it->second.first != handle) continue;
      closed = std::move(it->second.second);
      lists_.erase(it);
      break;
    }
  }
  if (!closed) return false;
  // Freed outside the lock; a command still reading the list keeps it until it ends.
  closed.reset();
  returnFreedMemory();
  return true;
}

bool PhotoLists::empty() const {
  std::lock_guard guard(lock_);
  return lists_.empty();
}

void returnFreedMemory() { malloc_trim(0); }

}  // namespace tavrin
