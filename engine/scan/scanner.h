// The folder scan: the RAW and JPG photos under a set of roots, with their metadata when asked,
// and the one scan behind the commands, whose progress and stop live in a `ScanState`.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/records/recent_scan_records.h"
#include "engine/records/records.h"
#include "engine/scan/scan_state.h"

namespace tavrin {

// Polled before every entry and photo; true stops the scan.
using ScanCancelled = std::function<bool()>;
// Receives the number of photos found (in the walk) or read (in the metadata phase) and the
// current photo's name.
using ScanUpdate = std::function<void(std::int64_t count, const std::string& name)>;

class Scanner {
 public:
  // `cacheStore` holds the scan cache records; `state` is shared with the comparison.
  Scanner(std::string cacheStore, ScanState& state);

  // The scan behind the commands: one scan or comparison at a time, the state kept current,
  // its stop honoured. Throws Error "已有扫描任务，请先取消或等待完成" when one is already
  // running (that one is not disturbed), and whatever `scan` throws.
  std::vector<Photo> scanForUI(const std::vector<std::string>& roots, bool metadata, bool tags);

  // The RAW and JPG photos in the roots (folders walked, or single files), each listed once,
  // sorted by path in Finder-style order. With `metadata`, each photo's date and camera (and
  // with `tags` its rating, label and tag status) are read on two worker threads. Throws Error:
  // the file system's error for a root or a photo that cannot be examined, or for the first
  // folder inside a tree that cannot be read; "无法读取文件夹：" + root for a folder root that
  // cannot be opened; "扫描已取消，保留原来的选择" when cancelled. Touches no state but the scan
  // cache records it keeps in memory for the next scan.
  std::vector<Photo> scan(const std::vector<std::string>& roots, bool metadata, bool tags,
                          const ScanCancelled& cancelled, const ScanUpdate& update);

  // Lets go of the scan cache records kept in memory.
  void forgetRecentRecords() { recentScanRecords_.forget(); }

 private:
  // `scan`, telling `walked` how many photos the walk found before their metadata is read.
  std::vector<Photo> scanInPhases(const std::vector<std::string>& roots, bool metadata, bool tags,
                                  const ScanCancelled& cancelled, const ScanUpdate& update,
                                  const std::function<void(std::int64_t found)>& walked);

  const std::string cacheStore_;
  ScanState& state_;
  // The scan cache records of the last metadata scan of each kind.
  RecentScanRecords recentScanRecords_;
};

// How many photos `Scanner::scan` without metadata lists for one folder, found the same way
// and failing the same way, without building, sorting or listing them: the import's final
// pass needs the number only.
std::int64_t countPhotos(const std::string& folder);

}  // namespace tavrin
