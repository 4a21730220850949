// What an import leaves on a card: every file that is neither a photo the scan lists nor one
// of the camera's (or the file system's) own housekeeping files. XMP sidecars beside a photo
// of the same stem are told apart, since an import can take them along. Whatever cannot be
// told (an unreadable folder, a package, a link, a device) is left behind too: formatting
// would lose it. Thread-safe: no shared state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

struct LeftBehindFile {
  std::string path;
  std::string kind;  // "sidecar" (of `photo`), "other", or "unreadable" (a folder that cannot be listed)
  std::int64_t bytes = 0;
  std::optional<std::string> photo;  // a sidecar's photo
};

// Whether a name (last component) is a photo of the scan: a RAW or JPG extension.
bool isPhotoName(std::string_view name);
// Whether a file at `relative` (its path below the card's root) is the camera's or the file
// system's own: hidden names, the DCF print order, camera catalogues and indexes.
bool isCardSystemFile(std::string_view relative);

// The sidecars of the photo at `photoPath` in its folder: NAME.xmp and STEM.xmp, any case.
std::vector<std::string> sidecarsOf(const std::string& photoPath);

// Walks the card below `root`; in walk order, sidecars last. Throws Error when the root
// cannot be read as a folder.
std::vector<LeftBehindFile> findLeftBehind(const std::string& root);

}  // namespace tavrin
