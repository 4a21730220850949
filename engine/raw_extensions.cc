/*
 * Recognises RAW and JPG extensions by exact comparison, so callers must pass them lower-cased and
 * without the dot.
 */
#include "engine/raw_extensions.h"

#include <algorithm>
#include <array>

namespace tavrin {

bool isRawExtension(std::string_view lowerExt) {
  // The size is written out, so adding an extension means raising 26 as well.
  static constexpr std::array<std::string_view, 26> kRaw = {
      "arw", "sr2", "srf", "cr2", "cr3", "crw", "nef", "nrw", "raf", "rw2", "orf", "pef", "dng",
      "rwl", "raw", "3fr", "fff", "iiq", "mos", "mrw", "erf", "x3f", "srw", "mef", "kdc", "dcr"};
  return std::find(kRaw.begin(), kRaw.end(), lowerExt) != kRaw.end();
}

bool isJpgExtension(std::string_view lowerExt) { return lowerExt == "jpg" || lowerExt == "jpeg"; }

}  // namespace tavrin
