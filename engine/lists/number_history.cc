/*
 * Checks, merges and stores saved lists of names. A save is validated before the file is touched;
 * its names are then brought to NFC for comparing only, while the names as given are what gets
 * stored. The merge runs inside the edit handed to the locked record file, so the search for equal
 * lists and the rewrite work on the same history.
 */
#include "engine/lists/number_history.h"

#include <algorithm>

#include "engine/base/clock.h"
#include "engine/base/error.h"
#include "engine/base/paths.h"
#include "engine/base/unicode_text.h"
#include "engine/base/uuid.h"

namespace tavrin {
namespace {

constexpr std::size_t kMaxLists = 100;
constexpr std::size_t kMaxNames = 2000;
constexpr std::size_t kMaxNameCharacters = 256;
constexpr const char* kInvalidList = "名单需包含1～2000个有效编号";

bool validName(const std::string& name) {
  if (name.empty() || !isValidUtf8(name)) return false;
  // A cluster takes at least one byte, so short texts need no counting.
  if (name.size() <= kMaxNameCharacters) return true;
  // Counting up to 257 is enough to tell 256 characters from too many.
  return graphemeCount(name, kMaxNameCharacters + 1) <= kMaxNameCharacters;
}

bool validNames(const std::vector<std::string>& names) {
  if (names.empty() || names.size() > kMaxNames) return false;
  return std::all_of(names.begin(), names.end(), validName);
}

// Same count, and canonically equal name by name in the same order. `wanted` is in NFC.
bool sameNames(const std::vector<std::string>& saved, const std::vector<std::string>& wanted) {
  if (saved.size() != wanted.size()) return false;
  // Comparing bytes first spares normalising names that already match; a saved "e" plus U+0301
  // fails that test and then equals the wanted U+00E9 through nfc.
  for (std::size_t i = 0; i < saved.size(); ++i)
    if (saved[i] != wanted[i] && nfc(saved[i]) != wanted[i]) return false;
  return true;
}

}  // namespace

NumberHistory::NumberHistory(std::string store) : file_(joinPath(store, "number-history.json")) {}

std::vector<NumberList> NumberHistory::lists() { return file_.read(); }

std::vector<NumberList> NumberHistory::save(const std::vector<std::string>& names) {
  if (!validNames(names)) throw Error::tavrin(kInvalidList);
  std::vector<std::string> wanted;
  wanted.reserve(names.size());
  for (const std::string& name : names) wanted.push_back(nfc(name));

  return file_.change([&](std::vector<NumberList>& history) {
    std::optional<std::string> id;
    std::vector<NumberList> kept;
    kept.reserve(history.size() + 1);
    kept.push_back(NumberList{});  // the new entry's place
    for (NumberList& list : history) {
      if (sameNames(list.names, wanted)) {
        // Only the first match gives its id; later copies are simply not carried over.
        if (!id) id = std::move(list.id);
      } else {
        kept.push_back(std::move(list));
      }
    }
    kept.front() = NumberList{id ? std::move(*id) : randomUUID(), names, iso8601Now()};
    // The list just saved stands at the front, so the cut takes the oldest: of 101 entries the
    // last one goes.
    if (kept.size() > kMaxLists) kept.resize(kMaxLists);
    history = std::move(kept);
  });
}

void NumberHistory::remove(const std::string& id) {
  file_.change([&](std::vector<NumberList>& history) {
    std::erase_if(history, [&](const NumberList& list) { return canonicallyEqual(list.id, id); });
  });
}

}  // namespace tavrin
