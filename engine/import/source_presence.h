// Whether the source folders of an import still answer: a card pulled, unmounted (lazily
// too), erroring as a whole (EIO, ENODEV, ENXIO, ENOTCONN) or whose root folder went away.
// A photo's failure alone says little (one bad file); its source root says whether the card
// is there. Not thread-safe: one job's thread uses it.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/records/records.h"

namespace tavrin {

class SourcePresence {
 public:
  // Takes the device of every source root of `photos` now, while the job starts.
  explicit SourcePresence(const std::vector<Photo>& photos);

  // The photo's source root when it no longer answers as it did at the start (missing, on
  // another device, unreadable as a whole, or listing nothing); absent while it does.
  std::optional<std::string> goneRoot(const Photo& photo) const;

 private:
  std::map<std::string, dev_t> devices_;  // source root → device at the start
};

// "存储卡已移除：…": the one line that ends a job whose card went away, with the counts of
// photos finished and not.
std::string sourceGoneMessage(const std::string& root, std::int64_t done, std::int64_t total);

}  // namespace tavrin
