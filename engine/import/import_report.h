// The import report: a page in Chinese that an import leaves beside its checksum manifest, so
// that what happened to a card can be read (and printed) later without Tavrin: the cards with
// their bodies, the counts by kind, the destinations, how the copies were verified, the decode
// check's findings, what stayed on the card, start, end and speed. Plain HTML with its style
// inline, nothing fetched. Used by one import job's thread.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/error.h"
#include "engine/image/decode_check.h"
#include "engine/records/records.h"

namespace tavrin {

// The report's file name begins with this and ends in ".html".
inline constexpr const char* kImportReportPrefix = "Tavrin导入报告-";

class ImportReport {
 public:
  enum class Result { copied, skipped, failed };

  ImportReport(std::vector<std::string> destinations, bool verifySource, bool decodeCheck);

  void photoDone(const Photo& photo, Result result);
  void decoded(const std::string& sourcePath, const DecodeCheck& check);

  // Writes the report into each folder (beside its manifest) under a name of its own (the
  // job's start time, never an existing file's name) and answers the first path written;
  // absent when none could be written. `failed` is told of each folder it could not be
  // written in, with the error. `final` supplies the error lines and the stop.
  std::optional<std::string> write(const std::vector<std::string>& folders, const Progress& final,
                                   const std::function<void(const std::string&, const Error&)>& failed) const;

  // The page itself, for `write` and the tests.
  std::string html(const Progress& final, std::chrono::system_clock::time_point end) const;

 private:
  struct PhotoLine {
    Photo photo;
    Result result;
  };
  std::vector<std::string> destinations_;
  bool verifySource_;
  bool decodeCheck_;
  std::chrono::system_clock::time_point start_;
  std::vector<PhotoLine> photos_;
  std::map<std::string, DecodeCheck> decoded_;  // by source path
};

}  // namespace tavrin
