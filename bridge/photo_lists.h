// Photo lists kept on the native side for the page, so that a scan of 20,000 photos never
// crosses the page's door whole: the page gets a handle and the count, reads the rows in
// pages, and names a selection by handle and index ranges. A list lives until the page closes
// it; past `kKeptLists` the oldest one is forgotten, so a page that never closes cannot make
// memory grow without bound. Thread-safe.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/records/records.h"

namespace tavrin {

class PhotoLists {
 public:
  using List = std::shared_ptr<const std::vector<Photo>>;
  static constexpr std::size_t kKeptLists = 32;

  // Keeps the photos and answers the list's handle (a new text every time).
  std::string keep(std::vector<Photo> photos);
  // The list, or nullptr when the handle is unknown or its list was closed.
  List find(const std::string& handle) const;
  // Forgets the list; false when there was none. Memory the allocator holds once the last
  // list is gone is handed back to the system.
  bool close(const std::string& handle);
  // Whether no list is kept.
  bool empty() const;

 private:
  mutable std::mutex lock_;
  std::map<std::uint64_t, std::pair<std::string, List>> lists_;  // guarded by lock_, by age
  std::uint64_t next_ = 1;                                       // guarded by lock_
};

// Hands memory the C library's allocator keeps after large frees back to the system.
void returnFreedMemory();

}  // namespace tavrin
