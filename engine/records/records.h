// The plain records the engine and the page exchange, some also kept on disk. They carry no
// behaviour; their one JSON form is in record_json.h. An absent value is std::nullopt.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrin {

// One photo file found by a scan.
struct Photo {
  std::string path;
  std::string name;
  std::string kind;    // "RAW" or "JPG"
  std::string date;    // capture time text; "" when unknown
  std::string camera;  // model · serial; "" when unknown
  std::int64_t bytes = 0;
  std::optional<std::string> sourceRoot;
  std::optional<std::string> relativePath;
  std::optional<std::string> legacyRelativePath;
  std::optional<std::int64_t> rating;
  std::optional<std::string> colorLabel;
  std::optional<std::string> tagReadStatus;
  std::optional<std::string> tagReadMessage;

  bool operator==(const Photo&) const = default;
};

// Live state of the current folder scan or folder comparison.
struct ScanProgress {
  bool running = false;
  std::int64_t count = 0;
  std::string current;
  std::int64_t rawCount = 0;
  std::int64_t jpgCount = 0;
  std::int64_t errorCount = 0;
  // A folder scan's photos found by its walk, once the walk is done; `count` then counts the
  // photos whose metadata has been read. Absent while walking, and for a comparison.
  std::optional<std::int64_t> total;

  bool operator==(const ScanProgress&) const = default;
};

// Settings of an export job.
struct ExportOptions {
  std::string format;
  std::int64_t maxEdge = 0;
  double quality = 0.9;
  std::optional<std::int64_t> maxBytes;
  std::optional<std::string> colorMode;
  std::optional<std::string> sizeMode;
  std::optional<std::int64_t> maxWidth;
  std::optional<std::int64_t> maxHeight;

  bool operator==(const ExportOptions&) const = default;
};

// Where the photos of one source go in an import.
struct ImportDestination {
  std::string path;
  bool create = false;

  bool operator==(const ImportDestination&) const = default;
};

// What a folder verification found so far: every listed file is intact, changed (its digest
// differs) or missing; photos no manifest lists are unlisted. Each list keeps the first 1000
// paths, in the order found; its count covers them all.
struct FolderVerification {
  std::int64_t manifests = 0;
  std::int64_t intact = 0;
  std::int64_t changed = 0;
  std::int64_t missing = 0;
  std::int64_t unlisted = 0;
  std::vector<std::string> changedFiles;
  std::vector<std::string> missingFiles;
  std::vector<std::string> unlistedFiles;

  bool operator==(const FolderVerification&) const = default;
};

// A photo whose image data matched a copy already in the destination while the copy's bytes
// differ from the card's (its metadata was edited, or damaged): the image is safe, the card's
// file is not there. Such a copy is never certified: no record, no manifest line.
struct ImageOnlyMatch {
  std::string source;  // the photo's path
  std::string copy;    // the copy whose image matched

  bool operator==(const ImageOnlyMatch&) const = default;
};

// What an import job did in its backup destination, the second copy of every photo on
// another disk. Its failures ("NAME：…" lines) are the backup's alone: the main copy of the
// same photo may well be verified.
struct BackupProgress {
  std::string destination;
  std::int64_t done = 0;
  std::int64_t copied = 0;
  std::int64_t skipped = 0;
  std::vector<std::string> errors;

  bool operator==(const BackupProgress&) const = default;
};

// State of one import, export or folder verification job.
struct Progress {
  std::optional<std::vector<std::string>> destinations;
  std::string id;
  bool cancelled = false;
  bool running = false;
  std::int64_t done = 0;
  std::int64_t total = 0;
  std::int64_t copied = 0;
  std::int64_t skipped = 0;
  std::string stage;
  std::string phase;
  std::int64_t phaseBytes = 0;
  std::int64_t phaseTotal = 0;
  double lastActivity = 0;
  std::vector<std::string> errors;
  std::string current;
  std::string destination;
  // Folder verification jobs only; absent for imports and exports.
  std::optional<FolderVerification> verification;
  // Imports: the photos matched only by their image data, in job order; absent when none.
  std::optional<std::vector<ImageOnlyMatch>> imageOnly;
  // Imports with sidecars: the XMP sidecars copied or found beside their photos' copies.
  std::optional<std::int64_t> sidecars;
  // Imports: the source folder that went away (a card pulled) and ended the job; absent else.
  std::optional<std::string> sourceGone;
  // Imports with a backup destination only.
  std::optional<BackupProgress> backup;
  // Imports with the decode check: the source paths of the photos whose copies did not
  // decode whole; absent when none was found.
  std::optional<std::vector<std::string>> undecodable;
  // Imports: the report the job left beside its manifest; absent until written.
  std::optional<std::string> report;

  bool operator==(const Progress&) const = default;
};

// One file on one side of a RAW/JPG folder comparison.
struct CompareItem {
  std::string path;
  std::string name;
  std::string kind;
  std::string relativePath;
  std::int64_t bytes = 0;
  std::string stem;

  bool operator==(const CompareItem&) const = default;
};

// A path that could not be examined during a comparison.
struct CompareIssue {
  std::string path;
  std::string message;

  bool operator==(const CompareIssue&) const = default;
};

struct DirectoryCompareReport {
  std::string rawRoot;
  std::string jpgRoot;
  std::int64_t rawCount = 0;
  std::int64_t jpgCount = 0;
  std::int64_t matchedCount = 0;
  std::vector<CompareItem> rawMissing;
  std::vector<CompareItem> jpgMissing;
  std::vector<CompareItem> ambiguous;
  std::vector<CompareIssue> rawErrors;
  std::vector<CompareIssue> jpgErrors;
  bool complete = false;

  bool operator==(const DirectoryCompareReport&) const = default;
};

// A file already present at the destination of a comparison copy.
struct CompareConflict {
  std::string path;
  std::string name;
  bool identical = false;

  bool operator==(const CompareConflict&) const = default;
};

// One saved list of photo numbers.
struct NumberList {
  std::string id;
  std::vector<std::string> names;
  std::string updated;

  bool operator==(const NumberList&) const = default;
};

// One photo library folder known to the application.
struct Archive {
  std::string path;
  std::string name;
  std::int64_t count = 0;
  std::string updated;

  bool operator==(const Archive&) const = default;
};

}  // namespace tavrin
