#include "engine/record_store.h"

#include "engine/paths.h"
#include "engine/sha256.h"

namespace tavrin {

std::string cacheURL(const std::string& cacheStore, const std::string& folder, const std::vector<std::string>& key) {
  // A key that is not UTF-8 cannot be written as JSON; it then names the empty input, as a
  // reachable but shared slot (its records are checked against the stamps anyway).
  std::string bytes;
  try {
    bytes = dumpJson(Json(key));
  } catch (const Error&) {
    bytes.clear();
  }
  return joinPath(joinPath(cacheStore, folder), sha256Hex(bytes) + ".json");
}

}  // namespace tavrin
