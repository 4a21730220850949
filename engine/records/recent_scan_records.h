// The scan cache records an engine's last metadata scan of each kind found or wrote, kept in
// memory so that scanning the same folders again in the same session reads no entry file. A
// record here is used under exactly the rule of its entry file (same kind, same photo stamp,
// same sidecar stamp), so it answers what the file would.
// Thread contract: a snapshot is never changed and may be read by any number of threads;
// `of` and `replace` may be called from any thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "engine/records/scan_record.h"

namespace tavrin {

// Shared, so that a record served again passes to the next scan's set without a copy.
using ScanRecordsByPath = std::unordered_map<std::string, std::shared_ptr<const ScanRecord>>;

class RecentScanRecords {
 public:
  // The records of the last finished scan of this kind; empty before the first.
  std::shared_ptr<const ScanRecordsByPath> of(bool tags) const;
  // Keeps only `records` for this kind: memory stays one scan's worth.
  void replace(bool tags, ScanRecordsByPath records);
  // Lets go of both kinds (the next scan reads the entry files); a scan running keeps its own
  // snapshot.
  void forget();

 private:
  mutable std::mutex lock_;
  std::shared_ptr<const ScanRecordsByPath> withTags_;     // guarded by lock_
  std::shared_ptr<const ScanRecordsByPath> withoutTags_;  // guarded by lock_
};

}  // namespace tavrin
