// The history of number lists, newest first, kept in "number-history.json" of a data folder:
// read afresh by every call and replaced atomically; each call holds the history's lock for
// its whole read, change and write. A missing file reads as empty; a file that cannot be read
// or decoded fails every call and is never touched.
#pragma once

#include <string>
#include <vector>

#include "engine/lists/locked_record_list.h"
#include "engine/records/records.h"

namespace tavrin {

class NumberHistory {
 public:
  explicit NumberHistory(std::string store);

  std::vector<NumberList> lists();
  // Saves the list at the top (keeping the id of an equal list already saved, dropping its
  // copies), at most 100 kept, and returns the new history. Refuses with
  // "名单需包含1～2000个有效编号" unless there are 1 to 2000 names, each well-formed UTF-8 of
  // 1 to 256 user-perceived characters; nothing is read or written then.
  std::vector<NumberList> save(const std::vector<std::string>& names);
  // Drops every list with this id; writes the file also when nothing matched.
  void remove(const std::string& id);

 private:
  LockedRecordList<NumberList> file_;
};

}  // namespace tavrin
