// One record list file of the data folder with a lock of its own: every read, and every read,
// change and write, holds it throughout, so two changes never lose one another.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/records/record_list_file.h"

namespace tavrin {

template <typename Record>
class LockedRecordList {
 public:
  explicit LockedRecordList(std::string path) : path_(std::move(path)) {}

  std::vector<Record> read() {
    std::lock_guard<std::mutex> guard(lock_);
    return readRecordList<Record>(path_);
  }

  // Reads the list, lets `change` edit it and writes it back; the list written. A file that
  // cannot be read or decoded is never written.
  template <typename Change>
  std::vector<Record> change(Change&& edit) {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<Record> records = readRecordList<Record>(path_);
    std::forward<Change>(edit)(records);
    writeRecordList(path_, records);
    return records;
  }

 private:
  const std::string path_;
  std::mutex lock_;
};

}  // namespace tavrin
