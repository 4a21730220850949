// The data folder's size and the upkeep of its scan caches. The scan caches only spare a
// rescan its file reads, so they may be forgotten; copy records name verified copies and are
// never removed here. Thread-safe: a walk touches no shared state, and a record removed under
// a scan that reads it only reads as absent.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tavrin {

struct FolderUsage {
  std::int64_t bytes = 0;  // as allocated on the disk
  std::int64_t files = 0;
};

struct DataFolderUsage {
  FolderUsage total;        // everything below the data folder
  FolderUsage scanCaches;   // the scan caches, which "clear" removes
  FolderUsage copyRecords;  // the copy records, kept
};

// Counts what lies below `store`, and the two caches below `cacheStore`. Unreadable entries
// are passed over; a missing folder counts as empty.
DataFolderUsage dataFolderUsage(const std::string& store, const std::string& cacheStore);

// Removes the scan cache records not seen for `notSeenFor` (a zero age: every one). Answers how
// many were removed.
std::int64_t forgetScanRecords(const std::string& cacheStore, std::chrono::seconds notSeenFor);

// How long a scan record may go unseen before it is forgotten, and how often a scan that uses
// it marks it as seen again (its modification time), so that marking costs one write per
// record per month at most.
inline constexpr std::chrono::seconds kScanRecordsKeptFor = std::chrono::hours(24 * 180);
inline constexpr std::chrono::seconds kScanRecordSeenMarkEvery = std::chrono::hours(24 * 30);

// Marks the record file as seen now when its mark is older than kScanRecordSeenMarkEvery.
// Best effort: reports nothing.
void markScanRecordSeen(const std::string& location) noexcept;

}  // namespace tavrin
