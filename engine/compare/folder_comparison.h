// The RAW/JPG folder comparison over the shared folder walk. It shares the scan's state: one
// scan or comparison at a time, its progress and stop seen by the same pollers.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "engine/records/records.h"
#include "engine/scan/scan_state.h"

namespace tavrin {

class FolderComparison {
 public:
  explicit FolderComparison(ScanState& state) : state_(state) {}

  // Pairs the RAW files under `rawPath` with the JPG files under `jpgPath` by stem (name
  // without extension, NFC, lower case) and reports the unpaired and ambiguous ones. Throws
  // Error: "RAW 与 JPG 请选择两个不重叠的文件夹" when the folders overlap, "已有扫描任务，请等待
  // 完成或取消" when a scan runs, "扫描已取消" when stopped. Unreadable paths become issues,
  // never failures; a report with issues is incomplete and lists no missing or ambiguous
  // files. Files are told apart by their listed names and types; only the files a report lists
  // are looked up, for their sizes.
  DirectoryCompareReport compare(const std::string& rawPath, const std::string& jpgPath);

 private:
  // One accepted file of a side, kept small since most files are only counted: its name is
  // `path` from `nameStart` on.
  struct File {
    std::string path;
    std::size_t nameStart = 0;
    std::string stem;
  };
  // One side: its accepted files and its issues (at most 500 kept, every one counted in the
  // state's error count). Never fails; returns early when a stop was asked for.
  struct Side {
    std::vector<File> files;
    std::vector<CompareIssue> errors;
    std::size_t prefix = 0;  // the length of the root's path and its "/" in each file's path
  };
  Side scanSide(const std::string& root, const std::string& kind);
  // Counts one issue of a side and keeps it if the side has fewer than 500.
  void addIssue(std::vector<CompareIssue>& issues, const std::string& path, const std::string& message);
  // Reads the sizes of the files a report lists, turning a file that can no longer be examined
  // into an issue of its side. Throws "扫描已取消" when stopped.
  void readListedSizes(DirectoryCompareReport& report);

  ScanState& state_;
};

}  // namespace tavrin
